#!/usr/bin/env python3
"""Nanoseconds per record iterated through the Python package tavlin.

    python3 bench/python_iteration.py --bin build/linux/stage/bin [--records N]

Records a replay of N Msg records (24-byte payloads) through the recorder
library in BIN, saves it in a temporary folder, then opens it through the
reader library in BIN and times iterating, slicing and indexing its Msg
list, each the best of five runs.
"""
import argparse
import ctypes
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "python"))


def make_replay(bin_dir, folder, records):
    recorder = ctypes.CDLL(os.path.join(bin_dir, "libTavlinRecorder.so"))
    payload = b"unit 1234 moves to 56,78"
    for i in range(records):
        recorder.AddMsg(payload, len(payload), i % 8)
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        if not recorder.SaveReplay(b"bench"):
            raise SystemExit("saving the benchmark replay failed")
    finally:
        os.chdir(cwd)
    return os.path.join(folder, "bench.tvr")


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
    parser.add_argument("--bin", required=True, help="the folder holding the recorder and reader libraries")
    parser.add_argument("--records", type=int, default=200000)
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    os.environ.setdefault("TAVLIN_REPLAY_LIBRARY", os.path.join(bin_dir, "libTavlinReplay.so"))
    import tavlin

    folder = tempfile.mkdtemp(prefix="tavlin-bench-")
    try:
        path = make_replay(bin_dir, folder, args.records)
        open_ns = best_ns_per_record(lambda: tavlin.open(path).close(), args.records)
        with tavlin.open(path) as replay:
            count = len(replay.msg)
            assert count == args.records, count
            iterate = best_ns_per_record(lambda: sum(1 for _ in replay.msg), count)
            slice_all = best_ns_per_record(lambda: replay.msg[:], count)
            msg = replay.msg
            index = best_ns_per_record(lambda: [msg[i] for i in range(count)], count)
        print("python %s, %d Msg records of 24 bytes" % (sys.version.split()[0], count))
        print("open (read, decrypt, inflate, index):  %8.1f ns/record" % open_ns)
        print("iterate (for record in replay.msg):    %8.1f ns/record" % iterate)
        print("slice (replay.msg[:]):                 %8.1f ns/record" % slice_all)
        print("index (replay.msg[i]):                 %8.1f ns/record" % index)
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
