#!/usr/bin/env python3
"""The Python package tavlin as a user drives it, on the committed test
vectors.

    TAVLIN_REPLAY_LIBRARY=... PYTHONPATH=python python3 python_package_test.py \
        --vectors docs/vectors --components build/linux/stage/bin
"""
import argparse
import os
import shutil
import sys
import tempfile
import threading
import unittest

import tavlin

ARGS = None


def vector(name):
    return os.path.join(ARGS.vectors, name + ".tvr")


class OpenTest(unittest.TestCase):
    def test_context_manager_closes_and_records_outlive_the_replay(self):
        # A folder named relative to the working folder, as users name them.
        with tavlin.open(vector("all_three"), component_folder=os.path.relpath(ARGS.components)) as replay:
            self.assertFalse(replay.closed)
            records = replay.msg[:]
        self.assertTrue(replay.closed)
        with self.assertRaises(ValueError):
            len(replay.msg)
        with self.assertRaises(ValueError):
            replay.msg[0]
        replay.close()  # a second close is harmless
        self.assertEqual([r.payload for r in records], [b"move A", b"move B"])

    def test_close_during_iteration_stops_it_cleanly(self):
        replay = tavlin.open(vector("msg_only"))
        iterator = iter(replay.msg)
        self.assertEqual(next(iterator).payload, b"move A")
        replay.close()
        with self.assertRaises(ValueError):
            next(iterator)

    def test_close_from_another_thread_while_reading(self):
        # Each round a reader walks the list over and over until the replay
        # is closed under it. Whatever the interleaving, every record it got
        # is whole and its last read raises ValueError: never a crash, a
        # record read from freed memory, or an IndexError.
        with tavlin.open(vector("max_payload")) as replay:
            expected = replay.msg[:]
        for _ in range(200):
            replay = tavlin.open(vector("max_payload"))
            started = threading.Event()
            outcome = []

            def read():
                try:
                    while True:
                        for record in replay.msg:
                            outcome.append(record)
                            started.set()
                except BaseException as error:  # noqa: B036 -- reported by the main thread
                    outcome.append(error)
                started.set()

            reader = threading.Thread(target=read)
            reader.start()
            started.wait()
            replay.close()
            reader.join()
            self.assertIsInstance(outcome[-1], ValueError, outcome[-1])
            for index, record in enumerate(outcome[:-1]):
                self.assertEqual(record, expected[index % len(expected)])

    def test_bad_arguments(self):
        path = vector("msg_only")
        for call, error in ((lambda: tavlin.open(path, key=123), TypeError),
                            (lambda: tavlin.open(path, key=["k"]), TypeError),
                            (lambda: tavlin.open(path, key="lantern\0fieldsoup"), ValueError),
                            (lambda: tavlin.open(path, key=b"lantern\0"), ValueError),
                            (lambda: tavlin.open(path + "\0ignored"), ValueError),
                            (lambda: tavlin.open(path, component_folder=ARGS.components + "\0x"), ValueError)):
            with self.subTest(call=call.__code__.co_consts):
                with self.assertRaises(error):
                    call()
        with tavlin.open(path) as replay:
            for call in (lambda: replay.msg[1.0], lambda: replay.msg["0"], lambda: replay.msg.seek(40.0),
                         lambda: replay.msg.seek("40")):
                with self.subTest(call=call.__code__.co_consts):
                    with self.assertRaises(TypeError):
                        call()

    def test_empty_key_means_the_environments_or_the_default(self):
        # The tests run with TAVLIN_REPLAY_KEY empty, so the default applies.
        for key in ("", b""):
            with self.subTest(key=key):
                with tavlin.open(vector("msg_only"), key=key) as replay:
                    self.assertEqual(replay.status, tavlin.Code.OK)
                    self.assertEqual(len(replay.msg), 3)

    def test_header(self):
        with tavlin.open(vector("all_three")) as replay:
            self.assertEqual(replay.header, tavlin.Header(static_info_count=1, msg_plus_count=1, msg_count=2,
                                                          duration=500, saved_at=1797120000,
                                                          integrity=tavlin.Integrity.NO_TRAILER, header_size=60))
            self.assertEqual(replay.status, tavlin.Code.OK)
            self.assertIsNone(replay.damage)
            self.assertTrue(replay.integrity_text())

    def test_failed_opens_raise_replay_error(self):
        folder = tempfile.mkdtemp(prefix="tavlin-python-")
        self.addCleanup(shutil.rmtree, folder, True)
        text = os.path.join(folder, "notes.tvr")
        with open(text, "w") as f:
            f.write("not a replay, but long enough to have a header of sixty bytes and more\n")
        for path, code in ((os.path.join(folder, "missing.tvr"), tavlin.Code.CANNOT_OPEN),
                           (folder, tavlin.Code.CANNOT_OPEN),
                           (text, tavlin.Code.NOT_A_REPLAY)):
            with self.subTest(path=path):
                with self.assertRaises(tavlin.ReplayError) as raised:
                    tavlin.open(path)
                self.assertEqual(raised.exception.code, code)
                self.assertTrue(raised.exception.message)
        with self.assertRaises(tavlin.ReplayError) as raised:
            tavlin.open(vector("all_three"), component_folder=folder)
        self.assertEqual(raised.exception.code, tavlin.Code.NO_COMPONENTS)

    def test_wrong_key_reads_nothing(self):
        try:
            replay = tavlin.open(vector("all_three"), key="not the key these were sealed under")
        except tavlin.ReplayError as error:
            self.assertEqual(error.code, tavlin.Code.DAMAGED)
            return
        with replay:
            self.assertEqual(replay.status, tavlin.Code.DAMAGED)
            self.assertIn("decryption failed", replay.damage)
            self.assertEqual([len(replay.static_info), len(replay.msg_plus), len(replay.msg)], [0, 0, 0])
            self.assertEqual(replay.header.msg_count, 2)

    def test_the_default_key_given_explicitly(self):
        with tavlin.open(vector("msg_only"), key="lanternfieldsoup") as replay:
            self.assertEqual(replay.status, tavlin.Code.OK)
            self.assertEqual(len(replay.msg), 3)


class ListTest(unittest.TestCase):
    def setUp(self):
        self.replay = tavlin.open(vector("msg_and_msg_plus"))
        self.addCleanup(self.replay.close)

    def test_sequence_protocol_on_each_list(self):
        for name in ("static_info", "msg_plus", "msg"):
            with self.subTest(list=name):
                records = getattr(self.replay, name)
                everything = list(records)
                self.assertEqual(len(records), len(everything))
                self.assertEqual(records[:], everything)
                self.assertEqual(records[::-1], everything[::-1])
                self.assertEqual(records[1:], everything[1:])
                self.assertEqual(records[5:9], [])
                for index in range(-len(everything), len(everything)):
                    self.assertEqual(records[index], everything[index])
                for index in (len(everything), -len(everything) - 1):
                    with self.assertRaises(IndexError):
                        records[index]

    def test_records(self):
        self.assertEqual(self.replay.msg_plus[0], tavlin.Record(stamp=125, type=3, seq=0, payload=b"chat gl hf"))
        self.assertEqual(self.replay.msg[-1], tavlin.Record(stamp=250, type=11, seq=1, payload=b"tick"))
        self.assertIsInstance(self.replay.msg[0].payload, bytes)

    def test_seek(self):
        msg = self.replay.msg  # stamps 0, 250
        plus = self.replay.msg_plus  # stamps 125, 1250
        for records, ms, index in ((msg, 0, 0), (msg, 1, 1), (msg, 250, 1), (msg, 251, 2), (msg, -5, 0),
                                   (msg, 2 ** 40, 2), (plus, 0, 0), (plus, 125, 0), (plus, 126, 1),
                                   (plus, 1250, 1), (plus, 1251, 2), (self.replay.static_info, 0, 0)):
            with self.subTest(list=records.name, ms=ms):
                self.assertEqual(records.seek(ms), index)

    def test_seek_with_equal_stamps_finds_the_first(self):
        with tavlin.open(vector("msg_only")) as replay:  # stamps 0, 40, 40
            self.assertEqual(replay.msg.seek(40), 1)

    def test_to_dataframe(self):
        try:
            import pandas  # noqa: F401
        except ImportError:
            self.skipTest("pandas is not installed for %s (Debian: python3-pandas)" % sys.executable)
        frame = self.replay.msg.to_dataframe()
        self.assertEqual(list(frame.columns), ["stamp", "type", "seq", "payload"])
        self.assertEqual(list(frame["stamp"]), [0, 250])
        self.assertEqual(list(frame["payload"]), [b"start", b"tick"])
        self.assertEqual(len(self.replay.static_info.to_dataframe()), 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--vectors", required=True)
    parser.add_argument("--components", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
