"""The tvr tool, driven as a user would: on a replay file saved through the
recorder library, on damaged copies of it, and with wrong usage.

Usage: tvr_test.py --tvr PATH --maker PATH [--emulator PATH]
The emulator (Wine) runs the Windows build's executables.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

ARGS = None


def sections_end(data):
    """Where the last section ends: before the integrity trailer, whose
    24-byte footer (sealed size, version, magic) ends the file."""
    if len(data) >= 84 and data[-16:] == b"TavlinTrailer\0\0\0":
        return len(data) - 24 - int.from_bytes(data[-24:-20], "little")
    return len(data)

# What make_replays saves: (list, type, payload), in file order.
RECORDS = [
    ("StaticInfo", 7, b"map=delta"),
    ("MsgPlus", 3, b"chat"),
    ("Msg", 1, b"\x01\x02\x03"),
    ("Msg", 2, b"hello"),
    ("Msg", 1, bytes(range(20))),
]


def run(program, *args, cwd, env=None):
    command = ([ARGS.emulator] if ARGS.emulator else []) + [program] + list(args)
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=300,
                          env=None if env is None else dict(os.environ, **env))
    return done.returncode, done.stdout.decode(), done.stderr.decode()


class TvrTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tvr-test-")
        status, out, err = run(ARGS.maker, cwd=cls.dir)
        assert status == 0, out + err
        cls.small = os.path.join(cls.dir, "small.tvr")
        with open(cls.small, "rb") as f:
            cls.small_bytes = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def tvr(self, *args, env=None):
        return run(ARGS.tvr, *args, cwd=self.dir, env=env)

    def damaged_copy(self, name, change):
        data = bytearray(self.small_bytes)
        data = change(data)
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name

    def test_info_fields(self):
        status, out, _ = self.tvr("info", "small.tvr")
        self.assertEqual(status, 0)
        fields = {}
        sections = []
        for line in out.splitlines()[1:]:
            words = line.split()
            if words[0] == "section":
                sections.append(words[1:])
            else:
                fields[words[0]] = words[1:]
        self.assertEqual(out.splitlines()[0], "small.tvr")
        self.assertEqual(fields["magic"], ["TavlinReplay"])
        self.assertEqual(fields["headerSize"], ["60"])
        self.assertEqual(fields["staticInfo"][0], "1")
        self.assertEqual(fields["msgPlus"][0], "1")
        self.assertEqual(fields["msg"][0], "3")
        duration_text, duration_ms = fields["duration"][0], int(fields["duration"][1].strip("("))
        h, m, s = re.fullmatch(r"(\d+):(\d\d):(\d\d\.\d\d\d)", duration_text).groups()
        self.assertEqual(int(h) * 3600000 + int(m) * 60000 + round(float(s) * 1000), duration_ms)
        saved = datetime.datetime.strptime(fields["savedAt"][0], "%Y-%m-%dT%H:%M:%SZ")
        saved = saved.replace(tzinfo=datetime.timezone.utc)
        self.assertEqual(int(saved.timestamp()), int(fields["savedAt"][1].strip("()")))
        self.assertLess(abs((datetime.datetime.now(datetime.timezone.utc) - saved).total_seconds()), 600)

        self.assertEqual([s[0] for s in sections], ["StaticInfo", "MsgPlus", "Msg"])
        raw_sizes = {"StaticInfo": 32 + 9, "MsgPlus": 32 + 4, "Msg": 3 * 32 + 3 + 5 + 20}
        for name, _, raw, _, packed, _, sealed, _, ratio in sections:
            self.assertEqual(int(raw), raw_sizes[name])
            self.assertEqual(int(sealed), int(packed) + 28)
            self.assertAlmostEqual(float(ratio), int(raw) / int(packed), places=2)
        self.assertEqual(fields["cipher"][:2], ["Ciphra", "AES-128-GCM"])
        self.assertEqual(fields["compressor"][:2], ["Vedrin", "zlib"])
        self.assertEqual(fields["integrity"], ["intact"])

    def test_info_on_damaged_files(self):
        def flip_last(data):
            data[sections_end(data) - 1] ^= 1  # the Msg section's seal
            return data

        def bad_magic(data):
            data[0:1] = b"X"
            return data

        self.damaged_copy("sealbroken.tvr", flip_last)
        status, out, _ = self.tvr("info", "sealbroken.tvr")
        self.assertEqual(status, 1, out)
        lines = out.splitlines()
        self.assertIn("  msg           3 records", lines, "the header is shown")
        states = {line.split()[1]: line for line in lines if line.startswith("  section")}
        self.assertTrue(states["StaticInfo"].endswith("opened"), states)
        self.assertTrue(states["MsgPlus"].endswith("opened"), states)
        self.assertIn("failed: decryption failed", states["Msg"])
        self.assertTrue(lines[-1].startswith("  state         section Msg: decryption failed"), lines[-1])

        self.damaged_copy("magic.tvr", bad_magic)
        status, out, _ = self.tvr("info", "magic.tvr")
        self.assertEqual(status, 1, out)
        self.assertIn("  magic         XavlinReplay", out.splitlines())
        self.assertIn("  staticInfo    1 records", out.splitlines(), "the counts as the file states them")
        self.assertIn("bad magic", out.splitlines()[-1])

    def test_dump_json(self):
        status, out, _ = self.tvr("dump", "small.tvr", "--json")
        self.assertEqual(status, 0)
        records = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(records), len(RECORDS))
        seqs = {}
        for record, (kind, type_, payload) in zip(records, RECORDS):
            self.assertEqual(record["list"], kind)
            self.assertEqual(record["type"], type_)
            self.assertEqual(bytes.fromhex(record["payload"]), payload)
            self.assertEqual(record["length"], len(payload))
            self.assertEqual(record["size"], 16 + len(payload), "the stored size: record head and payload")
            self.assertEqual(record["seq"], seqs.get(kind, 0))
            seqs[kind] = record["seq"] + 1
        self.assertEqual(records[0]["stamp"], 0, "StaticInfo stamps equal seq")
        msg_stamps = [r["stamp"] for r in records if r["list"] == "Msg"]
        self.assertEqual(msg_stamps, sorted(msg_stamps))

    def test_dump_text_one_list(self):
        status, out, _ = self.tvr("dump", "small.tvr", "--list", "msg")
        self.assertEqual(status, 0)
        lines = out.splitlines()
        self.assertEqual(len(lines), 3)
        self.assertTrue(all(line.startswith("Msg ") for line in lines))
        self.assertTrue(lines[2].endswith("000102030405060708090a0b0c0d0e0f..."), lines[2])
        self.assertRegex(lines[2], r" length 20 +stored 36 ", "the payload's length, then the stored size")
        status, out, _ = self.tvr("dump", "small.tvr", "--list", "msg", "--full")
        self.assertTrue(out.splitlines()[2].endswith("000102030405060708090a0b0c0d0e0f10111213"))

    def test_dump_one_list_by_any_name(self):
        for name in ("Msg", "MSG", "msg"), ("StaticInfo", "staticinfo", "static"), ("MsgPlus", "msgPLUS"):
            for spelling in name:
                with self.subTest(spelling):
                    status, out, _ = self.tvr("dump", "small.tvr", "--list", spelling, "--json")
                    self.assertEqual(status, 0)
                    lists = {json.loads(line)["list"] for line in out.splitlines()}
                    self.assertEqual(lists, {name[0]})

    def test_dump_by_time(self):
        _, out, _ = self.tvr("dump", "small.tvr", "--json")
        records = [json.loads(line) for line in out.splitlines()]
        stamps = sorted({r["stamp"] for r in records})
        bounds = [(None, None), (0, None), (None, 0)] + [(s, s) for s in stamps] + \
                 [(stamps[0], stamps[-1]), (stamps[-1] + 1, None), (None, 4294967295)]
        for low, high in bounds:
            args = (["--from", str(low)] if low is not None else []) + (["--to", str(high)] if high is not None else [])
            with self.subTest(args):
                status, out, _ = self.tvr("dump", "small.tvr", "--json", *args)
                self.assertEqual(status, 0)
                expected = [r for r in records if (low is None or r["stamp"] >= low) and
                            (high is None or r["stamp"] <= high)]
                self.assertEqual([json.loads(line) for line in out.splitlines()], expected)

    def test_verify(self):
        end = sections_end(self.small_bytes)
        header_and_half = end - 10

        def recount(d):
            d[32] -= 1  # one Msg record fewer than the section holds
            return d

        cases = {
            "ok.tvr": (lambda d: d, r"ok \(intact\)"),
            "older.tvr": (lambda d: d[:end], r"ok \(no trailer: an older file\)"),
            "truncated.tvr": (lambda d: d[:header_and_half], "section Msg: the sealed size runs past the end"),
            "flipped.tvr": (lambda d: d[:end - 5] + bytes([d[end - 5] ^ 1]) + d[end - 4:],
                            r"section Msg: decryption failed.*; whole-file check failed: a section altered"),
            "magic.tvr": (lambda d: b"TavlinReplaX" + d[12:], "bad magic"),
            "recount.tvr": (recount, r"section Msg: .*; whole-file check failed: header altered"),
            "trailer.tvr": (lambda d: d[:end + 2] + bytes([d[end + 2] ^ 1]) + d[end + 3:],
                            "whole-file check failed: integrity trailer damaged"),
        }
        for name, (change, reason) in cases.items():
            with self.subTest(name):
                self.damaged_copy(name, change)
                status, out, _ = self.tvr("verify", name)
                self.assertEqual(status, 0 if reason.startswith("ok") else 1)
                self.assertEqual(len(out.splitlines()), 1)
                self.assertRegex(out, "^" + re.escape(name) + ": " + reason)
        status, out, _ = self.tvr("verify", "ok.tvr", "magic.tvr")
        self.assertEqual(status, 1, "one bad file fails the run")
        self.assertEqual(len(out.splitlines()), 2)

    def test_verify_names_and_lengths(self):
        self.damaged_copy("short.tvr", lambda d: d[:60])
        self.damaged_copy("small.bin", lambda d: d)
        for name, reason in [("short.tvr", "too short"), ("small.bin", "bad name")]:
            status, out, _ = self.tvr("verify", name)
            self.assertEqual(status, 1)
            self.assertIn(reason, out)

    def test_timeline_svg(self):
        status, out, _ = self.tvr("timeline", "small.tvr", "-o", "small.svg")
        self.assertEqual(status, 0, out)
        tree = ElementTree.parse(os.path.join(self.dir, "small.svg"))
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(tree.getroot().tag, ns + "svg")
        series = [path.get("data-series") for path in tree.iter(ns + "path")]
        self.assertEqual(series, ["Msg type 1", "Msg type 2", "MsgPlus"])
        texts = [text.text for text in tree.iter(ns + "text")]
        self.assertIn("messages per second", texts)
        self.assertIn("time since recording began", texts)
        for name in series:
            self.assertIn(name, texts, "each series has a legend entry")

    def test_usage_and_unreadable_files(self):
        cases = [
            ((), 2),
            (("--help",), 0),
            (("dump", "--help"), 0),
            (("frobnicate",), 2),
            (("dump",), 2),
            (("dump", "small.tvr", "--list", "nope"), 2),
            (("dump", "small.tvr", "--list"), 2),
            (("dump", "small.tvr", "--from"), 2),
            (("dump", "small.tvr", "--from", "-1"), 2),
            (("dump", "small.tvr", "--from", "12ms"), 2),
            (("dump", "small.tvr", "--to", "4294967296"), 2),
            (("dump", "small.tvr", "--from", "5", "--to", "4"), 2),
            (("timeline", "small.tvr"), 2),
            (("info", "missing.tvr"), 2),
            (("verify", "missing.tvr"), 2),
        ]
        for args, expected in cases:
            with self.subTest(args):
                status, out, err = self.tvr(*args)
                self.assertEqual(status, expected, out + err)
                if expected == 2 and args:
                    # One message of ours; an emulator may add lines of its own.
                    ours = [line for line in err.splitlines() if line.startswith("tvr: ")]
                    self.assertEqual(len(ours), 1, err)
        _, _, err = self.tvr("info", "missing.tvr")
        self.assertIn("missing.tvr", err)

    def test_a_journal_no_key_opens_is_kept_and_named(self):
        folder = os.path.join(self.dir, "journals")
        os.makedirs(folder, exist_ok=True)
        # A whole first block whose seal no key opens, as one sealed under
        # another game's key looks; and a journal cut before its header.
        header = b"TavlinJournal".ljust(16, b"\0") + (1).to_bytes(4, "little") + bytes(4) + bytes(range(8))
        block = b"TJBK" + b"".join(n.to_bytes(4, "little") for n in (0, 1700000000, 100, 100, 128)) + bytes(128)
        sealed_elsewhere = os.path.join(folder, "othergame-77-1.tvj")
        with open(sealed_elsewhere, "wb") as f:
            f.write(header + block)
        open(os.path.join(folder, "game-78-1.tvj"), "wb").close()

        env = {"TAVLIN_JOURNAL": "on", "TAVLIN_JOURNAL_DIR": folder}
        _, out, _ = self.tvr("doctor", self.dir, env=env)
        self.assertIn("journal othergame-77-1.tvj: no block opens with this key", out)

        status, out, err = self.tvr("recover", folder)
        self.assertEqual(status, 1, out + err)
        line = [l for l in out.splitlines() if l.startswith("othergame-77-1.tvj:")][0]
        self.assertIn("may need another key", line)
        self.assertTrue(os.path.exists(sealed_elsewhere))
        self.assertFalse(os.path.exists(os.path.join(folder, "game-78-1.tvj")))

    def test_recover_without_a_folder_reads_every_games_folder(self):
        if ARGS.emulator:
            self.skipTest("the per-user folder is $XDG_STATE_HOME's on Linux")
        state = os.path.join(self.dir, "state")
        root = os.path.join(state, "TavlinRecorder", "journal")
        for game in ("first", "second"):
            os.makedirs(os.path.join(root, game), exist_ok=True)
            with open(os.path.join(root, game, game + "-5-1.tvj"), "wb") as f:
                f.write(b"TavlinJournal".ljust(16, b"\0") + (1).to_bytes(4, "little") + bytes(4) + bytes(8) +
                        b"TJBK" + b"".join(n.to_bytes(4, "little") for n in (0, 1700000000, 100, 100, 128)) +
                        bytes(128))
        env = {"XDG_STATE_HOME": state, "TAVLIN_JOURNAL_DIR": ""}
        _, out, err = self.tvr("recover", "--list", env=env)
        for game in ("first", "second"):
            self.assertIn(game + "-5-1.tvj:", out, out + err)

    def test_files_are_never_changed(self):
        before = os.stat(self.small)
        for args in (("info", "small.tvr"), ("dump", "small.tvr", "--json"), ("verify", "small.tvr"),
                     ("timeline", "small.tvr", "-o", "again.svg")):
            self.tvr(*args)
        with open(self.small, "rb") as f:
            self.assertEqual(f.read(), self.small_bytes)
        self.assertEqual(os.stat(self.small).st_mtime_ns, before.st_mtime_ns)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tvr", required=True)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--emulator")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
