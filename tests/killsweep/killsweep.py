#!/usr/bin/env python3
"""Kill sweep of real processes: the host build's setup killed at each of its
write-like system calls, then started again with the same command line.

    killsweep.py [--build DIR] (--sample K | --all | --point KIND/PHASE/N)
                 [--kinds win31,win98,nt] [--phases install,update,uninstall]
                 [--jobs N] [--work DIR] [--examples N] [--json FILE]
                 [--strict] [--keep]

For every platform kind (win31 = Windows 3.1x, win98 = Windows 95/98, nt =
Windows NT) and every phase (install on a clean machine; update = install of
a second setup file, whose payload bytes differ, over an installed machine;
full uninstall of an installed machine) the sweep

1. runs the phase once without a fault, once more under `strace -f`, which
   lists every write-like call of the setup and of each companion it starts
   (the kill points), and once again over its own end (what a rerun after a
   late kill does);
2. for each kill point, on a fresh `cp -a` of the machine, runs the phase
   with strace killing the process (SIGKILL) on entry to that one call, so
   the call itself never happens;
3. judges what the kill left, runs the same command line again without a
   fault, and judges the end.

--sample K   every K-th kill point of each kind and phase (CI)
--all        every kill point (the nightly run; see README.md for the time)
--point ID   one kill point, e.g. win98/update/37 (the number the table's
             examples give); keeps the machines and prints where they are
             (delete the work folder afterwards)
--keep       keep the work folder of a sweep too
--strict     exit 1 when any kill point breaks an invariant: the default;
             KLD_KILLSWEEP_STRICT=0 only prints the table (the exit code is
             then 0 unless the harness itself failed, 2)

The invariants, after every kill: each INI and INF file is the old or the
new one byte for byte (or one whole version the fault-free run writes on the
way), WindowsDir\\setupkld.exe is the old or the new one byte for byte, every
driver file the machine held before is there under its own name with its
old or new bytes; after the run again: no temp.kld anywhere, the run ends
with the last message the fault-free run ends with, and the machine is the
one the fault-free run leaves (or leaves when run twice).

How a kill lands on one call: strace counts `when=N` per system call and per
traced process, and with -P per path (a descriptor's path, or a path
argument as the program passed it, unresolved; README.md has the rules). So
a kill point is (process, system call, path, N): the setup alone is traced
(no -f) with -P on the one of the call's paths whose count does not depend
on the host backend's caches, or, for a call of the companion, the setup
runs untraced and its preloaded helper (sweep_shim.cpp) starts that one
companion under strace.
Each planned call is hit exactly once; the kill run's own trace shows the
call that was hit, and the sweep checks it is the planned one.

No run waits on the clock: the preloaded helper makes every sleep of the
setup return once the programs it started have ended, so the companion has
always answered (or died) before the setup looks.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MACHINE_SH = os.path.join(ROOT, "tests", "wine", "scenarios", "machine.sh")

KINDS = {
    "win31": {"title": "3.1x", "version": "3.10", "nt": False},
    "win98": {"title": "95/98", "version": "4.10", "nt": False},
    "nt": {"title": "NT", "version": "5.1", "nt": True},
}
PHASES = {
    "install": {"start": "clean", "folder": "SETUP", "words": ["nointro"]},
    "update": {"start": "installed", "folder": "UPDATE", "words": ["nointro"]},
    "uninstall": {"start": "installed", "folder": "windows",
                  "words": ["uninstall", "nointro"]},
}

# The calls that change the machine: file contents (write family), names
# (create, rename, unlink, mkdir, rmdir, link), sizes, modes and stamps, and
# fsync, the point at which a writer holds its data for durable. openat and
# open count only with O_CREAT or O_TRUNC; writes only to files in the
# machine (not the message boxes on standard error).
WRITE_LIKE = [
    "write", "pwrite64", "writev", "pwritev", "pwritev2", "open", "openat",
    "creat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir",
    "mkdir", "mkdirat", "link", "linkat", "symlink", "symlinkat", "truncate",
    "ftruncate", "fallocate", "fsync", "fdatasync", "chmod", "fchmod",
    "fchmodat", "utimensat", "copy_file_range", "sendfile",
]
# Traced besides, to follow processes, their working directories, and to
# rebuild the whole versions a fault-free run writes.
HELPERS = ["close", "lseek", "clone", "clone3", "fork", "vfork", "execve",
           "chdir", "fchdir"]

# Where each call names paths (argument positions) and file descriptors, and
# for each path argument the descriptor argument it is relative to (the
# *at calls); a relative path of the others is relative to the working
# directory. The target of a symbolic link is text, no path of the machine.
PATH_ARGS = {
    "open": [0], "creat": [0], "openat": [1], "rename": [0, 1],
    "renameat": [1, 3], "renameat2": [1, 3], "unlink": [0], "unlinkat": [1],
    "rmdir": [0], "mkdir": [0], "mkdirat": [1], "link": [0, 1],
    "linkat": [1, 3], "symlink": [1], "symlinkat": [2],
    "truncate": [0], "chmod": [0], "fchmodat": [1], "utimensat": [1],
    "chdir": [0],
}
DIRFD_OF = {
    "openat": {1: 0}, "unlinkat": {1: 0}, "mkdirat": {1: 0}, "fchmodat": {1: 0},
    "utimensat": {1: 0}, "renameat": {1: 0, 3: 2}, "renameat2": {1: 0, 3: 2},
    "linkat": {1: 0, 3: 2}, "symlinkat": {2: 1},
}
FD_ARGS = {
    "write": [0], "pwrite64": [0], "writev": [0], "pwritev": [0],
    "pwritev2": [0], "ftruncate": [0], "fallocate": [0], "fsync": [0],
    "fdatasync": [0], "fchmod": [0], "openat": [0], "unlinkat": [0],
    "mkdirat": [0], "fchmodat": [0], "utimensat": [0], "renameat": [0, 2],
    "renameat2": [0, 2], "linkat": [0, 2], "symlinkat": [1],
    "copy_file_range": [0, 2], "sendfile": [0, 1], "fchdir": [0],
}
# What strace 6.1 compares with a -P path (checked on this machine, see
# README.md): the path of each descriptor argument above (AT_FDCWD is none),
# and each path argument byte for byte as the program passed it, a relative
# one unresolved; of a rename the source only.
P_MATCHES_FIRST_ONLY = ("rename",)

RUN_TIMEOUT = 300  # a watchdog for hangs only; no outcome depends on it
ANSWERS = ",".join(["ok"] * 8)
SECOND_RELEASE = b"\r\nSECOND RELEASE OF THIS SAMPLE FILE\r\n"


class HarnessError(Exception):
    pass


# --- strace output ---------------------------------------------------------

HEX = re.compile(rb"\\x([0-9a-f]{2})")


def unhex(text):
    return bytes(int(m, 16) for m in HEX.findall(text.encode("latin-1")))


def split_args(text):
    args, depth, quoted, start = [], 0, False, 0
    i = 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "[{(":
            depth += 1
        elif c in "]})":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    tail = text[start:].strip()
    if tail:
        args.append(tail)
    return args


FD_ARG = re.compile(r"^(-?\d+|AT_FDCWD)<((?:\\x[0-9a-f]{2})*)>")
STRING_ARG = re.compile(r'^"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?$')


def join_path(base, name):
    """name resolved against the folder base, lexically (the machine has no
    links in the paths the setup walks)."""
    if name.startswith(b"/") or base is None:
        return os.path.normpath(name) if name.startswith(b"/") else None
    return os.path.normpath(base + b"/" + name)


class Call:
    """One system call of a trace, from strace -y -xx output."""

    def __init__(self, pid, name, args, ret, seq):
        self.pid, self.name, self.args, self.ret, self.seq = pid, name, args, ret, seq
        self.fds = {}   # descriptor arguments: index -> the path strace -y shows
        self.cwd = None  # the working directory, where an AT_FDCWD shows it
        for i in FD_ARGS.get(name, []) + list(DIRFD_OF.get(name, {}).values()):
            if i < len(args):
                m = FD_ARG.match(args[i])
                if m and m.group(1) == "AT_FDCWD":
                    self.cwd = unhex(m.group(2))
                elif m and i in FD_ARGS.get(name, []):
                    self.fds[i] = unhex(m.group(2))
        self.paths = {}  # path arguments as the program passed them
        for i in PATH_ARGS.get(name, []):
            if i < len(args):
                m = STRING_ARG.match(args[i])
                if m:
                    self.paths[i] = unhex(m.group(1))

    def resolved(self, cwd):
        """index -> absolute path of each path argument: a relative one
        against its descriptor's folder, or the working directory (AT_FDCWD
        shows it; cwd is the process's, for the calls without a descriptor)."""
        out = {}
        for i, p in self.paths.items():
            at = DIRFD_OF.get(self.name, {}).get(i)
            if at is None:
                base = cwd
            elif at in self.fds:
                base = self.fds[at]
            else:
                base = self.cwd if self.cwd is not None else cwd
            r = join_path(base, p)
            if r is not None:
                out[i] = r
        return out

    def names(self, cwd):
        """Every file the call names, resolved: its descriptors' paths and
        its path arguments made absolute."""
        return list(self.fds.values()) + list(self.resolved(cwd).values())

    def strace_names(self):
        """What strace -P compares with its paths for this call: the
        descriptors' paths and the path arguments as given (of a rename, the
        source only)."""
        paths = self.paths
        if self.name in P_MATCHES_FIRST_ONLY:
            paths = {i: p for i, p in paths.items() if i == 0}
        return set(self.fds.values()) | set(paths.values())

    def data(self):
        if self.name in ("write", "pwrite64") and len(self.args) > 1:
            m = STRING_ARG.match(self.args[1])
            return unhex(m.group(1)) if m else b""
        if self.name in ("writev", "pwritev", "pwritev2") and len(self.args) > 1:
            return b"".join(unhex(s) for s in re.findall(
                r'iov_base="((?:\\x[0-9a-f]{2})*)"', self.args[1]))
        return b""

    def flags(self):
        if self.name == "openat" and len(self.args) > 2:
            return self.args[2]
        if self.name == "open" and len(self.args) > 1:
            return self.args[1]
        return ""

    def ret_fd(self):
        m = FD_ARG.match(self.ret or "")
        return (int(m.group(1)), unhex(m.group(2))) if m and m.group(1) != "AT_FDCWD" else None

    def ret_int(self):
        m = re.match(r"^(-?\d+)", self.ret or "")
        return int(m.group(1)) if m else None


LINE = re.compile(r"^(\d+) +(.*)$")
RETURN = re.compile(r"\) +=(?: |$)")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")


def parse_trace(path, with_pid):
    """Calls of a strace output file in the order they were entered."""
    calls, pending, seq = [], {}, 0
    with open(path, "r", encoding="latin-1") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            pid = 0
            if with_pid:
                m = LINE.match(raw)
                if not m:
                    continue
                pid, raw = int(m.group(1)), m.group(2)
            if raw.startswith("+++") or raw.startswith("---"):
                continue
            m = RESUMED.match(raw)
            if m:
                if pid not in pending:
                    continue
                call_seq, head = pending.pop(pid)
                raw = head + m.group(2)
                this_seq = call_seq
            else:
                if raw.endswith("<unfinished ...>"):
                    pending[pid] = (seq, raw[: -len("<unfinished ...>")].rstrip())
                    seq += 1
                    continue
                this_seq = seq
                seq += 1
            m = re.match(r"^(\w+)\((.*)$", raw)
            if not m:
                continue
            name, rest = m.group(1), m.group(2)
            ends = list(RETURN.finditer(rest))
            if ends:
                args_text, ret = rest[:ends[-1].start()], rest[ends[-1].end():]
            elif rest.endswith(")"):
                args_text, ret = rest[:-1], None
            else:
                args_text, ret = rest, None
            calls.append(Call(pid, name, split_args(args_text), ret, this_seq))
    # A call split by another process's line keeps the place it started at.
    for pid, (call_seq, head) in pending.items():
        m = re.match(r"^(\w+)\((.*)$", head)
        if m:
            calls.append(Call(pid, m.group(1), split_args(m.group(2)), None, call_seq))
    calls.sort(key=lambda c: c.seq)
    return calls


def killed_calls(path):
    """The calls the processes of a kill run were killed on: one for a sound
    kill run."""
    try:
        text = open(path, "r", encoding="latin-1").read()
    except OSError:
        return []
    with_pid = re.match(r"^\d+ ", text) is not None
    pids = [int(p or 0) for p in re.findall(r"^(?:(\d+) +)?\+\+\+ killed by SIGKILL", text, re.M)]
    calls = parse_trace(path, with_pid=with_pid)
    last = {}
    for c in calls:
        last[c.pid] = c
    return [last[p] for p in pids if p in last]


# --- machines --------------------------------------------------------------


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kw)


def lay_out(root, kind):
    drive = os.path.join(root, "drive_c")
    os.makedirs(os.path.join(drive, "windows"), exist_ok=True)
    run(["bash", "-c", '. "$1"; lay_out "$2" ""', "lay_out", MACHINE_SH, drive])
    if KINDS[kind]["nt"]:
        with open(os.path.join(drive, "windows", "system32", "NTDLL.DLL"), "wb") as f:
            f.write(b"MZ stand-in for the NT system library\r\n")


def copy_machine(src, dst):
    run(["cp", "-a", src, dst])


def snapshot(root):
    """relative path (lower case) -> (display path, size, digest)."""
    files = {}
    for base, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(base, name)
            if os.path.islink(full) or not os.path.isfile(full):
                continue
            rel = os.path.relpath(full, root)
            # The machine lock's file in the prefix: no file of the machine.
            if rel == ".kld-machine.lock":
                continue
            with open(full, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            files[rel.lower()] = (rel, os.path.getsize(full), digest)
    return files


def file_bytes(root, rel):
    try:
        with open(os.path.join(root, rel), "rb") as f:
            return f.read()
    except OSError:
        return None


# --- what a file is --------------------------------------------------------

LOG = "drive_c/windows/setupkld.log"
SETUP_FILE = "drive_c/windows/setupkld.exe"
STAGING = ("drive_c/windows/temp/",)


def is_staging(key):
    return key.startswith(STAGING) or "/inuse/" in key


def is_atomic_temp(key):
    """The work copies of the writers that replace a file whole: the INI
    engine's ".NAME.kld-new", and NAME with its last letter made "$" (or
    "~") of the line lists and the companion's registry store."""
    name = os.path.basename(key)
    return (name.startswith(".") and name.endswith(".kld-new")) or name.endswith(("$", "~"))


def is_ini(key):
    return key.endswith((".ini", ".inf")) and not is_atomic_temp(key) and not is_staging(key)


def is_work_file(key):
    return os.path.basename(key) == "temp.kld"


# --- the sweep -------------------------------------------------------------


class Sweep:
    def __init__(self, opts):
        self.opts = opts
        self.build = os.path.abspath(opts.build)
        self.work = os.path.realpath(opts.work)
        self.strace = shutil.which("strace")
        self.shim = os.path.join(self.build, "killsweep", "libkldsweepshim.so")
        self.lock = threading.Lock()
        self.payload_names = set()

    # Environment of a run on machine `root`.
    def env(self, root, kind, preload=True):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KLD_", "WINE", "LD_PRELOAD"))}
        env.update({
            "WINEPREFIX": root, "KLD_WINDOWS_DIR": "C:\\windows",
            "KLD_WINDOWS_VERSION": KINDS[kind]["version"], "KLD_ANSWERS": ANSWERS,
            "KLD_WINE": "false", "KLD_SWEEP_MACHINE": root,
            "KLD_SWEEP_STRACE": self.strace, "LANG": "C", "LC_ALL": "C", "TZ": "UTC",
        })
        if preload:
            env["LD_PRELOAD"] = self.shim
        return env

    def command(self, root, phase):
        p = PHASES[phase]
        folder = os.path.join(root, "drive_c", p["folder"])
        program = os.path.join(folder, "setupkld.exe")
        if os.path.isfile(program):
            os.chmod(program, os.stat(program).st_mode | 0o111)
        return folder, ["./setupkld.exe"] + p["words"]

    def run_phase(self, root, kind, phase, strace_args=None, wrap=None):
        """Runs the phase; returns (status, last box or None, stderr)."""
        folder, argv = self.command(root, phase)
        env = self.env(root, kind, preload=strace_args is None)
        if strace_args is not None:
            argv = [self.strace] + strace_args + ["-E", "LD_PRELOAD=" + self.shim, "--"] + argv
        if wrap is not None:
            env["KLD_SWEEP_WRAP"] = str(wrap[0])
            env["KLD_SWEEP_WRAP_ARGS"] = "\n".join(wrap[1])
        if not os.path.isdir(folder):
            return "no folder", None, ""
        try:
            r = subprocess.run(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            return "hang", None, ""
        except OSError as e:
            return "cannot start: %s" % e.strerror, None, ""
        err = r.stderr.decode("utf-8", "replace")
        boxes = [l for l in err.splitlines() if l.startswith("[message box]")]
        status = "killed" if r.returncode in (-9, 137) else r.returncode
        return status, (boxes[-1] if boxes else None), err

    # --- preparation

    def prepare(self):
        if not self.strace:
            raise HarnessError("no strace on PATH (scripts/install-deps installs it)")
        for f in ["Inst7316.exe", "companion/KLDREG32.EXE", "kldarc",
                  "tools/samplepkg/make-sample-package", "killsweep/libkldsweepshim.so"]:
            if not os.path.isfile(os.path.join(self.build, f)):
                raise HarnessError("no %s in %s (build the host build first)" % (f, self.build))
        w = os.path.join(self.work, "files")
        os.makedirs(w, exist_ok=True)
        # Debug information only stretches the copy loops; the code is the same.
        image = os.path.join(w, "Inst7316.exe")
        companion = os.path.join(w, "KLDREG32.EXE")
        for src, dst in [("Inst7316.exe", image), ("companion/KLDREG32.EXE", companion)]:
            src = os.path.join(self.build, src)
            if shutil.which("strip"):
                run(["strip", "-o", dst, src])
            else:
                shutil.copy2(src, dst)
        run([os.path.join(self.build, "tools/samplepkg/make-sample-package"),
             os.path.join(w, "pkgA"), companion])
        shutil.copytree(os.path.join(w, "pkgA"), os.path.join(w, "pkgB"))
        data_b = os.path.join(w, "pkgB", "data")
        for name in os.listdir(data_b):
            self.payload_names.add(name.upper())
            # Appended bytes: an ELF companion ignores them, a sample file
            # just grows, and every installed file tells which release it is.
            with open(os.path.join(data_b, name), "ab") as f:
                f.write(SECOND_RELEASE)
        for pkg in "AB":
            run([os.path.join(self.build, "kldarc"), "build", "--image", image,
                 "--data", os.path.join(w, "pkg" + pkg, "data"),
                 "-o", os.path.join(w, "setup%s.exe" % pkg)])

    def templates(self, kind):
        """The clean and the installed machine of a kind."""
        base = os.path.join(self.work, kind)
        os.makedirs(base, exist_ok=True)
        clean = os.path.join(base, "clean")
        lay_out(clean, kind)
        for folder, pkg in [("SETUP", "A"), ("UPDATE", "B")]:
            d = os.path.join(clean, "drive_c", folder)
            os.makedirs(d, exist_ok=True)
            shutil.copy2(os.path.join(self.work, "files", "setup%s.exe" % pkg),
                         os.path.join(d, "setupkld.exe"))
        installed = os.path.join(base, "installed")
        copy_machine(clean, installed)
        status, box, err = self.run_phase(installed, kind, "install")
        if status != 0 or not box or "succesfully installed" not in box:
            raise HarnessError("%s: the fault-free install does not succeed: %s %s\n%s"
                               % (kind, status, box, err))
        return {"clean": clean, "installed": installed}

    # --- the fault-free runs and the plan

    def baseline(self, kind, phase, start):
        base = os.path.join(self.work, kind, phase)
        os.makedirs(base, exist_ok=True)
        plain = os.path.join(base, "plain")
        copy_machine(start, plain)
        status, box, err = self.run_phase(plain, kind, phase)
        if status != 0:
            raise HarnessError("%s %s: the fault-free run ends with %s\n%s"
                               % (kind, phase, status, err))
        counted = os.path.join(base, "counted")
        copy_machine(start, counted)
        trace = os.path.join(base, "count.trace")
        names = ",".join("?" + n for n in WRITE_LIKE + HELPERS)
        status2, box2, err2 = self.run_phase(
            counted, kind, phase,
            strace_args=["-f", "-qq", "-y", "-xx", "-s", "4194304",
                         "-e", "signal=none", "-e", "trace=" + names, "-o", trace])
        if status2 != 0 or box2 != box:
            raise HarnessError("%s %s: the traced run ends otherwise than the plain one: "
                               "%s %s / %s %s\n%s" % (kind, phase, status, box, status2, box2, err2))
        old, new, counted_end = snapshot(start), snapshot(plain), snapshot(counted)
        differ = [k for k in set(new) | set(counted_end)
                  if k != LOG and new.get(k, (0, 0, 0))[2] != counted_end.get(k, (0, 0, 0))[2]]
        if differ:
            raise HarnessError("%s %s: the traced run leaves another machine than the plain "
                               "one: %s" % (kind, phase, ", ".join(sorted(differ)[:5])))
        # The same command line once more on the finished machine: a rerun
        # after a late kill does what this run does (an install over an
        # install moves the companion's answer key to the end of WIN.INI).
        twice = os.path.join(base, "twice")
        copy_machine(plain, twice)
        status3, box3, err3 = self.run_phase(twice, kind, phase)
        if status3 != 0:
            raise HarnessError("%s %s: the fault-free run ends with %s when repeated\n%s"
                               % (kind, phase, status3, err3))
        calls = parse_trace(trace, with_pid=True)
        plan, versions, counts = self.plan(calls, counted, self.command(counted, phase)[0], start)
        return {"start": start, "plain": plain, "twice": twice, "old": old, "new": new,
                "again": snapshot(twice), "box": box, "plan": plan, "versions": versions,
                "counts": counts}

    def plan(self, calls, root, folder, start_root):
        rootb = os.fsencode(root)
        inside = rootb + b"/"

        def resolve_in(machine, path):
            """What realpath makes of path (in the traced machine) at the
            start of the run, on the machine it started from: the path, in
            the traced machine's terms, or None where there is no such file."""
            if not path.startswith(inside):
                return os.path.realpath(path) if os.path.exists(path) else None
            there = os.fsencode(machine) + path[len(rootb):]
            if not os.path.exists(there):
                return None
            real = os.path.realpath(there)
            mb = os.fsencode(os.path.realpath(machine))
            return rootb + real[len(mb):] if real.startswith(mb + b"/") else real
        main = calls[0].pid if calls else 0
        parent, main_children, exec_seen = {}, [], {}
        for c in calls:
            if c.name in ("clone", "clone3", "fork", "vfork"):
                child = c.ret_int()
                if child and child > 0:
                    parent[child] = c.pid
                    if c.pid == main:
                        main_children.append(child)
            if c.name == "execve" and c.pid != main and c.ret_int() == 0:
                exec_seen.setdefault(c.pid, c.seq)

        def role(pid):
            if pid == main:
                return ("main", 0)
            p = pid
            while p in parent and parent[p] != main:
                p = parent[p]
            start = main_children.index(p) + 1 if p in main_children else 0
            return ("companion", start)

        plan, counts = [], {"main": 0, "companion": 0}
        fds, last_version, versions = {}, {}, {}
        # Working directories: each process's now, and the one its traced
        # program started in (where strace, started there too, resolves a
        # relative -P path).
        cwd, start_cwd = {main: os.fsencode(folder)}, {}
        # The earlier calls of each process and system call, as strace -P
        # sees them: (what it compares, is a creating or writing call).
        seen = {}

        def rel(b):
            return os.fsdecode(b[len(inside):]).lower()

        def record(path, data):
            versions.setdefault(rel(path), set()).add(hashlib.sha1(data).hexdigest())

        for c in calls:
            if c.name in ("clone", "clone3", "fork", "vfork") and (c.ret_int() or 0) > 0:
                cwd[c.ret_int()] = cwd.get(c.pid)
            if c.cwd is not None:
                cwd[c.pid] = c.cwd
            here = cwd.get(c.pid)
            if c.name == "chdir" and c.ret_int() == 0 and 0 in c.paths:
                cwd[c.pid] = join_path(here, c.paths[0])
            elif c.name == "fchdir" and c.ret_int() == 0 and 0 in c.fds:
                cwd[c.pid] = c.fds[0]
            if c.pid == main or (c.pid in exec_seen and c.seq >= exec_seen[c.pid]):
                start_cwd.setdefault(c.pid, here if c.pid != main else os.fsencode(folder))

            # Whole versions of files written from their start, at each close
            # and under the name they are renamed to.
            if c.name in ("openat", "open", "creat"):
                got = c.ret_fd()
                fl = c.flags()
                if got and (c.name == "creat" or "O_TRUNC" in fl or "O_EXCL" in fl):
                    fds[(c.pid, got[0])] = [got[1], bytearray()]
                elif got:
                    fds.pop((c.pid, got[0]), None)
            elif c.name in ("write", "writev") and c.fds.get(0) is not None:
                fd = int(FD_ARG.match(c.args[0]).group(1))
                if (c.pid, fd) in fds:
                    fds[(c.pid, fd)][1] += c.data()
            elif c.name in ("lseek", "pwrite64", "ftruncate"):
                m = FD_ARG.match(c.args[0]) if c.args else None
                key = (c.pid, int(m.group(1))) if m else None
                version = fds.get(key)
                # The host backend writes at the position its handle keeps:
                # a write where the bytes so far end goes on with them.
                if c.name == "pwrite64" and version is not None and \
                        len(c.args) > 3 and c.args[3] == str(len(version[1])):
                    version[1] += c.data()
                elif key:
                    fds.pop(key, None)
            elif c.name == "close" and c.args:
                m = FD_ARG.match(c.args[0])
                if m and (c.pid, int(m.group(1))) in fds:
                    path, buf = fds.pop((c.pid, int(m.group(1))))
                    if path.startswith(inside):
                        last_version[rel(path)] = bytes(buf)
                        record(path, buf)
            elif c.name in ("rename", "renameat", "renameat2") and c.ret_int() == 0:
                where = c.resolved(here)
                src, dst = (where.get(0), where.get(1)) if c.name == "rename" else \
                    (where.get(1), where.get(3))
                if src and dst and src.startswith(inside) and dst.startswith(inside):
                    s_data = last_version.pop(rel(src), None)
                    d_data = last_version.pop(rel(dst), None)
                    if s_data is not None:
                        last_version[rel(dst)] = s_data
                        record(dst, s_data)
                    if "RENAME_EXCHANGE" in " ".join(c.args[4:]) and d_data is not None:
                        last_version[rel(src)] = d_data
                        record(src, d_data)

            if c.name not in WRITE_LIKE:
                continue
            r = role(c.pid)
            if r[0] == "companion" and (c.pid not in exec_seen or c.seq < exec_seen[c.pid]):
                continue  # before the companion's exec: the setup's own child
            writing = c.name not in ("open", "openat") or bool(
                re.search(r"O_CREAT|O_TRUNC", c.flags()))
            earlier = seen.setdefault((c.pid, c.name), [])
            earlier.append((c.strace_names(), writing))

            # The kill points.
            if not writing:
                continue
            if not any(n.startswith(inside) for n in c.names(here)):
                continue
            target = self.choose_target(
                c, earlier, start_cwd.get(c.pid), rootb,
                (lambda p: resolve_in(start_root, p)) if c.pid == main else (lambda p: False))
            if target is None:
                raise HarnessError("no -P path counts this call: %s" % describe(c, inside))
            plan.append({"role": r[0], "start": r[1], "syscall": c.name,
                         "target": target[0], "when": target[1], "seq": c.seq,
                         "text": describe(c, inside)})
            counts[r[0]] += 1
        for p in plan:
            if p["when"] > 65535:
                raise HarnessError("a kill point beyond strace's count limit: %s" % p["text"])
        return plan, versions, counts

    @staticmethod
    def choose_target(c, earlier, start, rootb, resolve_at_start):
        """The -P path for a kill at call c and its count N, where `earlier`
        holds every call of that process and system call up to c. Each path
        strace compares is a candidate; the one taken has the count that
        cannot move: the fewest calls counted that neither create nor write
        (the host backend opens a folder to list it, and reads a file again,
        as often as its caches decide, which depends on the clock). A
        relative name also counts the calls naming the file it resolves to
        in the folder strace starts in, when that exists then:
        resolve_at_start(path) gives that file's path, None where there is
        none, or False where that is not known (then the name is taken only
        when no call names that file).
        Returned as ("/PATH-IN-MACHINE", N) or ("NAME-AS-GIVEN", N)."""
        inside = rootb + b"/"
        best = None
        # Path arguments as given first: they count one name, not a folder.
        literal = [p for i, p in sorted(c.paths.items())
                   if c.name not in P_MATCHES_FIRST_ONLY or i == 0]
        for order, cand in enumerate(literal + sorted(set(c.fds.values()) - set(literal))):
            alias = None
            if cand.startswith(b"/"):
                if not cand.startswith(inside):
                    continue
            else:
                alias = join_path(start, cand)
                if alias is None:
                    continue  # where strace resolves it is not known
            if alias and any(alias in names for names, _ in earlier):
                alias = resolve_at_start(alias)
                if alias is False:
                    continue
            count, loose = 0, 0
            for names, writing in earlier:
                if cand in names or (alias and alias in names):
                    count += 1
                    loose += 0 if writing else 1
            if count == 0:
                continue
            key = (loose, order)
            if best is None or key < best[0]:
                shown = cand[len(rootb):] if cand.startswith(inside) else cand
                best = (key, (os.fsdecode(shown), count))
        return best[1] if best else None

    # --- one kill point

    def kill_point(self, kind, phase, base, index, keep=False):
        point = base["plan"][index - 1]
        pid = "%s/%s/%d" % (kind, phase, index)
        where = os.path.join(self.work, kind, phase, "k%d" % index)
        shutil.rmtree(where, ignore_errors=True)
        copy_machine(base["start"], where)
        root = where
        # A path in the machine, or a name as the program passes it.
        target = root + point["target"] if point["target"].startswith("/") else point["target"]
        out = where + ".strace"
        # Without -f: strace counts per process, so the companions the setup
        # starts stay untraced and cannot be hit instead. (--seccomp-bpf,
        # which would be faster, needs -f and drops signal injection.)
        inject = ["--quiet=attach,personality,exit,path-resolution", "-y", "-xx",
                  "-s", "64", "-o", out, "-P", target, "-e", "trace=" + point["syscall"],
                  "-e", "inject=%s:signal=SIGKILL:when=%d" % (point["syscall"], point["when"])]
        if point["role"] == "main":
            status, box, err = self.run_phase(root, kind, phase, strace_args=inject)
        else:
            status, box, err = self.run_phase(root, kind, phase,
                                              wrap=(point["start"], inject))
        result = {"id": pid, "point": point, "classes": [], "details": {}, "root": root}
        hits = killed_calls(out)
        hit = hits[0] if len(hits) == 1 else None
        if len(hits) > 1:
            key = "harness: more than one process was killed"
            result["classes"].append(key)
            result["details"][key] = [describe(h, os.fsencode(root) + b"/") for h in hits]
            return self.finish(result, where, out, keep)
        if hit is None:
            result["classes"].append("harness: the kill point was not reached")
            result["details"]["harness: the kill point was not reached"] = [
                "run ended with %s" % status]
            return self.finish(result, where, out, keep)
        if describe(hit, os.fsencode(root) + b"/") != point["text"]:
            key = "harness: another call was hit"
            result["classes"].append(key)
            result["details"][key] = [describe(hit, os.fsencode(root) + b"/")]
            return self.finish(result, where, out, keep)
        if point["role"] == "main" and status != "killed":
            key = "harness: the setup was not killed"
            result["classes"].append(key)
            result["details"][key] = [str(status)]
            return self.finish(result, where, out, keep)

        left = snapshot(root)
        if point["role"] == "companion":
            # The setup outlives its companion: how it reported the loss.
            self.add(result, "info: the setup goes on and ends with " + box_name(box), "")
        self.judge_kill(base, root, left, result)
        if keep:
            copy_machine(root, where + "-killed")
        status, box, err = self.run_phase(root, kind, phase)
        again = snapshot(root)
        self.judge_rerun(base, status, box, again, result)
        if not [c for c in result["classes"] if not c.startswith("info:")]:
            if same_state(left, base["old"]):
                result["classes"].append("clean: old state")
            elif same_state(left, base["new"]):
                result["classes"].append("clean: new state")
            else:
                result["classes"].append("rerun mended")
        return self.finish(result, where, out, keep)

    def finish(self, result, where, out, keep):
        if keep:
            result["machine"] = where
        else:
            shutil.rmtree(where, ignore_errors=True)
            try:
                os.unlink(out)
            except OSError:
                pass
        return result

    def add(self, result, key, detail):
        if key not in result["classes"]:
            result["classes"].append(key)
            result["details"][key] = [detail] if detail else []
        elif detail:
            result["details"][key].append(detail)

    def is_cut(self, root, now, base, o, n, key):
        """True when the file is empty or a strict start of a whole one."""
        data = file_bytes(root, now[0])
        if data is None:
            return False
        if not data:
            return True
        wholes = [file_bytes(base["start"], o[0]) if o else None,
                  file_bytes(base["plain"], n[0]) if n else None]
        return any(w is not None and len(w) > len(data) and w.startswith(data) for w in wholes)

    def judge_kill(self, base, root, left, result):
        old, new, versions = base["old"], base["new"], base["versions"]
        for key in sorted(set(old) | set(new) | set(left)):
            if key == LOG or is_staging(key) or is_work_file(key):
                continue
            if is_atomic_temp(key):
                if key in left:
                    self.add(result, "info: work copy left by the kill", left[key][0])
                continue
            now = left.get(key)
            o, n = old.get(key), new.get(key)
            digest = now[2] if now else None
            if digest in ((o or (0, 0, None))[2], (n or (0, 0, None))[2]):
                continue
            name = (now or o or n)[0]
            if key == SETUP_FILE:
                if now is None:
                    self.add(result, "setupkld.exe missing", name)
                    continue
                data = file_bytes(root, now[0])
                olds = [file_bytes(base["start"], x[0]) for x in (o,) if x]
                news = [file_bytes(base["plain"], x[0]) for x in (n,) if x]
                if any(b.startswith(data) for b in olds + news if b is not None):
                    self.add(result, "setupkld.exe truncated",
                             "%d of %s bytes" % (now[1], "/".join(str(x[1]) for x in (o, n) if x)))
                else:
                    self.add(result, "setupkld.exe other bytes", "%d bytes" % now[1])
            elif os.path.basename(key).upper() in self.payload_names:
                if now is None:
                    parked = [k for k in left if is_work_file(k)
                              and left[k][2] in ((o or (0, 0, None))[2], (n or (0, 0, None))[2])]
                    if parked:
                        self.add(result, "driver missing, its bytes left as temp.kld",
                                 "%s as %s" % (name, left[parked[0]][0]))
                    else:
                        self.add(result, "driver missing", name)
                elif digest in versions.get(key, ()):
                    continue
                else:
                    self.add(result, "driver cut", "%s: %d bytes, old %s, new %s" % (
                        name, now[1], o[1] if o else "-", n[1] if n else "-"))
            elif is_ini(key):
                if now is None:
                    self.add(result, "INI missing: " + name, name)
                elif digest in versions.get(key, ()):
                    continue  # one whole version the fault-free run writes too
                else:
                    self.add(result, "INI cut: " + name,
                             "%s: %d bytes, old %s, new %s" % (
                                 name, now[1], o[1] if o else "-", n[1] if n else "-"))
            else:
                # Files the invariants do not name (the companion's registry
                # store, for one): only a cut one is a fault here; the rerun
                # check covers the rest.
                if digest in versions.get(key, ()):
                    continue
                if now is None:
                    self.add(result, "info: other file gone: " + name, name)
                elif self.is_cut(root, now, base, o, n, key):
                    self.add(result, "other file cut: " + name, "%s: %d bytes" % (name, now[1]))
                else:
                    self.add(result, "info: other file changed: " + name, name)
        work = [left[k][0] for k in left if is_work_file(k)]
        if work:
            self.add(result, "info: temp.kld left by the kill", ", ".join(work))

    def judge_rerun(self, base, status, box, again, result):
        if status == "hang":
            self.add(result, "rerun hangs", "")
        elif status != 0:
            self.add(result, "rerun ends with status %s" % status, "")
        if box != base["box"]:
            self.add(result, "rerun ends with " + box_name(box),
                     "the fault-free run ends with " + box_name(base["box"]))
        work = [again[k][0] for k in again if is_work_file(k)]
        if work:
            self.add(result, "temp.kld left after the rerun", ", ".join(work))
        new = base["new"]
        differ = differing(new, again)
        if differ and not differing(base["again"], again):
            differ = []  # as the fault-free run leaves it when run twice
        for k in list(differ):
            if is_ini(k) and k in new and k in again and same_lines(
                    file_bytes(base["plain"], new[k][0]), file_bytes(result["root"], again[k][0])):
                self.add(result, "info: rerun leaves the lines of %s in another order"
                         % new[k][0], new[k][0])
                differ.remove(k)
        if differ:
            for k in differ:
                self.add(result, "rerun leaves another machine than a fault-free run",
                         (again.get(k) or new.get(k))[0] + (
                             " (missing)" if k not in again else " (extra)" if k not in new
                             else " (other bytes)"))


def detail_text(items, width=160):
    if not items:
        return ""
    text = ", ".join(items)
    if len(items) > 3:
        text = "%d: %s" % (len(items), text)
    return text if len(text) <= width else text[: width - 3] + "..."


# The first words of the messages a run can end with, to name them by number.
MESSAGES = [
    (0, "succesfully installed"), (1, "Unable to edit the registry"),
    (2, "Driver files are in use"), (3, "Not enough space left"),
    (4, "General setup failure"), (5, "The setup file is corrupted!"),
]


def box_name(line):
    if not line:
        return "no message box"
    text = box_text(line)
    for number, words in MESSAGES:
        if words in text:
            return "message %d (%s)" % (number, text if len(text) <= 40 else text[:37] + "...")
    return '"%s"' % text


def box_text(line):
    # "[message box] CAPTION: TEXT (BUTTONS) -> ANSWER"
    text = line[len("[message box] "):]
    if ": " in text:
        text = text.split(": ", 1)[1]
    text = re.sub(r" \([A-Za-z/]+\) -> \w+$", "", text)
    return text if len(text) <= 70 else text[:67] + "..."


def describe(call, inside):
    def short(b):
        return os.fsdecode(b[len(inside):]) if b.startswith(inside) else os.fsdecode(b)
    parts = []
    for i in range(len(call.args)):
        if i in call.fds:
            parts.append("<%s>" % short(call.fds[i]))
        elif i in call.paths:
            parts.append('"%s"' % short(call.paths[i]))
        elif call.name in ("write", "pwrite64") and i == 1:
            d = call.data()
            parts.append(repr(d[:24])[1:] + ("..." if len(d) > 24 else ""))
        elif call.name in ("openat", "open") and call.args[i].startswith("O_"):
            parts.append(call.args[i])
    return "%s(%s)" % (call.name, ", ".join(parts))


def differing(a, b):
    return sorted(k for k in set(a) | set(b)
                  if k != LOG and not is_work_file(k)
                  and (a.get(k) or (0, 0, None))[2] != (b.get(k) or (0, 0, None))[2])


def same_lines(a, b):
    return a is not None and b is not None and sorted(a.split(b"\r\n")) == sorted(
        b.split(b"\r\n"))


def same_state(a, b):
    keys = (set(a) | set(b)) - {LOG}
    return all((a.get(k) or (0, 0, None))[2] == (b.get(k) or (0, 0, None))[2] for k in keys)


# --- report ----------------------------------------------------------------

SOUND = ("clean: old state", "clean: new state", "rerun mended")


def report(sweep, results, bases, opts):
    lines = []
    violating = 0
    examples = {}
    for (kind, phase), base in bases.items():
        rs = results.get((kind, phase), [])
        counts = {}
        for r in rs:
            for c in r["classes"]:
                counts[c] = counts.get(c, 0) + 1
                if c not in SOUND and not c.startswith("info:"):
                    examples.setdefault(c, []).append((r, kind, phase))
            if any(c not in SOUND and not c.startswith("info:") for c in r["classes"]):
                violating += 1
        plan = base["plan"]
        lines.append("%s %s: %d write-like calls (setup %d, companion %d), %d killed"
                     % (KINDS[kind]["title"], phase, len(plan), base["counts"]["main"],
                        base["counts"]["companion"], len(rs)))
        order = [c for c in SOUND if c in counts] + sorted(
            c for c in counts if c not in SOUND)
        for c in order:
            mark = "  " if c in SOUND or c.startswith("info:") else "! "
            lines.append("  %6d  %s%s" % (counts[c], mark, c))
    lines.append("")
    lines.append("kill points breaking an invariant: %d of %d" % (
        violating, sum(len(r) for r in results.values())))
    if examples:
        lines.append("")
        lines.append("first examples of each fault (kill point: the call killed on entry):")
        for c in sorted(examples):
            lines.append("! %s (%d kill points)" % (c, len(examples[c])))
            for r, kind, phase in examples[c][: opts.examples]:
                p = r["point"]
                who = "setup" if p["role"] == "main" else "companion start %d" % p["start"]
                lines.append("    %s  %s: %s" % (r["id"], who, p["text"]))
                detail = detail_text(r["details"].get(c))
                if detail:
                    lines.append("        %s" % detail)
                lines.append("        reproduce: %s --build %s --point %s" % (
                    os.path.relpath(os.path.abspath(__file__)), opts.build, r["id"]))
    return "\n".join(lines), violating


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--sample", type=int, metavar="K", help="every K-th kill point")
    mode.add_argument("--all", action="store_true", help="every kill point")
    mode.add_argument("--point", metavar="KIND/PHASE/N", help="one kill point, kept")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "host"))
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--phases", default=",".join(PHASES))
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--work", help="work folder (default: a new one in /dev/shm or TMPDIR)")
    ap.add_argument("--examples", type=int, default=3)
    ap.add_argument("--json", metavar="FILE", help="every kill point's outcome as JSON")
    ap.add_argument("--strict", action="store_true",
                    default=os.environ.get("KLD_KILLSWEEP_STRICT", "1") != "0")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    opts = ap.parse_args()

    kinds, phases = opts.kinds.split(","), opts.phases.split(",")
    single = None
    if opts.point:
        single = opts.point.split("/")
        if len(single) != 3 or single[0] not in KINDS or single[1] not in PHASES:
            ap.error("--point wants KIND/PHASE/N, e.g. win98/update/37")
        kinds, phases = [single[0]], [single[1]]
        opts.keep = True
    for k in kinds:
        if k not in KINDS:
            ap.error("unknown kind %s (%s)" % (k, ", ".join(KINDS)))
    for p in phases:
        if p not in PHASES:
            ap.error("unknown phase %s (%s)" % (p, ", ".join(PHASES)))
    if not opts.work:
        parent = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        opts.work = tempfile.mkdtemp(prefix="killsweep-", dir=parent)
    os.makedirs(opts.work, exist_ok=True)
    sweep = Sweep(opts)
    try:
        sweep.prepare()
        bases, jobs = {}, []
        for kind in kinds:
            t = sweep.templates(kind)
            for phase in phases:
                base = sweep.baseline(kind, phase, t[PHASES[phase]["start"]])
                bases[(kind, phase)] = base
                n = len(base["plan"])
                if single:
                    index = int(single[2])
                    if not 1 <= index <= n:
                        raise HarnessError("%s has kill points 1 to %d" % (opts.point, n))
                    picked = [index]
                else:
                    step = 1 if opts.all else max(1, opts.sample)
                    picked = list(range(1, n + 1, step))
                jobs += [(kind, phase, i) for i in picked]
        results = {}
        done = [0]

        def one(job):
            kind, phase, i = job
            r = sweep.kill_point(kind, phase, bases[(kind, phase)], i, keep=bool(single))
            with sweep.lock:
                results.setdefault((kind, phase), []).append(r)
                done[0] += 1
                if sys.stderr.isatty() and done[0] % 50 == 0:
                    sys.stderr.write("\r%d of %d kill points" % (done[0], len(jobs)))
            return r

        with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            list(pool.map(one, jobs))
        if sys.stderr.isatty():
            sys.stderr.write("\r")
        for rs in results.values():
            rs.sort(key=lambda r: int(r["id"].rsplit("/", 1)[1]))
        what = "one kill point" if single else "every kill point" if opts.all else \
            "every %d. kill point" % opts.sample
        print("Kill sweep of the host build (%s), %s:" % (opts.build, what))
        text, violating = report(sweep, results, bases, opts)
        print(text)
        if single:
            r = results[(single[0], single[1])][0]
            print("\nkill point %s: %s call of the %s" % (
                r["id"], r["point"]["text"], "setup" if r["point"]["role"] == "main"
                else "companion (start %d)" % r["point"]["start"]))
            for c in r["classes"]:
                d = detail_text(r["details"].get(c), 2000)
                print("  %s%s" % (c, (": " + d) if d else ""))
            print("machine as the kill left it: %s-killed" % r.get("machine", "?"))
            print("machine after the run again: %s" % r.get("machine", "?"))
        if opts.json:
            with open(opts.json, "w") as f:
                json.dump({"%s/%s" % k: v for k, v in results.items()}, f, indent=1)
        broken = [r for rs in results.values() for r in rs
                  if any(c.startswith("harness:") for c in r["classes"])]
        if broken:
            print("the harness failed on %d kill points" % len(broken))
            return 2
        return 1 if opts.strict and violating else 0
    except HarnessError as e:
        print("killsweep: %s" % e, file=sys.stderr)
        if single:
            opts.keep = False  # nothing ran worth a look
        return 2
    finally:
        if not opts.keep:
            shutil.rmtree(opts.work, ignore_errors=True)
        else:
            print("work folder: %s" % opts.work)


if __name__ == "__main__":
    sys.exit(main())
