"""Unloading the recorder while its journal writer is at work, and process
exit with records unsaved: neither hangs or crashes, and the journal is
gone afterwards (the host chose not to save). Under Wine this exercises
FreeLibrary and the loader lock.

Usage: unload_test.py --host PATH [--emulator PATH]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


class UnloadTest(unittest.TestCase):
    def run_host(self, mode):
        root = tempfile.mkdtemp(prefix="tavlin-unload-")
        try:
            folder = os.path.join(root, "journal")
            env = dict(os.environ, TAVLIN_JOURNAL="on", TAVLIN_JOURNAL_DIR=folder, TAVLIN_JOURNAL_INTERVAL_MS="50")
            command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.host, mode]
            start = time.monotonic()
            done = subprocess.run(command, cwd=root, capture_output=True, timeout=60, env=env)
            output = done.stdout.decode() + done.stderr.decode()
            self.assertEqual(done.returncode, 0, output)
            self.assertLess(time.monotonic() - start, 30, "took too long: " + output)
            journals = [name for name in os.listdir(folder) if name.endswith(".tvj")] if os.path.isdir(folder) else []
            self.assertEqual(journals, [], output)
            return root, output
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_unload_while_recording(self):
        _, output = self.run_host("unload")
        self.assertIn("unloaded, reloaded and saved", output)

    def test_process_exit_with_records_unsaved(self):
        self.run_host("exit")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
