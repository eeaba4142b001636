#!/usr/bin/env bash
# The version services on Wine's own files: what the Windows build reads
# through the platform equals what a reader of the PE files outside Windows
# finds, and files without version information report none; the support
# library's version text falls back to the local time of day.
. "$(dirname "$0")/lib.sh"
[ -f "$(tool verquery)" ] || { echo "no verquery.exe in $win"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }

# The prefix speaks English whatever the host says (see fixed_version.py).
unset LC_ALL
export LANG=C.UTF-8 TZ=Europe/Berlin
new_prefix version winxp
cp "$(tool verquery)" "$prefix/drive_c/"
names=() pairs=()
for f in system32/kernel32.dll system32/user32.dll system32/version.dll \
         system32/lz32.dll system32/comctl32.dll system32/shell32.dll \
         system32/msvcrt.dll system32/ntdll.dll notepad.exe win.ini \
         system32/no-such-file.dll; do
  name="C:\\windows\\${f//\//\\}"
  names+=("$name")
  pairs+=("$name=$windir/$f")
done
touch -d '1999-04-06 02:13' "$prefix/drive_c/stamped.txt"
names+=('C:\stamped.txt')
pairs+=("C:\\stamped.txt=$prefix/drive_c/stamped.txt")
got=$(cd "$prefix/drive_c" && timeout 60 wine 'C:\verquery.exe' "${names[@]}" | tr -d '\r')
expected=$("$(dirname "$0")/fixed_version.py" "${pairs[@]}")
while IFS= read -r line; do
  name=${line%%$'\t'*}
  same "$(echo "$got" | grep -F "$name"$'\t')" "$line" "version of $name"
done <<<"$expected"
same "$(echo "$got" | grep -F 'stamped.txt' | cut -f4)" 2.13 \
  "a file without version information stamped 02:13 has the text 2.13"
check "some of the files carry version information" \
  quiet grep -q $'\t[0-9]' <<<"$got"
