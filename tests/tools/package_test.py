"""Each release archive, unpacked into an empty folder, works as shipped:
the demo host in bin/ records, saves, reopens and plays back a game, and
tvr verifies the replay (the Windows archives under Wine). Every shipped
binary has its debug information beside the archive, not inside it.

Usage: package_test.py --emulator PATH ARCHIVE...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ARGS = None


class PackageTest(unittest.TestCase):
    def check_archive(self, archive):
        root = tempfile.mkdtemp(prefix="tavlin-package-")
        self.addCleanup(shutil.rmtree, root, True)
        windows = archive.endswith(".zip")
        if windows:
            with zipfile.ZipFile(archive) as z:
                z.extractall(root)
        else:
            with tarfile.open(archive) as t:
                t.extractall(root)
        (name,) = os.listdir(root)
        top = os.path.join(root, name)
        for part in ("include/TavlinRecorder.h", "README.md", "docs/integrating.md"):
            self.assertTrue(os.path.isfile(os.path.join(top, part)), part)
        bin_dir = os.path.join(top, "bin")
        emulator = [ARGS.emulator] if windows else []
        suffix = ".exe" if windows else ""
        for command in ([os.path.join(bin_dir, "demo_host" + suffix), "demo_game"],
                        [os.path.join(bin_dir, "tvr" + suffix), "verify", "demo_game.tvr"]):
            done = subprocess.run(emulator + command, cwd=bin_dir, capture_output=True, timeout=300)
            output = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
            self.assertEqual(done.returncode, 0, output)
        self.assertIn("demo_game.tvr: ok", output)

        debug = archive[: -len(".zip" if windows else ".tar.gz")] + "-debug"
        shipped = [f for f in os.listdir(bin_dir) if not f.endswith(".tvr")] + [
            f for f in os.listdir(top) if f.startswith("Vedrin")]
        for binary in shipped:
            self.assertTrue(os.path.isfile(os.path.join(debug, binary + ".debug")), binary)

    def test_archives(self):
        self.assertTrue(ARGS.archives)
        for archive in ARGS.archives:
            with self.subTest(archive=os.path.basename(archive)):
                self.check_archive(archive)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("archives", nargs="*")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
