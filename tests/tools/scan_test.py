"""tvr scan and tvr export over a folder tree, as an archive runs them:
good replays at several depths, a damaged one, a .tvr that is no replay,
a name with a quote and a non-ASCII character, files that are not .tvr.

Usage: scan_test.py --tvr PATH --maker PATH [--emulator PATH]
The emulator (Wine) runs the Windows build's executables.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# What make_replays saves, per list in file order.
COUNTS = {"StaticInfo": 1, "MsgPlus": 1, "Msg": 3}


def quoted_name():
    """A name with a quote and characters outside ASCII; without the quote
    for Windows, whose names cannot hold one (Wine lists such a file but
    cannot open it)."""
    return ("" if ARGS.emulator else 'q"') + "\u00e9\u4e2d.tvr"


def run(*args, cwd):
    command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.tvr] + list(args)
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def sections_end(data):
    """Where the last section ends: before the integrity trailer, when the
    file has one (its footer ends in this magic)."""
    if len(data) >= 84 and data[-16:] == b"TavlinTrailer\0\0\0":
        return len(data) - 24 - int.from_bytes(data[-24:-20], "little")
    return len(data)


class ScanTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tvr-scan-")
        done = subprocess.run(([ARGS.emulator] if ARGS.emulator else []) + [ARGS.maker], cwd=cls.dir,
                              capture_output=True, timeout=300)
        assert done.returncode == 0, done
        with open(os.path.join(cls.dir, "small.tvr"), "rb") as f:
            good = f.read()
        os.remove(os.path.join(cls.dir, "small.tvr"))
        damaged = bytearray(good)
        damaged[sections_end(damaged) - 1] ^= 1  # the Msg section's seal
        cls.tree = os.path.join(cls.dir, "archive")
        cls.files = {  # relative path -> bytes
            "a.tvr": good,
            os.path.join("nested", "deeper", "b.tvr"): good,
            os.path.join("nested", quoted_name()): good,
            "damaged.tvr": bytes(damaged),
            "notreplay.tvr": b"this is a text file and no replay at all, " * 3,
        }
        for name, data in cls.files.items():
            path = os.path.join(cls.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(cls.tree, "nested", "readme.txt"), "wb") as f:
            f.write(good)  # not a .tvr: not scanned
        cls.good = sorted(n for n in cls.files if n not in ("damaged.tvr", "notreplay.tvr"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def tvr(self, *args):
        return run(*args, cwd=self.dir)

    def lines(self, out):
        """Each line as JSON, its path with "/" between names on every system."""
        lines = [json.loads(line) for line in out.splitlines()]
        for line in lines:
            line["path"] = line["path"].replace("\\", "/")
        return lines

    def expected_paths(self, names):
        return sorted("archive/" + n.replace(os.sep, "/") for n in names)

    def test_scan_reads_headers(self):
        status, out, err = self.tvr("scan", "archive")
        self.assertEqual(status, 1, err)
        lines = self.lines(out)
        paths = [line["path"] for line in lines]
        self.assertEqual(paths, self.expected_paths(self.files))
        by_name = {os.path.relpath(line["path"], "archive"): line for line in lines}
        for name in self.good + ["damaged.tvr"]:  # the header alone does not show the damage
            line = by_name[name]
            self.assertEqual((line["ok"], line["error"], line["integrity"]), (True, None, "not-checked"), line)
            self.assertEqual((line["staticInfo"], line["msgPlus"], line["msg"]), (1, 1, 3))
            self.assertEqual(line["size"], len(self.files[name]))
            self.assertTrue(line["savedAtUtc"].endswith("Z") and line["savedAt"] > 1700000000, line)
        bad = by_name["notreplay.tvr"]
        self.assertEqual((bad["ok"], bad["msg"], bad["savedAt"]), (False, None, None))
        self.assertIn("magic", bad["error"])

    def test_scan_verify_reads_files_whole(self):
        status, out, err = self.tvr("scan", "archive", "--verify")
        self.assertEqual(status, 1, err)
        by_name = {os.path.relpath(line["path"], "archive"): line for line in self.lines(out)}
        for name in self.good:
            self.assertEqual((by_name[name]["ok"], by_name[name]["integrity"]), (True, "intact"), by_name[name])
        damaged = by_name["damaged.tvr"]
        self.assertFalse(damaged["ok"])
        self.assertIn("Msg", damaged["error"])
        self.assertEqual(damaged["msg"], 3, "the header is still shown")

    def test_jobs_do_not_change_the_output(self):
        # Files of unequal work (whole replays, and files refused at once),
        # so that jobs finish out of order.
        many = os.path.join(self.dir, "many")
        for i in range(60):
            name = os.path.join(many, "%02d" % (i % 7), "%03d.tvr" % i)
            os.makedirs(os.path.dirname(name), exist_ok=True)
            with open(name, "wb") as f:
                f.write(self.files["a.tvr" if i % 3 else "notreplay.tvr"])
        for command in (("scan", "many", "archive"), ("scan", "archive", "many", "--verify"), ("export", "many")):
            results = {jobs: self.tvr(*command, "--jobs", jobs)[:2] for jobs in ("1", "4")}
            paths = [json.loads(line)["path"] for line in results["1"][1].splitlines()]
            self.assertEqual(paths, sorted(paths), command)
            self.assertEqual(results["1"], results["4"], command)

    def test_export_every_record(self):
        status, out, err = self.tvr("export", "archive", "--jobs", "3")
        self.assertEqual(status, 1, err)
        lines = self.lines(out)
        per_file = {}
        for line in lines:
            per_file.setdefault(line["path"], []).append(line)
        self.assertEqual(list(per_file), self.expected_paths(self.files), "files in path order")
        for name in self.good:
            records = per_file["archive/" + name]
            self.assertEqual([(r["list"], r["index"]) for r in records],
                             [(kind, i) for kind, n in COUNTS.items() for i in range(n)])
            self.assertEqual(records[3]["payload"], b"hello".hex())
            self.assertEqual(records[3]["length"], 5)
        for name in ("damaged.tvr", "notreplay.tvr"):
            last = per_file["archive/" + name][-1]
            self.assertEqual(set(last), {"path", "error"}, last)

    def test_exit_status_and_plain_files(self):
        good_only = [os.path.join("archive", n) for n in self.good]
        for command in ("scan", "export"):
            status, out, err = self.tvr(command, *good_only)
            self.assertEqual(status, 0, err)
            self.assertEqual(len({line["path"] for line in self.lines(out)}), len(good_only))
        cases = [
            (("scan",), 2),
            (("scan", "no-such-folder"), 2),
            (("scan", "archive", "--jobs", "0"), 2),
            (("export", "archive", "--jobs"), 2),
            (("export", "archive", "--verify"), 2),
            (("scan", os.path.join("archive", "nested", "deeper")), 0),
        ]
        for args, expected in cases:
            status, out, err = self.tvr(*args)
            self.assertEqual(status, expected, (args, out, err))
            if expected == 2:
                self.assertEqual(out, "")
                self.assertIn("tvr:", err)

    def test_progress_only_on_a_terminal(self):
        if ARGS.emulator:
            self.skipTest("a POSIX terminal")
        import pty
        status, _, err = self.tvr("scan", "archive")
        self.assertEqual((status, err), (1, ""), "no progress into a pipe")
        leader, follower = pty.openpty()
        try:
            done = subprocess.run([ARGS.tvr, "scan", "archive"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                  stderr=follower, timeout=300)
            os.close(follower)
            follower = None
            shown = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the terminal closed
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(leader)
            if follower is not None:
                os.close(follower)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"scanned 5/5 files", shown)

    def test_files_held_by_other_readers(self):
        if ARGS.emulator:
            self.skipTest("a POSIX shared lock")
        import fcntl
        with open(os.path.join(self.tree, "a.tvr"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
            for extra in ((), ("--verify",)):
                status, out, err = self.tvr("scan", os.path.join("archive", "a.tvr"), *extra)
                self.assertEqual(status, 0, (extra, out, err))
                self.assertTrue(self.lines(out)[0]["ok"], out)

    def test_output_that_cannot_be_written(self):
        if ARGS.emulator or not os.path.exists("/dev/full"):
            self.skipTest("/dev/full")
        for command in (("export", os.path.join("archive", "a.tvr")), ("scan", os.path.join("archive", "a.tvr")),
                        ("dump", os.path.join("archive", "a.tvr"))):
            with open("/dev/full", "wb") as full:
                done = subprocess.run([ARGS.tvr] + list(command), cwd=self.dir, stdout=full,
                                      stderr=subprocess.PIPE, timeout=300)
            self.assertEqual(done.returncode, 1, command)
            self.assertIn(b"tvr:", done.stderr, command)

    def test_any_bytes_in_names_and_link_loops(self):
        if ARGS.emulator:
            self.skipTest("POSIX file names and links")
        folder = os.path.join(self.dir, "odd")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(self.tree, "a.tvr"), "rb") as f:
            good = f.read()
        with open(os.path.join(os.fsencode(folder), b"\xff\x01ctl.tvr"), "wb") as f:
            f.write(good)
        os.symlink("..", os.path.join(folder, "loop"))
        status, out, err = self.tvr("scan", "odd")
        self.assertEqual(status, 0, err)
        lines = self.lines(out)
        self.assertEqual([line["path"] for line in lines], ["odd/\u00ff\u0001ctl.tvr"])
        self.assertIn("\\u00ff\\u0001", out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tvr", required=True)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
