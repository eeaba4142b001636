#!/usr/bin/env bash
# Profile cost on large WIN.INI files, in one command:
#   1. bench/IniBench.cpp: the WIN.INI traffic of an install through the host
#      platform on files of 1, 10 and 100 MB (time and peak memory);
#   2. a whole host install ("setupkld.exe nointro", the companion included)
#      on the sample Windows 98 machine of scripts/demo whose WIN.INI is
#      padded to the same sizes (wall time, the largest process's peak memory,
#      how the run ended).
#
#   bench/ini-install.sh [MB ...]     (default 1 10 100)
#
# Builds with optimisation in build/bench (KLD_BUILD_DIR overrides build/).
# Each padded WIN.INI is made fresh; the disk's page cache is left as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KLD_BUILD_DIR:-$root/build}/bench
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 100)
work=$(mktemp -d /tmp/kld-ini-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DKLD_DEVELOPER=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j6 --target ini_bench Inst7316 KLDREG32 make-sample-package >/dev/null

echo "$(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "file system of /tmp: $(stat -f -c %T /tmp)"
echo
echo "Profile traffic of an install (bench/IniBench.cpp):"
"$build/bench/ini_bench" --sizes "$(IFS=,; echo "${sizes[*]}")"

# The machine of scripts/demo, with a setup file built by a builder run.
machine=$work/template
win=$machine/drive_c/WINDOWS
mkdir -p "$win/SYSTEM" "$machine/drive_c/SMONEY" "$machine/drive_c/SETUP"
crlf() { sed -e 's/$/\r/' > "$1"; }
"$build/bench/ini_bench" --make "$win/WIN.INI" 0
crlf "$win/SYSTEM.INI" <<'INI'
[boot]
shell=Explorer.exe
mouse.drv=mouse.drv
drivers=mmsystem.dll power.drv

[boot.description]
mouse.drv=Standard mouse

[386Enh]
mouse=*vmouse, msmouse.vxd
device=*vpd
device=*int13
INI
crlf "$win/SYSTEM/SETUP.INF" <<'INI'
[pointing.device]
ps2mouse = x:mouse.drv,"PS/2 Mouse",x:*vmd,
INI
crlf "$win/SVERSION.INI" <<'INI'
[Versions]
smoney2=C:\SMONEY\
INI
crlf "$machine/drive_c/SMONEY/DRVALL.INF" <<'INI'
[SourcePath]
Path=ct

[CardReader]
1;OTHERMAKER;READER X;19980101;2;1=ct\OTHER;other\ifother.dll
INI
crlf "$machine/drive_c/SMONEY/CREADER.INI" <<'INI'
[CardReader]
OTHERMAKER READER X=1
INI
export KLD_WINDOWS_DIR='C:\WINDOWS' KLD_WINDOWS_VERSION=4.10
setup=$machine/drive_c/SETUP
cp "$build/Inst7316.exe" "$setup/Inst7316.exe"
"$build/tools/samplepkg/make-sample-package" "$setup" "$build/companion/KLDREG32.EXE" >/dev/null
WINEPREFIX=$machine KLD_ANSWERS=ok,ok "$setup/Inst7316.exe" compress nointro 2>/dev/null
chmod +x "$setup/setupkld.exe"
rm -f "$win/setupkld.exe" "$win/setupkld.log"

echo
echo "Whole install, setupkld.exe nointro:"
echo "| WIN.INI MB | wall s | peak RSS MB (largest process) | last message box | log |"
echo "|---:|---:|---:|---|---|"
for mb in "${sizes[@]}"; do
  run=$work/run-$mb
  rm -rf "$run"
  cp -a "$machine" "$run"
  "$build/bench/ini_bench" --make "$run/drive_c/WINDOWS/WIN.INI" "$mb"
  status=0
  WINEPREFIX=$run KLD_ANSWERS=ok /usr/bin/time -f '%e %M' -o "$work/time" \
    "$run/drive_c/SETUP/setupkld.exe" nointro 2>"$work/boxes" || status=$?
  read -r secs kib < "$work/time"
  box=$(grep -a -v "^\s*$" "$work/boxes" | tail -n 3 | tr "\n" " " | cut -c1-120)
  log=$(tr -d '\r' < "$run/drive_c/WINDOWS/setupkld.log" | grep -c 'ERROR' || true)
  finished=$(tr -d '\r' < "$run/drive_c/WINDOWS/setupkld.log" | grep -c '^Installation finished' || true)
  printf '| %s | %s | %.1f | %s | %s error lines, %s |\n' "$mb" "$secs" \
    "$(echo "$kib / 1024" | bc -l)" "$box" "$log" \
    "$([ "$finished" -gt 0 ] && echo finished || echo "not finished (exit $status)")"
  rm -rf "$run"
done
