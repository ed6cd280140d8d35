#!/usr/bin/env python3
"""Checks that the folders under src/ use each other only downwards, that
only src/platform/ includes operating-system headers, and that examples/
includes nothing of the library's sources.

Usage: check_layers.py [ROOT]   (ROOT: the project folder, default: this
script's parent's parent). Prints file:line and the offending edge for each
fault; exit status 1 when there is one, 0 otherwise.
"""
import os
import re
import sys

BELOW_REPLAY = {"recorder", "codec", "util", "platform"}
# The folders each folder under src/ may include from, besides its own.
ALLOWED = {
    "util": set(),
    "platform": {"util"},
    "recorder": {"util", "platform"},
    "codec": {"util", "platform"},
    "replay": BELOW_REPLAY,
    "journal": {"replay"} | BELOW_REPLAY,
    "reader": {"replay", "include"} | BELOW_REPLAY,
    "frame": {"journal", "replay"} | BELOW_REPLAY,
    "exports": {"frame", "journal", "replay", "include"} | BELOW_REPLAY,
}
# Headers of the operating system, for src/platform/ alone.
SYSTEM_HEADERS = {"windows.h", "bcrypt.h", "winbase.h", "winnt.h", "winsock2.h", "ws2tcpip.h", "io.h", "direct.h",
                  "process.h", "dlfcn.h", "unistd.h", "pthread.h", "fcntl.h", "dirent.h", "malloc.h", "sched.h",
                  "poll.h", "semaphore.h", "termios.h"}
SYSTEM_PREFIXES = ("sys/", "netinet/", "arpa/", "openssl/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp")


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            found = INCLUDE.match(line)
            if found:
                yield number, found.group(1) == "<", found.group(2)


def sources(folder):
    for parent, _, names in sorted(os.walk(folder)):
        for name in sorted(names):
            if name.endswith(SOURCES):
                yield os.path.join(parent, name)


def folder_of(header, angled, includer_dir, root):
    """The folder an include names: a folder under src/, "include" for the
    public headers, "." for a file beside the includer, "?" for a quoted
    name found nowhere; None for a header of the system or a library."""
    first = header.split("/")[0]
    if "/" in header and os.path.isdir(os.path.join(root, "src", first)):
        return first
    if angled:
        return None
    if os.path.isfile(os.path.join(includer_dir, header)):
        return "."
    if os.path.isfile(os.path.join(root, "include", header)):
        return "include"
    return "?"


def is_system_header(header):
    return header in SYSTEM_HEADERS or header.startswith(SYSTEM_PREFIXES)


def check(root):
    faults = []
    src = os.path.join(root, "src")
    for path in sources(src):
        shown = os.path.relpath(path, root)
        folder = os.path.relpath(path, src).split(os.sep)[0]
        if folder not in ALLOWED:
            faults.append(f"{shown}: folder '{folder}' has no place in the layers (tools/check_layers.py)")
            continue
        for number, angled, header in includes(path):
            used = folder_of(header, angled, os.path.dirname(path), root)
            if used is None and folder != "platform" and is_system_header(header):
                faults.append(f"{shown}:{number}: {folder} -> <{header}> (only platform includes the system's)")
            elif used not in (None, ".", folder) and used not in ALLOWED[folder]:
                faults.append(f"{shown}:{number}: {folder} -> {used} ({header})")
    for path in sources(os.path.join(root, "examples")):
        for number, angled, header in includes(path):
            used = folder_of(header, angled, os.path.dirname(path), root)
            if used not in (None, ".", "include"):
                faults.append(f"{os.path.relpath(path, root)}:{number}: examples -> {used} ({header})"
                              " (host code includes the public header alone)")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
