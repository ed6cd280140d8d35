#!/usr/bin/env python3
"""Nanoseconds per record iterated through the Python package tavlin.

    python3 bench/python_iteration.py --bin build/linux/stage/bin [--records N]

Writes a replay of N Msg records (24-byte payloads) in a temporary folder
(with the cryptography package, as Debian's python3-cryptography provides),
then opens it through the reader library in BIN and times opening,
iterating, slicing and indexing its Msg list, each the best of five runs.
"""
import argparse
import hashlib
import os
import shutil
import sys
import tempfile
import struct
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))


def make_replay(folder, records):
    """Writes a replay of `records` Msg records under the default key, as
    docs/file-format.md describes (the recorder library binds its components
    from beside the executable, which is Python's own folder here)."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM

    payload = b"unit 1234 moves to 56,78"
    size = 16 + len(payload)
    frame = struct.pack("<I12x", size)
    entries = b"".join(frame + struct.pack("<IIII", i // 4, i % 8, i, size) + payload for i in range(records))
    packed = zlib.compress(entries, 6)
    nonce = os.urandom(12)
    key = hashlib.sha256(b"lanternfieldsoup").digest()[:16]
    sealed = nonce + AESGCM(key).encrypt(nonce, packed, None)
    header = struct.pack("<16sIIiiiII16x", b"TavlinReplay", 60, 0, 0, 0, records, (records - 1) // 4, 0)
    path = os.path.join(folder, "bench.tvr")
    with open(path, "wb") as f:
        f.write(header + struct.pack("<IIII", len(entries), len(packed), len(sealed), 0) + sealed)
    return path


def best_ns_per_record(function, records, runs=5):
    best = None
    for _ in range(runs):
        start = time.perf_counter_ns()
        function()
        elapsed = time.perf_counter_ns() - start
        best = elapsed if best is None else min(best, elapsed)
    return best / records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the folder holding the reader library and its components")
    parser.add_argument("--records", type=int, default=200000)
    parser.add_argument("--markdown", action="store_true", help="print a table for docs/performance.md")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    os.environ.setdefault("TAVLIN_REPLAY_LIBRARY", os.path.join(bin_dir, "libTavlinReplay.so"))
    import tavlin

    folder = tempfile.mkdtemp(prefix="tavlin-bench-")
    try:
        path = make_replay(folder, args.records)
        open_ns = best_ns_per_record(lambda: tavlin.open(path).close(), args.records)
        with tavlin.open(path) as replay:
            count = len(replay.msg)
            assert count == args.records, count
            iterate = best_ns_per_record(lambda: sum(1 for _ in replay.msg), count)
            slice_all = best_ns_per_record(lambda: replay.msg[:], count)
            msg = replay.msg
            index = best_ns_per_record(lambda: [msg[i] for i in range(count)], count)
        rows = [("open (read, decrypt, inflate, index), per record", open_ns),
                ("iterate: `for record in replay.msg`", iterate),
                ("slice: `replay.msg[:]`", slice_all),
                ("index: `replay.msg[i]`", index)]
        if args.markdown:
            print("| Python %s, %d Msg records of 24 bytes | ns per record |" % (sys.version.split()[0], count))
            print("|---|---|")
            for what, ns in rows:
                print("| %s | %.0f |" % (what, ns))
        else:
            for what, ns in rows:
                print("%-50s %8.1f ns/record" % (what, ns))
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
