"""Each release archive, unpacked into an empty folder, works as shipped:
the demo host in bin/ records, saves, reopens and plays back a game, and
tvr verifies the replay (the Windows archives under Wine). Every shipped
binary has its debug information beside the archive, not inside it. The
licence and the third-party notices are in every archive, and a host links
against what the archive ships: TavlinRecorder.lib on Windows (clang and
lld-link), find_package and pkg-config on Linux.

Usage: package_test.py --emulator PATH ARCHIVE...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import linking

ARGS = None


def archive_is_64_bit(dll):
    """True for a PE32+ file (the machine field after the PE signature)."""
    with open(dll, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[pe + 4:pe + 6], "little") == 0x8664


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
        reader = "bin/TavlinReplay.dll" if windows else "bin/libTavlinReplay.so"
        parts = ["include/TavlinRecorder.h", "include/TavlinReplay.h", reader, "python/tavlin/__init__.py",
                 "README.md", "docs/integrating.md", "LICENSE", "THIRD-PARTY-NOTICES"]
        if windows:
            parts += ["lib/TavlinRecorder.lib", "lib/TavlinRecorder.def"]
        else:
            parts += ["lib/cmake/TavlinRecorder/TavlinRecorderConfig.cmake", "lib/pkgconfig/TavlinRecorder.pc"]
        for part in parts:
            self.assertTrue(os.path.isfile(os.path.join(top, part)), part)
        with open(os.path.join(top, "LICENSE")) as licence:
            self.assertIn("MIT License", licence.read())
        for doc in ("README.md", "docs/integrating.md"):
            folder = os.path.dirname(os.path.join(top, doc))
            with open(os.path.join(top, doc), encoding="utf-8") as f:
                for link in re.findall(r"\]\(([^)#]+)\)", f.read()):
                    if "://" not in link:
                        self.assertTrue(os.path.exists(os.path.join(folder, link)), doc + " links to " + link)
        bin_dir = os.path.join(top, "bin")
        emulator = [ARGS.emulator] if windows else []
        suffix = ".exe" if windows else ""
        for command in ([os.path.join(bin_dir, "demo_host" + suffix), "demo_game"],
                        [os.path.join(bin_dir, "tvr" + suffix), "verify", "demo_game.tvr"]):
            done = subprocess.run(emulator + command, cwd=bin_dir, capture_output=True, timeout=300)
            output = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
            self.assertEqual(done.returncode, 0, output)
        self.assertIn("demo_game.tvr: ok", output)
        if not windows:
            self.check_python(top, bin_dir)
        # The demo host's usage, not a game recorded under the option's name.
        demo = emulator + [os.path.join(bin_dir, "demo_host" + suffix)]
        for option, status in (("--help", 0), ("--frobnicate", 2)):
            done = subprocess.run(demo + [option], cwd=bin_dir, capture_output=True, timeout=300)
            self.assertEqual(done.returncode, status, option)
            self.assertIn(b"usage: demo_host", done.stdout + done.stderr)
            self.assertFalse(os.path.exists(os.path.join(bin_dir, option + ".tvr")), option)

        debug = archive[: -len(".zip" if windows else ".tar.gz")] + "-debug"
        shipped = [f for f in os.listdir(bin_dir) if not f.endswith(".tvr")] + [
            f for f in os.listdir(top) if f.startswith("Vedrin")]
        for binary in shipped:
            self.assertTrue(os.path.isfile(os.path.join(debug, binary + ".debug")), binary)
        self.check_linking(top, windows, emulator, root)

    def check_python(self, top, bin_dir):
        """The archive's Python package finds the archive's reader library by itself."""
        env = {k: v for k, v in os.environ.items() if k not in ("TAVLIN_REPLAY_LIBRARY", "TAVLIN_REPLAY_KEY")}
        env["PYTHONPATH"] = os.path.join(top, "python")
        script = ("import tavlin\nwith tavlin.open('demo_game.tvr') as r:\n"
                  "    print(r.status.name, len(r.msg), r.msg[0].stamp)\n")
        done = subprocess.run([sys.executable, "-c", script], cwd=bin_dir, env=env, capture_output=True,
                              timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertTrue(done.stdout.startswith(b"OK "), done.stdout)

    def check_linking(self, top, windows, emulator, work):
        bin_dir = os.path.join(top, "bin")
        if windows:
            arch = "x86_64" if archive_is_64_bit(os.path.join(bin_dir, "TavlinRecorder.dll")) else "i686"
            exe = os.path.join(bin_dir, "linked_host.exe")
            status, output = linking.build_windows_host(arch, os.path.join(top, "include"),
                                                        os.path.join(top, "lib", "TavlinRecorder.lib"), exe, work)
            self.assertEqual(status, 0, output)
            hosts = [emulator + [exe]]
        else:
            status, output = linking.build_cmake_host(top, bin_dir, work)
            self.assertEqual(status, 0, output)
            exe = os.path.join(bin_dir, "pkg_config_host")
            status, output = linking.build_pkg_config_host(top, exe)
            self.assertEqual(status, 0, output)
            hosts = [[os.path.join(bin_dir, "cmake_host")], [exe]]
        for host in hosts:
            ok, output = linking.run_host(host, work)
            self.assertTrue(ok, output)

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
