#!/usr/bin/env bash
# The card programs asked to close, through the Windows build's own window
# and task services: a tray program (exit window KLDEXIT56577) and a card
# server (exit window MCARDSRVEXIT8687234, task MCARDS32) that end when
# asked, then a card server without exit window that ignores WM_QUIT, which
# the setup asks on every attempt and then leaves alone. The plain setup
# program serves, started as the setup file of the Windows directory (so
# there is no setup file to check before it places one): it stops the card
# programs before it looks at its archive, and an uninstall has no question
# to answer first.
. "$(dirname "$0")/lib.sh"
for f in "$win/Inst7316.exe" "$(standin kldpcsct)" "$(standin mcards32)" "$(tool boxreader)"; do
  [ -f "$f" ] || { echo "no $f"; exit 77; }
done
# The exit windows need a display.
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }

both_ready() { [ "$(grep -c ready "$trail" 2>/dev/null)" = 2 ]; }
# settled NAME: the stand-ins have noted what the checks of that case read
# (they note it in their own time, after the run may have ended).
settled() {
  grep -q 'KLDPCSCT ended' "$trail" || return 1
  if [ "$1" = polite ]; then
    grep -q 'MCARDS32 ended' "$trail"
  else
    [ "$(grep -c 'MCARDS32 quit-message' "$trail")" -ge 10 ]
  fi
}

# cards NAME SERVER-WORDS: both stand-ins running, then one uninstall run;
# prints the stand-ins' trail.
cards() {
  new_prefix "cards-$1" winxp
  mkdir -p "$windir/system"
  cp "$win/Inst7316.exe" "$windir/setupkld.exe"
  cp "$(standin kldpcsct)" "$windir/system/KLDPCSCT.EXE"
  cp "$(standin mcards32)" "$prefix/drive_c/mcards32.exe"
  trail=$work/trail-$1
  rm -f "$trail"
  export KLD_STANDIN_LOG='Z:'"${trail//\//\\}"
  (cd "$prefix/drive_c" && timeout 120 wine 'C:\windows\system\KLDPCSCT.EXE' >/dev/null 2>&1) &
  (cd "$prefix/drive_c" && timeout 120 wine 'C:\mcards32.exe' $2 >/dev/null 2>&1) &
  wait_for 120 both_ready ||
    fail "$1: the stand-ins did not come up"
  local t0=$SECONDS
  # The plain program has no archive: its report of that is answered OK.
  answer_boxes_start
  in_dir "$windir" 120 'C:\windows\setupkld.exe' uninstall nointro >/dev/null 2>&1
  elapsed=$((SECONDS - t0))
  answer_boxes_stop
  sed 's/^/  box: /' "$work/boxes"
  unset KLD_STANDIN_LOG
  wait_for 120 settled "$1" || true  # the checks below report what is missing
  end_prefix
  wait
  tr -d '\r' <"$trail" | sed 's/^/  trail: /'
}

cards polite ""
check "polite: the tray program got its exit message and ended" \
  grep -q 'KLDPCSCT ended' "$trail"
check "polite: the card server got its exit message" grep -q 'MCARDS32 exit-message' "$trail"
check "polite: the card server ended" grep -q 'MCARDS32 ended' "$trail"
check "polite: the tray program was started with close" grep -q 'KLDPCSCT close' "$trail"
# Counted, not timed: a busy machine may make a polite run slow.
exits=$(grep -c 'MCARDS32 exit-message' "$trail")
check "polite: the card server was asked fewer than ten times ($exits, $elapsed s)" \
  test "$exits" -lt 10
check "polite: the run went on to its log" test -s "$windir/setupkld.log"

cards stubborn "stubborn nowindow"
quits=$(grep -c 'MCARDS32 quit-message' "$trail")
same "$quits" 10 "stubborn: ten attempts, each posting WM_QUIT"
# A wait lasts at least its second however busy the machine; it may last
# longer, so only the lower bound holds.
check "stubborn: at least a second between the attempts ($elapsed s in all)" \
  test "$elapsed" -ge 9
check "stubborn: the server was left running" quiet grep -v -q 'MCARDS32 ended' "$trail"
check "stubborn: the run went on to its log" test -s "$windir/setupkld.log"
