"""The minimal host of docs/integrating.md, as a user copies it: compiled
with warnings as errors for the target, run from bin/ beside the recorder,
and it must save its game.

Usage: guide_host_test.py --cc COMPILER --include DIR --bin STAGE_BIN [--cflags FLAGS] [--emulator PATH]
--cflags: the library's own sanitizer flags, which a host of a sanitized
library needs too.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GUIDE = os.path.join(HERE, "..", "..", "docs", "integrating.md")
ARGS = None


def guide_host():
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"A minimal host to copy:\s*```c\n(.*?)```", text, re.S)
    if not found:
        raise AssertionError("no minimal host in " + GUIDE)
    return found.group(1)


class GuideHostTest(unittest.TestCase):
    def test_compiles_clean_and_saves(self):
        with tempfile.TemporaryDirectory(prefix="tavlin-guide-") as work:
            source = os.path.join(work, "guide_host.c")
            with open(source, "w") as f:
                f.write(guide_host())
            exe = os.path.join(os.path.abspath(ARGS.bin), "guide_host" + (".exe" if ARGS.emulator else ""))
            self.addCleanup(lambda: os.path.exists(exe) and os.remove(exe))
            command = [ARGS.cc, "-std=c11", "-Wall", "-Werror", *ARGS.cflags.split(), "-I", ARGS.include, source,
                       "-o", exe]
            if not ARGS.emulator:
                command.append("-ldl")
            done = subprocess.run(command, capture_output=True, text=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            run = ([ARGS.emulator] if ARGS.emulator else []) + [exe]
            done = subprocess.run(run, capture_output=True, text=True, timeout=120, cwd=work)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("saved: 1", done.stdout)
            self.assertTrue(os.path.exists(os.path.join(work, "first_game.tvr")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cc", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--cflags", default="")
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
