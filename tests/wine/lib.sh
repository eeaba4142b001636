# Shared by the suites: sourced with the suite's arguments
# (WIN-BUILD-DIR HOST-BUILD-DIR TEMPLATE-PREFIX).
win=${1:?} host=${2:?} template=${3:?}
# Absolute paths: Windows programs see them through Z:.
win=$(cd "$win" && pwd)
host=$(cd "$host" 2>/dev/null && pwd || echo "$host")
work=${KLD_WINE_WORK:-$(mktemp -d)}
artifacts=${KLD_WINE_ARTIFACTS:-$work}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; }
skip() { echo "SKIP: $*"; }
# check DESCRIPTION COMMAND...: PASS when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# same TEXT EXPECTED DESCRIPTION: PASS when both texts are equal.
same() {
  if [ "$1" = "$2" ]; then
    pass "$3"
  else
    fail "$3: got [$1], expected [$2]"
  fi
}

# new_prefix NAME WINE-VERSION: a fresh copy of the template as WINEPREFIX,
# reporting the given Windows version (win31, win98, winxp ...). Sets
# $prefix and $windir (the host path of C:\windows).
new_prefix() {
  end_prefix
  prefix=$work/$1
  rm -rf "$prefix"
  cp -a "$template" "$prefix"
  export WINEPREFIX=$prefix
  timeout 60 wine reg add 'HKCU\Software\Wine' /v Version /d "$2" /f >/dev/null 2>&1
  windir=$prefix/drive_c/windows
}

# Ends every program of the current prefix and its wineserver.
end_prefix() {
  [ -n "${WINEPREFIX:-}" ] && timeout 20 wineserver -k >/dev/null 2>&1
  return 0
}
trap end_prefix EXIT

# in_dir HOST-DIR SECONDS PROGRAM ARGS...: runs a Windows program with that
# directory as its current one, time-boxed; its exit code is the result.
in_dir() {
  local dir=$1 seconds=$2
  shift 2
  (cd "$dir" && timeout "$seconds" wine "$@")
}

# wait_for SECONDS COMMAND...: polls every 0.1 s until the command succeeds.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# screenshot NAME: the whole display into the artifacts, when there is one.
screenshot() {
  [ -n "${DISPLAY:-}" ] && command -v import >/dev/null &&
    import -window root "$artifacts/$1.png" 2>/dev/null
  return 0
}

# Windows programs of the build.
exe() { echo "$win/$1"; }
standin() { echo "$win/wine-standins/$1.exe"; }
tool() { echo "$win/wine-tools/$1.exe"; }
# quiet COMMAND...: the command without its output.
quiet() { "$@" >/dev/null 2>&1; }

# answer_boxes_start / answer_boxes_stop: while running, every message box
# in the prefix is answered OK from inside Windows; their captions and texts
# go to $work/boxes.
answer_boxes_start() {
  rm -f "$work/answerer.stop"
  : >"$work/boxes"
  (
    while [ ! -e "$work/answerer.stop" ]; do
      (cd "$WINEPREFIX/drive_c" && timeout 30 wine "$(winpath "$(tool boxreader)")" '*' 1 ok 2>/dev/null |
        tr -d '\r' | grep -v '^no box' >>"$work/boxes")
    done
  ) &
  answerer=$!
}
answer_boxes_stop() {
  touch "$work/answerer.stop"
  wait "$answerer"
}
# The Windows name of a host path (through Z:).
winpath() { echo "Z:${1//\//\\}"; }
