#!/bin/sh
# The host INI engine against Windows' own profile functions under Wine.
#
#   tests/wine/suite-ini-oracle.sh <win-build-dir> <host-build-dir>
#
# Every script in tests/wine/ini_oracle/scripts (NAME.ops, with NAME.ini as
# the file it starts from, if there is one) runs twice: through
# ini_oracle.exe on a fresh Wine prefix and through the host build's
# standins/ini_script. Every result line must agree, and so must the files
# left behind: whether they exist, and their sections, keys, values and
# their order. Wine rewrites a whole file (dropping blank lines, blanks
# around "=" and text after a section's "]"), while the host engine keeps
# untouched lines byte for byte, so only those differences are normalised
# away before the files are compared.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: $0 <win-build-dir> <host-build-dir>" >&2; exit 2; }
win_build=$1
host_prog=$2/standins/ini_script
[ -x "$host_prog" ] || { echo "no $host_prog: build the host tree first" >&2; exit 2; }
for tool in i686-w64-mingw32-gcc wine wineboot wineserver python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

mkdir -p "$win_build" || exit 2
oracle=$win_build/ini_oracle.exe
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$oracle" \
  "$here/ini_oracle/ini_oracle.c" || exit 2

work=$(mktemp -d)
WINEPREFIX=$work/prefix
WINEARCH=win32
WINEDEBUG=-all
export WINEPREFIX WINEARCH WINEDEBUG
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 2; }
wineserver -p  # one server for all the runs below
cp "$oracle" "$work/ini_oracle.exe"

# The Windows name of a host path, through drive Z: (= /).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

normalise() {  # normalise FILE: one line per section, key or other line
  python3 - "$1" <<'PY'
import re, sys
blank = "\t\n\v\f\r\x1a "
text = open(sys.argv[1], "rb").read().decode("latin-1")
for line in re.split(r"[\r\n]+", text):
    line = line.strip(blank)
    if not line:
        continue
    close = line.rfind("]")
    if line.startswith("[") and close > 0:
        print("[" + line[1:close].strip(blank) + "]")
    elif "=" in line:
        key, value = line.split("=", 1)
        print(key.strip(blank) + "=" + value.strip(blank))
    else:
        print(line)
PY
}

cases=0
failed=0
for ops in "$here"/ini_oracle/scripts/*.ops; do
  name=$(basename "$ops" .ops)
  seed=${ops%.ops}.ini
  cases=$((cases + 1))
  for side in wine host; do
    mkdir -p "$work/$side/$name"
    [ -f "$seed" ] && cp "$seed" "$work/$side/$name/TEST.INI"
  done
  (cd "$work/wine/$name" &&
    wine "$work/ini_oracle.exe" "$(winpath "$ops")" \
      "$(winpath "$work/wine/$name/TEST.INI")") >"$work/$name.wine.out" 2>"$work/$name.wine.err"
  "$host_prog" "$ops" "$work/host/$name/TEST.INI" >"$work/$name.host.out" 2>"$work/$name.host.err"

  problem=""
  if [ ! -s "$work/$name.wine.out" ]; then
    problem="Wine gave no results ($(head -c 200 "$work/$name.wine.err"))"
  elif ! cmp -s "$work/$name.wine.out" "$work/$name.host.out"; then
    problem="results differ:
$(diff "$work/$name.wine.out" "$work/$name.host.out" | head -20)"
  fi
  wine_has=no; host_has=no
  [ -f "$work/wine/$name/TEST.INI" ] && wine_has=yes
  [ -f "$work/host/$name/TEST.INI" ] && host_has=yes
  if [ -z "$problem" ] && [ "$wine_has" != "$host_has" ]; then
    problem="file left: Wine $wine_has, host $host_has"
  elif [ -z "$problem" ] && [ "$wine_has" = yes ]; then
    normalise "$work/wine/$name/TEST.INI" >"$work/$name.wine.ini"
    normalise "$work/host/$name/TEST.INI" >"$work/$name.host.ini"
    if ! cmp -s "$work/$name.wine.ini" "$work/$name.host.ini"; then
      problem="files differ:
$(diff "$work/$name.wine.ini" "$work/$name.host.ini" | head -20)"
    fi
  fi
  # Nothing but the file itself may stay beside it.
  extra=$(ls -A "$work/host/$name" | grep -v '^TEST.INI$')
  if [ -z "$problem" ] && [ -n "$extra" ]; then
    problem="left beside the file: $extra"
  fi
  if [ -n "$problem" ]; then
    failed=$((failed + 1))
    echo "DIFF $name: $problem"
  else
    echo "same $name ($(wc -l <"$work/$name.host.out") results)"
  fi
done

echo "ini oracle: $cases scripts, $((cases - failed)) agree, $failed differ"
[ "$failed" -eq 0 ]
