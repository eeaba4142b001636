#!/usr/bin/env bash
# The Windows backend against its contracts, from inside Windows, on each
# Windows version Wine can report: the probe's own checks, then the version
# word it reads. A time zone away from UTC shows whether stamps are local.
. "$(dirname "$0")/lib.sh"
probe=$(tool platform_probe)
[ -f "$probe" ] || { echo "no platform_probe.exe in $win"; exit 77; }

for case in "winxp 5.1" "win98 4.10" "win31 3.10"; do
  set -- $case
  new_prefix "platform-$1" "$1"
  mkdir -p "$prefix/drive_c/probe"
  cp "$probe" "$prefix/drive_c/"
  out=$(cd "$prefix/drive_c" && TZ=Europe/Berlin timeout 60 wine 'C:\platform_probe.exe' 'C:\probe' 2>&1 | tr -d '\r')
  echo "$out" | sed -n "s/^\(PASS\|FAIL\|SKIP\): /\1: $1: /p"
  echo "$out" | grep -q ' failed$' || fail "$1: the probe did not finish"
  same "$(echo "$out" | sed -n 's/^FACT: version //p' | tr -d '\r')" "$2" \
    "$1: the version word reads $2"
  same "$(echo "$out" | sed -n 's/^FACT: windows //p' | tr -d '\r')" 'C:\windows' \
    "$1: the Windows directory"
  same "$(TZ=Europe/Berlin date -r "$prefix/drive_c/probe/stamp.dat" '+%F %T')" \
    '2020-07-31 23:59:58' "$1: the stamp set is the file's local time on its date"
done
