#!/usr/bin/env python3
"""Inputs of the install view (bench/install-view.sh), the same on every run.

  install-data.py payload DATA-DIR TOTAL DLL-DIR
      Grows the sample payload in DATA-DIR to about TOTAL bytes: every file
      but the companion (KLDREG32.EXE, a real program already) is scaled by
      one factor and filled with real program bytes, Wine's i386 DLLs taken
      in name order (C locale) one after the other, repeated if need be.
      The files keep their time stamps. Prints "TOTAL-BYTES LARGEST-BYTES
      LARGEST-NAME".

  install-data.py winini FILE SIZE
      Grows a WIN.INI to SIZE bytes the way programs fill one over the
      years: after its own lines, one section per application, a blank
      line in front, four keys in it, CR LF line ends.

  install-data.py mean JSON
      "MEAN STDDEV MIN MAX RUNS" (seconds) of a hyperfine JSON export.
"""
import json
import os
import sys

COMPANION = "KLDREG32.EXE"


def dll_stream(dll_dir):
    names = sorted(n for n in os.listdir(dll_dir) if n.endswith(".dll"))
    if not names:
        raise SystemExit("no DLLs in " + dll_dir)
    while True:
        for name in names:
            with open(os.path.join(dll_dir, name), "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    yield block


class Source:
    def __init__(self, dll_dir):
        self.blocks = dll_stream(dll_dir)
        self.rest = b""

    def take(self, n):
        parts = []
        while n > 0:
            if not self.rest:
                self.rest = next(self.blocks)
            part = self.rest[:n]
            self.rest = self.rest[len(part):]
            parts.append(part)
            n -= len(part)
        return b"".join(parts)


def payload(data_dir, total, dll_dir):
    names = sorted(os.listdir(data_dir))
    sizes = {n: os.path.getsize(os.path.join(data_dir, n)) for n in names}
    fixed = sizes.get(COMPANION, 0)
    scaled = [n for n in names if n != COMPANION]
    factor = max(total - fixed, 0) / max(sum(sizes[n] for n in scaled), 1)
    source = Source(dll_dir)
    for n in scaled:
        path = os.path.join(data_dir, n)
        st = os.stat(path)
        with open(path, "wb") as f:
            f.write(source.take(int(sizes[n] * factor)))
        os.utime(path, (st.st_atime, st.st_mtime))
        sizes[n] = os.path.getsize(path)
    largest = max(names, key=lambda n: sizes[n])
    print(sum(sizes.values()), sizes[largest], largest)


def winini(path, size):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if not data.endswith(b"\r\n"):
        data += b"\r\n"
    i = 0
    while len(data) < size:
        i += 1
        data += (
            f"\r\n[Application{i:07d}]\r\n"
            f"InstallDir=C:\\PROGRA~1\\APP{i:07d}\r\n"
            f"LastFile=C:\\DATA\\DOC{i:07d}.TXT\r\n"
            f"WindowPos=10,20,640,480\r\n"
            f"Options=1,0,1,1\r\n"
        ).encode()
    with open(path, "wb") as f:
        f.write(data)


def mean(path):
    with open(path) as f:
        r = json.load(f)["results"][0]
    print(r["mean"], r.get("stddev") or 0.0, r["min"], r["max"], len(r["times"]))


def main(argv):
    if len(argv) == 5 and argv[1] == "payload":
        payload(argv[2], int(argv[3]), argv[4])
    elif len(argv) == 4 and argv[1] == "winini":
        winini(argv[2], int(argv[3]))
    elif len(argv) == 3 and argv[1] == "mean":
        mean(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
