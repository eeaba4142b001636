#!/usr/bin/env python3
"""Reads the fixed file information and first translation of PE files
without Windows: fixed_version.py WINDOWS-NAME=HOST-PATH ...  Prints the
lines that verquery.exe prints for the same files. The last column is the
version text: the fixed version, else the file's local time of day as
"h.mm" (normal and read-only files only; the caller's TZ is the system's). Follows the resource
tree to the first version resource, as the system's loader does for a
language-neutral request on an English system."""
import os
import struct
import sys
import time


def u16(d, o):
    return struct.unpack_from("<H", d, o)[0]


def u32(d, o):
    return struct.unpack_from("<I", d, o)[0]


def version_block(data):
    if data[:2] != b"MZ":
        return None
    pe = u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections = u16(data, pe + 6)
    optional = pe + 24
    magic = u16(data, optional)
    dirs = optional + (96 if magic == 0x10B else 112)
    rva = u32(data, dirs + 2 * 8)  # the resource directory
    if rva == 0:
        return None
    table = optional + u16(data, pe + 20)
    spans = []
    for i in range(sections):
        s = table + 40 * i
        vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
        spans.append((vaddr, max(vsize, rsize), raw))

    def offset(r):
        for vaddr, size, raw in spans:
            if vaddr <= r < vaddr + size:
                return r - vaddr + raw
        raise ValueError("rva outside the sections")

    root = offset(rva)

    def entries(directory):
        named, ids = u16(data, directory + 12), u16(data, directory + 14)
        for i in range(named + ids):
            e = directory + 16 + 8 * i
            yield u32(data, e), u32(data, e + 4)

    def first(directory, wanted=None):
        for ident, target in entries(directory):
            if wanted is None or ident == wanted:
                return target
        return None

    level = first(root, 16)  # RT_VERSION
    if level is None or not level & 0x80000000:
        return None
    level = first(root + (level & 0x7FFFFFFF))  # its first name
    if level is None or not level & 0x80000000:
        return None
    # The loader's order for a neutral request with English as the user's
    # language: neutral, US English, then the first there is.
    languages = dict(entries(root + (level & 0x7FFFFFFF)))
    level = next((languages[l] for l in (0, 0x409) if l in languages),
                 next(iter(languages.values()), None))
    if level is None or level & 0x80000000:
        return None
    entry = root + level
    start = offset(u32(data, entry))
    return data[start:start + u32(data, entry + 4)]


def children(block, at, end):
    """(key, value offset, value length, children start, end) of each child."""
    while at + 6 <= end:
        length, value_length = u16(block, at), u16(block, at + 2)
        if length == 0:
            break
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        yield key, value, value_length, at, at + length
        at = (at + length + 3) & ~3


def describe(data):
    block = version_block(data)
    if not block:
        return "-", "-"
    version, translation = "-", "-"
    for key, value, vlen, _, end in children(block, 0, len(block)):
        if key != "VS_VERSION_INFO":
            continue
        if vlen >= 52 and u32(block, value) == 0xFEEF04BD:
            ms, ls = u32(block, value + 8), u32(block, value + 12)
            version = "%u.%02u.%u.%u" % (ms >> 16, ms & 0xFFFF, ls >> 16,
                                         ls & 0xFFFF)
        inner = (value + vlen + 3) & ~3
        for k, _, _, at, e in children(block, inner, end):
            if k != "VarFileInfo":
                continue
            vstart = (at + 6 + 2 * len("VarFileInfo") + 2 + 3) & ~3
            for k2, v2, l2, _, _ in children(block, vstart, e):
                if k2 == "Translation" and l2 >= 4:
                    translation = "%04x%04x" % (u16(block, v2),
                                                u16(block, v2 + 2))
                    break
    return version, translation


def version_text(path, version):
    if version != "-":
        return version
    try:
        when = time.localtime(os.stat(path).st_mtime)
    except OSError:
        return "-"
    return "%d.%02d" % (when.tm_hour, when.tm_min)


for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    try:
        with open(path, "rb") as f:
            data = f.read()
        result = describe(data)
    except (OSError, ValueError, struct.error, UnicodeDecodeError):
        result = ("-", "-")
    print("%s\t%s\t%s\t%s" % ((name,) + result +
                               (version_text(path, result[0]),)))
