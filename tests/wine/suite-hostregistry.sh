#!/usr/bin/env bash
# The host build on a real Wine prefix: its companion puts the entries into
# the prefix's own registry through Wine, so that Wine's uninstaller lists
# the drivers after a host install and no longer after the host uninstall;
# no REGEDIT4 file is left in the Windows directory. A German reader name
# checks that the ANSI texts arrive as they are.
. "$(dirname "$0")/lib.sh"
for f in "$host/Inst7316.exe" "$host/companion/KLDREG32.EXE" "$host/kldarc" \
         "$host/tools/samplepkg/make-sample-package"; do
  [ -f "$f" ] || { echo "no $f"; exit 77; }
done
unset DISPLAY WAYLAND_DISPLAY

new_prefix hostregistry winxp
timeout 60 wineserver -w
setup=$prefix/drive_c/SETUP
mkdir -p "$setup"
"$host/tools/samplepkg/make-sample-package" "$work/hostregistry-package" \
  "$host/companion/KLDREG32.EXE" >/dev/null
"$host/kldarc" build --image "$host/Inst7316.exe" --data "$work/hostregistry-package/data" \
  -o "$setup/setupkld.exe" >/dev/null
chmod +x "$setup/setupkld.exe"
check "the prefix has a registry of its own" test -f "$prefix/system.reg"

# host_run FOLDER WORDS...: the host setup on the prefix, answered from a
# script, with its exit code asked for.
host_run() {
  local folder=$1
  shift
  (cd "$folder" && WINEPREFIX=$prefix KLD_WINDOWS_DIR='C:\windows' KLD_ANSWERS= \
    KLD_EXIT_CODE=1 KLD_WINE=wine timeout 300 ./setupkld.exe "$@" \
    </dev/null >/dev/null 2>"$work/hostregistry.boxes")
}
listed() {
  timeout 60 wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -a '^KLDSCARD' | LC_ALL=C sort
}

check "nothing of ours is listed before the install" test -z "$(listed)"
# A host command line is UTF-8; the setup keeps the name in the ANSI code
# page, where u with diaeresis is byte FC, and Wine must read it so.
host_run "$setup" nointro noexit 'scn=Kartenleser_Brücke'
same "$?" 0 "the host install ends with exit code 0"
tr -d '\r' <"$windir/setupkld.log" >"$work/hostregistry.log"
check "the companion answered OK to inst" grep -qx '  kldreg32.exe inst' "$work/hostregistry.log"
listing=$(listed)
echo "$listing" | sed 's/^/  uninstaller --list: /'
same "$(echo "$listing" | cut -d'|' -f1 | tr '\n' ,)" "KLDSCARD Mouse,KLDSCARD," \
  "wine uninstaller --list shows the terminal and mouse drivers"
timeout 60 wineserver -w
# Wine's hive writes every character beyond ASCII as \x and its code, in
# four digits when a hex digit follows.
same "$(grep -ac '^"DisplayName"="Kartenleser Br\\x00fccke - ' "$prefix/system.reg")" 2 \
  "the display names carry the reader name, u with diaeresis as U+00FC"
check "no REGEDIT4 file in the Windows directory" test ! -e "$windir/KLDREG32.REG"
check "no import file left" test ! -e "$windir/KLDWINE.REG"
check "the card server starts with Windows" \
  quiet timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v 'KLDSCARD card server'

chmod +x "$windir/setupkld.exe"
host_run "$windir" uninstall nointro 'scn=Kartenleser_Brücke'
same "$?" 0 "the host uninstall ends with exit code 0"
same "$(listed)" "" "wine uninstaller --list no longer shows the drivers"
check "the maker's key is gone with its last entry" \
  quiet test "$(timeout 60 wine reg query 'HKLM\Software\KALDORAN' >/dev/null 2>&1; echo $?)" = 1
check "the card server no longer starts with Windows" \
  quiet test "$(timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' \
    /v 'KLDSCARD card server' >/dev/null 2>&1; echo $?)" = 1
check "no REGEDIT4 file after the uninstall" test ! -e "$windir/KLDREG32.REG"
