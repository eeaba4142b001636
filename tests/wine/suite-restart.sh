#!/usr/bin/env bash
# Driver files in use, carried through a restart.
#
# NT kind: a second install while a program holds an installed driver file
# open without sharing parks the new file in TEMP\INUSE, asks for a restart
# (message 2), writes the WININIT.INI [rename] entry and queues the same
# replacement with the system (PendingFileRenameOperations). Once the holder
# has ended, a restart of Wine (wineboot -r) puts the parked file in place.
# 95/98 kind: the same run writes only WININIT.INI, nothing is queued.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/scenarios/machine.sh"
package=$host/tools/samplepkg/make-sample-package
holdfile=$(standin holdfile)
for f in "$win/Inst7316.exe" "$win/companion/KLDREG32.EXE" "$host/kldarc" "$package" "$holdfile"; do
  [ -f "$f" ] || { echo "no $f"; exit 77; }
done
# Every box returns at once without a display.
unset DISPLAY WAYLAND_DISPLAY

setup_file=$work/restart-setupkld.exe
rm -rf "$work/restart-package"
mkdir -p "$work/restart-package"
quiet "$package" "$work/restart-package" "$win/companion/KLDREG32.EXE"
quiet "$host/kldarc" build --image "$win/Inst7316.exe" --data "$work/restart-package/data" \
  -o "$setup_file"
[ -f "$setup_file" ] || { fail "the setup file is built"; exit 1; }

session='HKLM\System\CurrentControlSet\Control\Session Manager'
# The held file: one the install puts into the Windows directory.
held_name=MCARD.DLL
target="C:\\windows\\$held_name"

# machine NAME KIND: a prefix of that kind with the sample machine, the
# setup file, the holder and the message-box calls traced.
machine() {
  new_prefix "$1" "$2"
  [ "$2" = winxp ] || rm -f "$windir/system32/ntdll.dll"
  lay_out "$prefix/drive_c" ""
  cp "$setup_file" "$prefix/drive_c/SETUP/setupkld.exe"
  cp "$holdfile" "$prefix/drive_c/holdfile.exe"
  timeout 60 wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d user32.MessageBoxA /f \
    >/dev/null 2>&1
  timeout 60 wineserver -w
}
# setup TAG WORDS...: one run of C:\SETUP\setupkld.exe; traced calls in $work/TAG.relay.
setup() {
  local tag=$1
  shift
  (cd "$prefix/drive_c/SETUP" && WINEDEBUG=+relay timeout 120 wine 'C:\SETUP\setupkld.exe' "$@" \
    </dev/null >/dev/null 2>"$work/$tag.relay")
}
# hold SECONDS: the holder keeps the target open; waits until it has it.
hold() {
  rm -f "$work/trail"
  (cd "$prefix/drive_c" && KLD_STANDIN_LOG=$(winpath "$work/trail") \
    timeout "$(($1 + 10))" wine 'C:\holdfile.exe' "$target" "$1" </dev/null >/dev/null 2>&1) &
  holder=$!
  wait_for 120 grep -qs held "$work/trail"
}
log() { tr -d '\r' <"$windir/setupkld.log" 2>/dev/null; }
boxes() { grep -a 'Call user32.MessageBoxA(' "$work/$1.relay" | sed 's/^[^"]*"//; s/",.*//'; }
# The system's restart queue: the value's line of reg query, if any.
pending() {
  timeout 60 wine reg query "$session" /v PendingFileRenameOperations 2>/dev/null |
    tr -d '\r' | grep -a PendingFileRenameOperations
}
# The WININIT.INI of the Windows directory, whatever the case of its name.
wininit() { find "$windir" -maxdepth 1 -iname wininit.ini | head -n 1; }
# has_rename: the [rename] section replaces the target by the parked file.
has_rename() {
  local file
  file=$(wininit)
  [ -n "$file" ] && tr -d '\r' <"$file" | sed -n '/^\[rename\]/I,/^\[/p' |
    grep -qixF "$target=C:\\windows\\TEMP\\INUSE\\$held_name"
}
message2="Driver files are in use and cannot be copied. Please restart your computer and try again"

# --- NT ---
machine restart-nt winxp
setup nt-first nointro noexit
check "nt: the first install puts $held_name in place" test -f "$windir/$held_name"
# The installed file is made different from the one the setup brings, so
# that the restart can be seen to replace it.
printf 'an older stand-in of the driver\r\n' >"$windir/$held_name"
old=$(md5sum <"$windir/$held_name")
check "nt: the holder has the file open" hold 300
setup nt-second nointro
# Wine names C:\windows\TEMP "temp" on the host.
parked=$windir/temp/INUSE/$held_name
check "nt: the new file is parked in C:\\windows\\TEMP\\INUSE" test -f "$parked"
new=$(md5sum <"$parked" 2>/dev/null)
check "nt: the parked file differs from the held one" test "$new" != "$old"
check "nt: the log names the file as in use" grep -qixF "  inuse (wininit.ini) $target" <(log)
same "$(boxes nt-second | tail -n 1)" "$message2" "nt: the run ends asking for a restart"
check "nt: WININIT.INI has the [rename] entry" has_rename
queue=$(pending)
same "$queue" "    PendingFileRenameOperations    REG_MULTI_SZ    \\??\\C:\\windows\\TEMP\\INUSE\\$held_name\\0!\\??\\$target" \
  "nt: the restart queue replaces the target with the parked file"
same "$(md5sum <"$windir/$held_name")" "$old" "nt: the target is untouched before the restart"
# The holder ends, then Wine restarts and carries the queue out. Wine's
# restart also reads WININIT.INI: without it, only the NT queue can have
# put the file in place.
kill "$holder" 2>/dev/null
end_prefix
wait "$holder" 2>/dev/null || true  # ended by the kill
[ -n "$(wininit)" ] && mv "$(wininit)" "$work/restart-nt-wininit.ini"
timeout 120 wineboot -r >/dev/null 2>&1
timeout 60 wineserver -w
same "$(md5sum <"$windir/$held_name" 2>/dev/null)" "$new" "nt: after the restart the target holds the new file"
check "nt: after the restart the parked file is gone" test ! -e "$parked"
check "nt: after the restart the queue is empty" test -z "$(pending)"
end_prefix

# --- 95/98 ---
machine restart-98 win98
setup 98-first nointro noexit
printf 'an older stand-in of the driver\r\n' >"$windir/$held_name"
check "98: the holder has the file open" hold 300
setup 98-second nointro
check "98: the log names the file as in use" grep -qixF "  inuse (wininit.ini) $target" <(log)
same "$(boxes 98-second | tail -n 1)" "$message2" "98: the run ends asking for a restart"
check "98: WININIT.INI has the [rename] entry" has_rename
check "98: nothing is queued with the system" test -z "$(pending)"
kill "$holder" 2>/dev/null
end_prefix
wait "$holder" 2>/dev/null || true  # ended by the kill
