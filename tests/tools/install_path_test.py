"""A game installed where paths are long or outside the ANSI code page:
the demo host, run from such a folder, binds both components from it and
records, saves, reopens and plays back a game.

Usage: install_path_test.py --bin STAGE_BIN [--emulator PATH]
The emulator (Wine) runs the Windows build's executables.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


class InstallPathTest(unittest.TestCase):
    def install(self, root, folder):
        """Lays out a game in root/folder: host and recorder in bin/, the
        compressor one folder up. Returns bin/."""
        windows = ARGS.emulator is not None
        bin_dir = os.path.join(root, folder, "bin")
        os.makedirs(bin_dir)
        suffix = ".dll" if windows else ".so"
        for name in ["demo_host.exe" if windows else "demo_host",
                     "TavlinRecorder.dll" if windows else "libTavlinRecorder.so", "Ciphra" + suffix]:
            shutil.copy2(os.path.join(ARGS.bin, name), bin_dir)
        shutil.copy2(os.path.join(ARGS.bin, "..", "Vedrin" + suffix), os.path.join(root, folder))
        return bin_dir

    def play(self, folder):
        root = tempfile.mkdtemp(prefix="tavlin-install-")
        try:
            bin_dir = self.install(root, folder)
            host = os.path.join(bin_dir, "demo_host.exe" if ARGS.emulator else "demo_host")
            command = ([ARGS.emulator] if ARGS.emulator else []) + [host, "game"]
            done = subprocess.run(command, cwd=root, capture_output=True, timeout=300)
            output = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
            self.assertEqual(done.returncode, 0, output)
            self.assertTrue(os.path.exists(os.path.join(root, "game.tvr")), output)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_folder_outside_the_ansi_code_page(self):
        self.play("Игра ゲーム")

    def test_path_longer_than_max_path(self):
        # Well past Windows' 260 characters, in folders a file system takes.
        self.play(os.path.join(*["long-install-folder-%02d-%s" % (i, "x" * 30) for i in range(6)]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
