#!/usr/bin/env python3
"""Reads every test vector in docs/vectors/ through the Python package (so
through the reader library) and compares with its JSON. A record's size is
the reader library's own (TavlinReplayGetRecord's `size`, asked through
ctypes): the package's Record leaves it out, being 16 + len(payload) in
every record a reader keeps.

    TAVLIN_REPLAY_LIBRARY=... PYTHONPATH=python python3 vectors_test.py --vectors docs/vectors
"""
import argparse
import ctypes
import glob
import json
import os
import sys
import unittest

import tavlin

ARGS = None


def records_as_json(replay, records):
    """Every record of `records` as the JSON states it, each size read from
    the library."""
    lib = tavlin._load()
    raw = tavlin._Record()
    result = []
    for index, record in enumerate(records):
        code = lib.TavlinReplayGetRecord(replay._handle, records._kind, index, ctypes.byref(raw))
        assert code == tavlin.Code.OK, (records.name, index, code)
        result.append({"stamp": record.stamp, "type": record.type, "seq": record.seq, "size": raw.size,
                       "payload": record.payload.hex()})
    return result


class VectorsTest(unittest.TestCase):
    def check(self, expected):
        path = os.path.join(ARGS.vectors, expected["file"])
        if expected["open"] == "fails":
            with self.assertRaises(tavlin.ReplayError) as raised:
                tavlin.open(path)
            self.assertEqual(raised.exception.code, tavlin.Code[expected["code"]])
            self.assertIn(expected["reason"], raised.exception.message)
            return
        with tavlin.open(path) as replay:
            self.assertEqual(replay.status, tavlin.Code[expected["code"]], replay.damage)
            if expected["open"] == "ok":
                self.assertIsNone(replay.damage)
            else:
                self.assertIn(expected["reason"], replay.damage)
            header = replay.header._asdict()
            for field, value in expected["header"].items():
                self.assertEqual(header[field], value, field)
            if expected["integrity"] is not None:
                self.assertEqual(replay.header.integrity, tavlin.Integrity[expected["integrity"].upper()])
            for name, records in expected["lists"].items():
                self.assertEqual(records_as_json(replay, getattr(replay, name)), records, name)

    def test_every_vector(self):
        files = sorted(glob.glob(os.path.join(ARGS.vectors, "*.json")))
        self.assertGreaterEqual(len(files), 28)
        for file in files:
            with open(file) as f:
                expected = json.load(f)
            with self.subTest(vector=expected["file"]):
                self.check(expected)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--vectors", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
