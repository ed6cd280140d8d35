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
    def layout(self, cipher="bin", compressor="up", cipher_bytes=None):
        """A game folder: the recorder and tvr in bin/, the components where
        asked ("bin", "up" or None). Returns bin/."""
        recorder, cipher_name, compressor_name, tvr = names()
        root = tempfile.mkdtemp(prefix="tavlin-doctor-")
        self.addCleanup(shutil.rmtree, root, True)
        game_bin = os.path.join(root, "game", "bin")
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

    def doctor(self, game_bin):
        tool = os.path.join(game_bin, names()[3])
        command = ([ARGS.emulator] if ARGS.emulator else []) + [tool, "doctor", game_bin]
        env = dict(os.environ)
        env.pop("TAVLIN_REPLAY_KEY", None)
        done = subprocess.run(command, capture_output=True, timeout=120, env=env)
        return done.returncode, done.stdout.decode(errors="replace")

    def test_good_install(self):
        status, out = self.doctor(self.layout())
        self.assertEqual(status, 0, out)
        self.assertIn("round trip: ok", out)
        self.assertIn("key: ok (the default key text is in use", out)
        self.assertIn("replay files: ok", out)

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
