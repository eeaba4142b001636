#!/usr/bin/env bash
# A real message box on an X display: the confirmation of an install shows
# caption and text of the install question; No, typed on the keyboard,
# ends the run with the machine untouched and no log. A screenshot of the
# box is kept among the artifacts.
. "$(dirname "$0")/lib.sh"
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
box=$(cd "$prefix/drive_c" && timeout 60 wine 'C:\boxreader.exe' "$caption" 45 | tr -d '\r' | grep '^text: ')
same "$box" 'text: This setup will install the QUADRELLO drivers.\rContinue?' \
  "the confirmation box shows the install question"
ids=$(xdotool search --name "^$caption\$" 2>/dev/null)
check "the box is a window on the display with the caption" test -n "$ids"
screenshot confirmation
for id in $ids; do xdotool windowfocus --sync "$id" >/dev/null 2>&1; done
xdotool key n
if wait_for 15 test -e "$work/gui.rc"; then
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
