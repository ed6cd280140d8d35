"""Unloading the recorder while its journal writer is at work, and process
exit with records unsaved: neither hangs or crashes, and the game's
journal stays for recovery (it was neither saved nor discarded); after an
unload, the library loaded again recovers it, never twice. Under Wine this exercises
FreeLibrary and the loader lock.

Usage: unload_test.py --host PATH [--emulator PATH]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


class UnloadTest(unittest.TestCase):
    def run_host(self, mode, **settings):
        """The journals and the recovered replays the run leaves."""
        root = tempfile.mkdtemp(prefix="tavlin-unload-")
        try:
            folder = os.path.join(root, "journal")
            env = dict(os.environ, TAVLIN_JOURNAL="on", TAVLIN_JOURNAL_DIR=folder, TAVLIN_JOURNAL_INTERVAL_MS="50",
                       **settings)
            command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.host, mode]
            # The timeout only bounds a hang.
            done = subprocess.run(command, cwd=root, capture_output=True, timeout=300, env=env)
            output = done.stdout.decode() + done.stderr.decode()
            self.assertEqual(done.returncode, 0, output)
            journals = [name for name in os.listdir(folder) if name.endswith(".tvj")] if os.path.isdir(folder) else []
            recovered = os.path.join(folder, "recovered")
            replays = os.listdir(recovered) if os.path.isdir(recovered) else []
            return journals, replays, output
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_unload_while_recording(self):
        journals, replays, output = self.run_host("unload")
        self.assertIn("unloaded, reloaded and saved", output)
        # The saved game leaves nothing. The unloaded one is an orphan, or
        # already recovered by the library loaded again, or (on Windows,
        # where a running writer keeps the library loaded) still in the
        # lists and saved with the rest: never two.
        self.assertLessEqual(len(journals) + len(replays), 1, (journals, replays))

    def test_unload_by_the_last_library_thread(self):
        # The compressing thread stays a second after its last chunk: the
        # host's unload leaves the library to it, which unloads it when it
        # ends. That unload must free what a host's would, the journal's
        # file first: the library loaded again can recover the game only
        # from a journal nobody holds.
        journals, replays, output = self.run_host("recover", TAVLIN_COMPRESS_AHEAD="on",
                                                  TAVLIN_COMPRESS_THREADS="2")
        self.assertIn("reloaded and recovered", output)
        self.assertEqual((len(journals), len(replays)), (0, 1), (journals, replays, output))

    def test_process_exit_with_records_unsaved(self):
        journals, replays, output = self.run_host("exit")
        self.assertEqual(len(journals), 1, output)
        self.assertEqual(replays, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
