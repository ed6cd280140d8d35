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
# Outside src/platform/ only the C++ standard library may be included with
# <...>: any other angled header is the operating system's or a library's.
STANDARD_HEADERS = set("""
algorithm any array atomic bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits clocale cmath
codecvt complex condition_variable csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cwchar
cwctype deque exception execution filesystem forward_list fstream functional future initializer_list iomanip ios
iosfwd iostream istream iterator limits list locale map memory memory_resource mutex new numeric optional ostream
queue random ratio regex scoped_allocator set shared_mutex sstream stack stdexcept streambuf string string_view
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
vector stddef.h stdint.h
""".split())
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
    normal = os.path.normpath(header).replace(os.sep, "/")
    first = normal.split("/")[0]
    if "/" in normal and os.path.isdir(os.path.join(root, "src", first)):
        return first
    if os.path.isfile(os.path.join(root, "include", normal)):
        return "include"
    if angled:
        return None
    if os.path.isfile(os.path.join(includer_dir, header)):
        return "."
    return "?"


def is_system_header(header):
    return header not in STANDARD_HEADERS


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
            elif used == "." and os.path.normpath(header) != os.path.basename(header):
                faults.append(f"{shown}:{number}: {folder} -> {header} (name headers from src/, not relative to the includer)")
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
