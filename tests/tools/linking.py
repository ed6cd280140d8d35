"""Hosts that link against the library instead of loading it by name.

Windows: tests/linking/linked_host.c, compiled by clang for the MSVC target
and linked by lld-link against TavlinRecorder.lib, as an MSVC project links.
Linux: tests/linking/cmake_host, a CMake project that finds the library
with find_package(TavlinRecorder), and the same host built from pkg-config's
flags. Each host goes into bin/ beside the library (where the components
are found) and must record, save, reopen and play back a message.

Usage: linking.py --arch i686|x86_64 --include DIR --lib TavlinRecorder.lib
                  --bin DIR [--emulator PATH]          (Windows)
       linking.py --prefix INSTALL_ROOT | --install-from BUILD_TREE   (Linux)
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LINKING = os.path.join(os.path.dirname(HERE), "linking")
ARGS = None


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, timeout=300, **kwargs)
    output = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
    return done.returncode, output


def build_windows_host(arch, include_dir, import_library, out_exe, work):
    """Compiles and links linked_host.c for `arch` (i686 or x86_64)."""
    machine = {"i686": "i386", "x86_64": "i386:x86-64"}[arch]
    kernel32 = os.path.join(work, "kernel32.lib")
    # kernel32's functions are stdcall: decorated (ExitProcess@4) on i686
    # only; -k imports them by their plain names.
    kernel32_def = os.path.join(work, "kernel32.def")
    with open(os.path.join(LINKING, "kernel32.def")) as source, open(kernel32_def, "w") as target:
        for line in source:
            target.write(line.split("@")[0].rstrip() + "\n" if arch == "x86_64" else line)
    obj = os.path.join(work, "linked_host.obj")
    steps = [
        ["llvm-dlltool", "-m", machine, "-k", "-d", kernel32_def, "-l", kernel32],
        ["clang", "--target=%s-pc-windows-msvc" % arch, "-O1", "-ffreestanding", "-fno-builtin",
         "-I", include_dir, "-c", os.path.join(LINKING, "linked_host.c"), "-o", obj],
        ["lld-link", "/nologo", "/nodefaultlib", "/entry:HostMain", "/subsystem:console",
         "/out:" + out_exe, obj, import_library, kernel32],
    ]
    for step in steps:
        status, output = run(step)
        if status != 0:
            return status, " ".join(step) + "\n" + output
    return 0, ""


def run_host(command, cwd):
    status, output = run(command, cwd=cwd)
    return status == 0 and "linked host: ok" in output, output


def build_cmake_host(prefix, bin_dir, work, cflags=""):
    """Configures and builds cmake_host against the install at `prefix`;
    the host lands in `bin_dir`. `cflags`: the library's own sanitizer
    flags, which a host of a sanitized library needs too."""
    build = os.path.join(work, "build")
    configure = ["cmake", "-S", os.path.join(LINKING, "cmake_host"), "-B", build,
                 "-DCMAKE_PREFIX_PATH=" + prefix, "-DHOST_OUTPUT_DIR=" + bin_dir, "-DCMAKE_C_FLAGS=" + cflags]
    for step in (configure, ["cmake", "--build", build]):
        status, output = run(step)
        if status != 0:
            return status, " ".join(step) + "\n" + output
    return 0, ""


def build_pkg_config_host(prefix, out_exe, cflags=""):
    """Compiles the same host with the flags pkg-config gives."""
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    status, flags = run(["pkg-config", "--cflags", "--libs", "TavlinRecorder"], env=env)
    if status != 0:
        return status, flags
    command = (["cc", os.path.join(LINKING, "cmake_host", "host.c"), "-o", out_exe] + cflags.split()
               + flags.split() + ["-Wl,-rpath,$ORIGIN"])
    status, output = run(command)
    return status, " ".join(command) + "\n" + output


class LinkingTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tavlin-linking-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_host_linked_against_import_library(self):
        if not ARGS.lib:
            self.skipTest("Windows only")
        exe = os.path.join(ARGS.bin, "linked_host.exe")
        status, output = build_windows_host(ARGS.arch, ARGS.include, ARGS.lib, exe, self.work)
        self.assertEqual(status, 0, output)
        ok, output = run_host([ARGS.emulator, exe] if ARGS.emulator else [exe], self.work)
        self.assertTrue(ok, output)

    def test_cmake_and_pkg_config_hosts(self):
        if not ARGS.prefix and not ARGS.install_from:
            self.skipTest("Linux only")
        if ARGS.install_from:
            ARGS.prefix = os.path.join(self.work, "install")
            status, output = run(["cmake", "--install", ARGS.install_from, "--prefix", ARGS.prefix])
            self.assertEqual(status, 0, output)
        bin_dir = os.path.join(ARGS.prefix, "bin")
        status, output = build_cmake_host(ARGS.prefix, bin_dir, self.work, ARGS.cflags)
        self.assertEqual(status, 0, output)
        ok, output = run_host([os.path.join(bin_dir, "cmake_host")], self.work)
        self.assertTrue(ok, output)
        exe = os.path.join(bin_dir, "pkg_config_host")
        status, output = build_pkg_config_host(ARGS.prefix, exe, ARGS.cflags)
        self.assertEqual(status, 0, output)
        ok, output = run_host([exe], self.work)
        self.assertTrue(ok, output)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch")
    parser.add_argument("--include")
    parser.add_argument("--lib")
    parser.add_argument("--bin")
    parser.add_argument("--emulator")
    parser.add_argument("--prefix")
    parser.add_argument("--install-from", help="a Linux build tree, installed first into a scratch folder")
    parser.add_argument("--cflags", default="", help="compiler flags for the Linux hosts (the build's sanitizers)")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
