"""The reader library loaded by a path relative to the working folder (as
ctypes.CDLL("./bin/libTavlinReplay.so") loads it) finds the components
beside itself, as it does when loaded by a full path.

Usage: relative_load_test.py --library PATH --components BIN --maker PATH
"""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


class TavlinReplayError(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("message", ctypes.c_char * 512)]


class RelativeLoadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavlin-relative-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        shutil.copy(ARGS.library, bin_dir)
        shutil.copy(os.path.join(ARGS.components, "Ciphra.so"), bin_dir)
        shutil.copy(os.path.join(ARGS.components, os.pardir, "Vedrin.so"), self.dir)
        done = subprocess.run([ARGS.maker], cwd=self.dir, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done)
        self.previous = os.getcwd()
        os.chdir(self.dir)
        self.addCleanup(os.chdir, self.previous)

    def test_binds_beside_itself(self):
        library = ctypes.CDLL("./bin/" + os.path.basename(ARGS.library))
        library.TavlinReplayOpen.restype = ctypes.c_void_p
        library.TavlinReplayOpen.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.POINTER(TavlinReplayError)]
        library.TavlinReplayClose.argtypes = [ctypes.c_void_p]
        error = TavlinReplayError()
        replay = library.TavlinReplayOpen(b"small.tvr", None, ctypes.byref(error))
        self.assertTrue(replay, error.message.decode("utf-8", "replace"))
        library.TavlinReplayClose(replay)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--components", required=True)
    parser.add_argument("--maker", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
