"""tvr doctor on install layouts: a good one, and ones with a component
missing, misplaced, or of the wrong architecture.

Usage: doctor_test.py --bin STAGE_BIN [--emulator PATH]
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def names():
    if ARGS.emulator:
        return "TavlinRecorder.dll", "Ciphra.dll", "Vedrin.dll", "tvr.exe"
    return "libTavlinRecorder.so", "Ciphra.so", "Vedrin.so", "tvr"


def other_bitness_library(recorder):
    """A library header for the other bitness of the same system."""
    with open(recorder, "rb") as f:
        head = f.read(4096)
    if head[:2] == b"MZ":
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        machine = struct.unpack_from("<H", head, pe + 4)[0]
        other = 0x14C if machine == 0x8664 else 0x8664
        return b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + struct.pack("<H", other) + bytes(200)
    # ELF: a 32-bit i386 header beside our 64-bit build.
    return b"\x7fELF" + bytes([1, 1, 1]) + bytes(11) + struct.pack("<HH", 3, 3) + bytes(200)


class DoctorTest(unittest.TestCase):
    def layout(self, cipher="bin", compressor="up", cipher_bytes=None, game="game"):
        """A game folder named `game`: the recorder and tvr in bin/, the
        components where asked ("bin", "up" or None). Returns bin/."""
        recorder, cipher_name, compressor_name, tvr = names()
        root = tempfile.mkdtemp(prefix="tavlin-doctor-")
        self.addCleanup(shutil.rmtree, root, True)
        game_bin = os.path.join(root, game, "bin")
        os.makedirs(game_bin)
        for name in (recorder, tvr):
            shutil.copy2(os.path.join(ARGS.bin, name), game_bin)
        places = {"bin": game_bin, "up": os.path.dirname(game_bin)}
        if cipher:
            target = os.path.join(places[cipher], cipher_name)
            if cipher_bytes is not None:
                with open(target, "wb") as f:
                    f.write(cipher_bytes)
            else:
                shutil.copy2(os.path.join(ARGS.bin, cipher_name), target)
        if compressor:
            shutil.copy2(os.path.join(ARGS.bin, "..", compressor_name), places[compressor])
        return game_bin

    def doctor(self, game_bin, *options, folder=True, cwd=None, key=None, command="doctor"):
        tool = os.path.join(game_bin, names()[3])
        command = ([ARGS.emulator] if ARGS.emulator else []) + [tool, command] + list(options)
        if folder:
            command.append(game_bin)
        env = dict(os.environ)
        env.pop("TAVLIN_REPLAY_KEY", None)
        if key:
            env["TAVLIN_REPLAY_KEY"] = key
        done = subprocess.run(command, capture_output=True, timeout=120, env=env, cwd=cwd)
        return done.returncode, done.stdout.decode(errors="replace")

    def line(self, out, check):
        lines = [l for l in out.splitlines() if l.startswith(check)]
        self.assertEqual(len(lines), 1, out)
        return lines[0]

    def test_good_install(self):
        game_bin = self.layout()
        status, out = self.doctor(game_bin, key="our studio key")
        self.assertEqual(status, 0, out)
        self.assertIn("round trip: ok", out)
        self.assertIn("key: ok (TAVLIN_REPLAY_KEY is set", out)
        self.assertNotIn("our studio key", out)
        for check in ("recorder ", "cipher ", "compressor "):
            self.assertRegex(self.line(out, check), r": ok \(.*version \d+\.\d+\.\d+", "its version is shown")

    def test_folder_outside_the_ansi_code_page(self):
        """A game folder in Cyrillic: tvr finds the library beside it and
        doctor checks the install, given as a folder or as the current one."""
        game_bin = self.layout(game="\u0418\u0433\u0440\u0430")
        status, out = self.doctor(game_bin, folder=False, cwd=game_bin, command="--version")
        self.assertEqual(status, 0, out)
        self.assertRegex(self.line(out, "library"), r"\.(dll|so): version \d+\.\d+\.\d+", out)
        for folder in (True, False):
            status, out = self.doctor(game_bin, folder=folder, cwd=game_bin)
            self.assertEqual(status, 0, out)
            self.assertIn("round trip: ok", out)

    def test_builtin_key_is_a_warning(self):
        status, out = self.doctor(self.layout())
        self.assertEqual(status, 0, out)
        line = self.line(out, "key:")
        self.assertIn("warning", line)
        self.assertIn("protects nothing", line)
        self.assertIn("set TAVLIN_REPLAY_KEY", line)
        # Set inside a game linked against the recorder, it comes too late.
        self.assertIn("linked recorder reads it before main", line)

    def test_says_where_it_looked(self):
        game_bin = self.layout()
        _, out = self.doctor(game_bin, folder=False, cwd=game_bin)
        first = out.splitlines()[0]
        self.assertIn("the current folder", first)
        self.assertIn("tvr doctor FOLDER", first)
        _, out = self.doctor(game_bin)
        self.assertNotIn("current folder", out.splitlines()[0])

    def test_save_dir(self):
        """Replays go to the game's working folder, not the install: the
        check writes where --save-dir says, by default the current folder."""
        game_bin = self.layout()
        saves = tempfile.mkdtemp(prefix="tavlin-saves-")
        self.addCleanup(shutil.rmtree, saves, True)
        status, out = self.doctor(game_bin, "--save-dir", saves)
        self.assertEqual(status, 0, out)
        # Under Wine the folder shows as a Windows path: its name is enough.
        name = os.path.basename(saves)
        line = self.line(out, "replay files:")
        self.assertIn("a replay can be written in ", line)
        self.assertIn(name, line)
        self.assertNotIn("current folder", line)
        status, out = self.doctor(game_bin, cwd=saves)
        line = self.line(out, "replay files:")
        self.assertIn(name + " (the current folder", line)
        self.assertIn("--save-dir", line)
        missing = os.path.join(saves, "missing")
        status, out = self.doctor(game_bin, "--save-dir", missing)
        self.assertEqual(status, 2, out)
        # /proc takes no new file, not even from root (under Wine: Z:\proc).
        status, out = self.doctor(game_bin, "--save-dir", "/proc")
        self.assertEqual(status, 1, out)
        self.assertIn("cannot write in ", self.line(out, "replay files:"))

    def test_missing_component(self):
        status, out = self.doctor(self.layout(cipher=None))
        self.assertEqual(status, 1, out)
        self.assertIn("cipher: no " + names()[1], out)

    def test_misplaced_component(self):
        status, out = self.doctor(self.layout(compressor="bin"))
        self.assertEqual(status, 1, out)
        self.assertIn("where the recorder does not look for it", out)
        self.assertIn("one folder above the game executable", out)

    def test_component_of_the_wrong_architecture(self):
        recorder = os.path.join(ARGS.bin, names()[0])
        status, out = self.doctor(self.layout(cipher_bytes=other_bitness_library(recorder)))
        self.assertEqual(status, 1, out)
        line = [l for l in out.splitlines() if l.startswith("cipher:")][0]
        self.assertIn("32-bit", line)
        self.assertIn("64-bit", line)
        self.assertIn("use the " + names()[1] + " of the same build", line)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
