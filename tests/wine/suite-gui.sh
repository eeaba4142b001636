#!/usr/bin/env bash
# Real message boxes on an X display, answered on the keyboard:
# - the confirmation of an install shows caption and text of the install
#   question; No ends the run with the machine untouched and no log;
# - Yes installs from a setup file, and the success box (information icon)
#   is answered OK; the log ends with the finish line;
# - a damaged setup file shows the corruption box, answered OK.
# A screenshot of each box is kept among the artifacts.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/scenarios/machine.sh"
[ -f "$win/Inst7316.exe" ] || { echo "no Inst7316.exe in $win"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }

caption="QUADRELLO Installation - V2.13.02"
new_prefix gui winxp
setup=$prefix/drive_c/SETUP
mkdir -p "$setup"
cp "$win/Inst7316.exe" "$setup/"
cp "$(tool boxreader)" "$prefix/drive_c/"
tree() { (cd "$prefix/drive_c" && find . -printf '%P %y %s %T@\n' | sort); }
before=$(tree)

(cd "$setup" && timeout 120 wine Inst7316.exe >/dev/null 2>&1; echo $? >"$work/gui.rc") &
run=$!
box=$(cd "$prefix/drive_c" && timeout 135 wine 'C:\boxreader.exe' "$caption" 120 | tr -d '\r' | grep '^text: ')
same "$box" 'text: This setup will install the QUADRELLO drivers.\rContinue?' \
  "the confirmation box shows the install question"
ids=$(xdotool search --name "^$caption\$" 2>/dev/null)
check "the box is a window on the display with the caption" test -n "$ids"
screenshot confirmation
for id in $ids; do xdotool windowfocus --sync "$id" >/dev/null 2>&1; done
xdotool key n
if wait_for 120 test -e "$work/gui.rc"; then
  pass "No typed on the keyboard ends the run"
else
  fail "No typed on the keyboard ends the run"
  (cd "$prefix/drive_c" && timeout 30 wine 'C:\boxreader.exe' "$caption" 5 no >/dev/null)
fi
wait "$run"
same "$(cat "$work/gui.rc" 2>/dev/null)" 0 "the run ends with exit code 0"
end_prefix
check "no setup log" test ! -e "$windir/setupkld.log"
after=$(tree)
if [ "$before" = "$after" ]; then
  pass "drive C: is unchanged"
else
  fail "drive C: is unchanged"
  diff <(echo "$before") <(echo "$after") | head -20
fi

# The setup file of the sample package, built from the Windows image.
package=$host/tools/samplepkg/make-sample-package
setup_file=$work/gui-setupkld.exe
if [ -x "$package" ] && [ -x "$host/kldarc" ] && [ -f "$win/companion/KLDREG32.EXE" ]; then
  rm -rf "$work/gui-package"
  mkdir -p "$work/gui-package"
  quiet "$package" "$work/gui-package" "$win/companion/KLDREG32.EXE"
  quiet "$host/kldarc" build --image "$win/Inst7316.exe" --data "$work/gui-package/data" \
    -o "$setup_file"
fi
if [ ! -f "$setup_file" ]; then
  skip "install and error boxes: no setup file (needs $package, $host/kldarc and the companion)"
  exit 0
fi

# gui_prefix NAME: a winxp prefix with the setup file in C:\SETUP, the box
# reader in C:\ and the message-box calls traced (their style shows the icon).
gui_prefix() {
  new_prefix "$1" winxp
  setup=$prefix/drive_c/SETUP
  mkdir -p "$setup"
  cp "$setup_file" "$setup/setupkld.exe"
  cp "$(tool boxreader)" "$prefix/drive_c/"
  timeout 60 wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d user32.MessageBoxA /f \
    >/dev/null 2>&1
  timeout 60 wineserver -w
}
# start_setup TAG WORDS...: setupkld.exe in the background; its exit code
# goes to $work/TAG.rc, the traced calls to $work/TAG.relay.
start_setup() {
  local tag=$1
  shift
  rm -f "$work/$tag.rc"
  (cd "$setup" && WINEDEBUG=+relay timeout 120 wine 'C:\SETUP\setupkld.exe' "$@" \
    </dev/null >/dev/null 2>"$work/$tag.relay"; echo $? >"$work/$tag.rc") &
  run=$!
}
# read_box SECONDS: the text line of the next box with the caption.
read_box() {
  (cd "$prefix/drive_c" && timeout $(($1 + 15)) wine 'C:\boxreader.exe' "$caption" "$1") |
    tr -d '\r' | grep '^text: '
}
# press KEY SHOT: screenshot, then KEY typed into the box with the caption.
press() {
  local ids id
  ids=$(xdotool search --name "^$caption\$" 2>/dev/null)
  check "the box is a window on the display ($2)" test -n "$ids"
  screenshot "$2"
  for id in $ids; do xdotool windowfocus --sync "$id" >/dev/null 2>&1; done
  xdotool key "$1"
}
# gone SECONDS: no window with the caption left on the display.
gone() { wait_for "$1" sh -c "! xdotool search --name '^$caption\$' >/dev/null 2>&1"; }
# style_of TEXT TAG: the style argument of the traced MessageBoxA call whose
# text starts with TEXT.
style_of() {
  grep -a "Call user32.MessageBoxA(" "$work/$2.relay" | grep -aF "\"$1" |
    sed -n 's/.*,\([0-9a-f]*\)) ret=.*/\1/p' | head -n 1
}

# Yes installs; the success box is answered OK.
gui_prefix gui-yes
start_setup gui-yes
same "$(read_box 120)" 'text: This setup will install the QUADRELLO drivers.\rContinue?' \
  "install: the confirmation box comes first"
press y install-confirmation
check "install: the confirmation box closes on Yes" gone 120
same "$(read_box 120)" 'text: QUADRELLO succesfully installed' \
  "install: Yes installs and the success box follows"
press Return install-success
if wait_for 120 test -e "$work/gui-yes.rc"; then
  pass "install: OK typed on the keyboard ends the run"
else
  fail "install: OK typed on the keyboard ends the run"
  (cd "$prefix/drive_c" && timeout 30 wine 'C:\boxreader.exe' "$caption" 5 ok >/dev/null)
fi
wait "$run"
same "$(cat "$work/gui-yes.rc" 2>/dev/null)" 0 "install: the run ends with exit code 0"
end_prefix
style=$(style_of "QUADRELLO succesfully installed" gui-yes)
same "$(( 0x${style:-0} & 0xF0 ))" 64 "install: the success box has the information icon (style $style)"
check "install: MCARD.DLL is in the Windows directory" test -f "$windir/MCARD.DLL"
last=$(tr -d '\r' <"$windir/setupkld.log" 2>/dev/null | sed '/^[[:space:]]*$/d' | tail -n 1)
same "$last" "Installation finished" "install: the log ends with the finish line"

# A damaged setup file: the corruption box, answered OK, and nothing installed.
gui_prefix gui-damaged
damage "$setup/setupkld.exe"
start_setup gui-damaged nointro
same "$(read_box 120)" 'text: The setup file is corrupted!' "damaged: the corruption box shows"
press Return damaged-setup-file
if wait_for 120 test -e "$work/gui-damaged.rc"; then
  pass "damaged: OK typed on the keyboard ends the run"
else
  fail "damaged: OK typed on the keyboard ends the run"
  (cd "$prefix/drive_c" && timeout 30 wine 'C:\boxreader.exe' "$caption" 5 ok >/dev/null)
fi
wait "$run"
end_prefix
check "damaged: nothing is installed" test ! -e "$windir/MCARD.DLL"
