#!/usr/bin/env python3
"""What a run did to a machine, in a form both builds can be held against.

  snapshot.py list ROOT > START.json     the files of ROOT/drive_c now
  snapshot.py state ROOT START.json host|wine
                                         the log, the files added, changed
                                         or removed since START, the INI
                                         files among them, and the
                                         driver's registry values
  snapshot.py boxes host|wine FILE       the message boxes of a run, one a
                                         line: "caption: text [buttons]"

Known differences between the platforms, taken out here on purpose:
- setupkld.exe and the installed kldreg32.exe are program images of each
  build (the setup file carries its own build's companion): only their
  presence and stamp are compared.
- KLDREG32.REG is the registry of the host companion; the Windows one
  writes the real registry, so the file exists on the host only. Its
  values are compared with those of Wine's registry instead. The same
  holds for KLDREG32.TRC, the trace of the host's companion stand-in.
- Profile files (*.INI) are written by Wine's profile functions under Wine,
  which rewrite the whole file without blank lines and without blanks
  around "=": they are compared in that form. *.INF files are edited as
  line lists on both platforms and compared byte for byte.
- Wine's own per-user folders (users, ProgramData) are not the machine's.
"""
import hashlib
import json
import os
import re
import sys
import time

IGNORED_TOP = {"users", "programdata"}
IMAGES = {"setupkld.exe", "kldreg32.exe"}
HOST_ONLY = {"kldreg32.reg", "kldreg32.trc"}


def files_of(root):
    drive = os.path.join(root, "drive_c")
    found = {}
    for top, dirs, names in os.walk(drive):
        rel_top = os.path.relpath(top, drive)
        if rel_top == ".":
            dirs[:] = [d for d in dirs if d.lower() not in IGNORED_TOP]
        for name in dirs:
            # Folders count by name alone: their stamps follow their files.
            found[os.path.normpath(os.path.join(rel_top, name)) + "/"] = \
                [0, 0, "folder"]
        for name in names:
            path = os.path.join(top, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            rel = os.path.normpath(os.path.join(rel_top, name))
            st = os.stat(path)
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()[:12]
            found[rel] = [st.st_size, st.st_mtime, digest]
    return found


def dos_stamp(mtime):
    # A DOS stamp keeps local time in 2-second steps; anything made during
    # this test run is only "recent", since the two runs differ in time.
    if mtime >= float(os.environ.get("KLD_SCEN_T0", "0")) - 120:
        return "recent"
    t = time.localtime(mtime)
    return "%04d-%02d-%02d %02d:%02d:%02d" % (t.tm_year, t.tm_mon, t.tm_mday,
                                              t.tm_hour, t.tm_min,
                                              t.tm_sec // 2 * 2)


def describe(rel, entry):
    size, mtime, digest = entry
    if digest == "folder":
        return rel
    name = os.path.basename(rel).lower()
    if name in IMAGES:
        return "%s (program image) %s" % (rel, dos_stamp(mtime))
    if name.endswith(".ini"):
        return "%s (profile, below) %s" % (rel, dos_stamp(mtime))
    return "%s %d %s %s" % (rel, size, dos_stamp(mtime), digest)


def profile_form(data):
    lines = []
    for raw in data.decode("latin-1").replace("\r\n", "\n").split("\n"):
        line = raw.rstrip("\r")
        if not line.strip():
            continue
        if not line.lstrip().startswith(("[", ";")) and "=" in line:
            key, value = line.split("=", 1)
            line = key.strip() + "=" + value.strip()
        lines.append(line)
    return lines


def registry_values(root, kind):
    """The driver's values, "key | name=value", from the host companion's
    REGEDIT4 file or from the machine hive Wine keeps beside drive_c."""
    if kind == "host":
        path = os.path.join(root, "drive_c", "windows", "KLDREG32.REG")
        strip = "HKEY_LOCAL_MACHINE\\"
    else:
        path = os.path.join(root, "system.reg")
        strip = ""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("cp1252" if kind == "host" else "latin-1",
                               "replace")
    values, key = [], None
    for line in text.replace("\r", "").split("\n"):
        m = re.match(r"^\[(.*?)\](?: \d+)?$", line)
        if m:
            key = m.group(1)
            if kind == "wine":
                key = key.replace("\\\\", "\\")
            if key.startswith(strip):
                key = key[len(strip):]
            continue
        m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if key is None or not m:
            continue
        mine = any(w in (key + m.group(1)).lower()
                   for w in ("kldscard", "kaldoran"))
        if mine:
            value = m.group(2)
            if kind == "wine":
                # Wine's hive escapes every character beyond ASCII.
                value = re.sub(r"\\x([0-9a-fA-F]{2,4})",
                               lambda x: chr(int(x.group(1), 16)), value)
            values.append("%s | %s=%s" % (key, m.group(1), value))
    return sorted(values, key=str.lower)


def state(root, start_file, kind):
    with open(start_file) as f:
        start = json.load(f)
    now = files_of(root)
    print("--- log")
    log = os.path.join(root, "drive_c", "windows", "setupkld.log")
    if os.path.exists(log):
        with open(log, "rb") as f:
            text = f.read().decode("latin-1")
        for line in text.split("\r\n"):
            print(line.replace("\r", "\\r").replace("\n", "\\n"))
    print("--- files")
    touched = []
    for rel in sorted(set(start) | set(now), key=str.lower):
        if os.path.basename(rel).lower() in HOST_ONLY:
            continue
        if rel not in now:
            print("- " + rel)
        elif rel not in start:
            print("+ " + describe(rel, now[rel]))
            # Payload files are held by their digest; profiles made by the
            # run (WININIT.INI) are shown whole.
            if rel.lower().endswith(".ini"):
                touched.append(rel)
        elif start[rel][0] != now[rel][0] or start[rel][2] != now[rel][2] \
                or start[rel][1] != now[rel][1]:
            print("~ " + describe(rel, now[rel]))
            touched.append(rel)
    print("--- registry")
    for line in registry_values(root, kind):
        print(line)
    for rel in touched:
        lower = rel.lower()
        if not lower.endswith((".ini", ".inf")):
            continue
        print("--- " + rel)
        with open(os.path.join(root, "drive_c", rel), "rb") as f:
            data = f.read()
        if lower.endswith(".ini"):
            for line in profile_form(data):
                print(line)
        else:
            print(data.decode("latin-1").replace("\r", "\\r"))


BUTTONS = {0: "OK", 1: "OK/Cancel", 3: "Yes/No/Cancel", 4: "Yes/No"}


def unescape_wine(text):
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)",
                  lambda m: {"r": "\r", "n": "\n", "t": "\t"}.get(
                      m.group(1), bytes([int(m.group(1)[1:], 16)]).decode(
                          "cp1252", "replace")
                      if m.group(1).startswith("x") and len(m.group(1)) == 3
                      else m.group(1)), text)


def boxes(kind, path):
    # The host writes its boxes in UTF-8; Wine's trace escapes every byte
    # of the ANSI text above 127, which unescape_wine turns back.
    with open(path, "rb") as f:
        raw = f.read()
    data = raw.decode("utf-8", "replace") if kind == "host" \
        else raw.decode("latin-1")
    out = []
    if kind == "wine":
        call = re.compile(r'Call user32\.MessageBoxA\([0-9a-f]+,[0-9a-f]+ '
                          r'"((?:[^"\\]|\\.)*)",[0-9a-f]+ "((?:[^"\\]|\\.)*)",'
                          r'([0-9a-f]+)\)')
        for m in call.finditer(data):
            text = unescape_wine(m.group(1)).replace("\r\n", "\r")
            caption = unescape_wine(m.group(2))
            out.append((caption, text, BUTTONS.get(int(m.group(3), 16) & 15,
                                                   "OK")))
    else:
        shown = re.compile(r"\[message box\] (.*?) \(([A-Za-z/]+)\) -> "
                           r"[A-Za-z ]+\n", re.S)
        for m in shown.finditer(data):
            caption, text = m.group(1).split(": ", 1)
            out.append((caption, text.replace("\n", "\r"), m.group(2)))
    for caption, text, buttons in out:
        print("%s: %s [%s]" % (caption, text.replace("\r", "\\r"), buttons))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "list":
        json.dump(files_of(sys.argv[2]), sys.stdout)
    elif len(sys.argv) == 5 and sys.argv[1] == "state":
        state(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "boxes":
        boxes(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
