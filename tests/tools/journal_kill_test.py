"""Kill test of the crash-safe journal: a host records a paced game with the
journal on and is killed (SIGKILL; under Wine the Windows process dies
without unloading the library, as with TerminateProcess) at random
instants, many times. Each time `tvr recover` must give a replay holding
exactly the lists as they stood after some prefix of the calls made, never
a changed or invented record, and that prefix must reach at least to the
calls the host had made before its journal grew by three more blocks (the
third begun after the second was whole, the second holding every call made
before the count). Nothing here depends on how fast the machine is: the
random instant counts from the host's first call, and every wait is for
something to have happened.

Usage: journal_kill_test.py --host PATH --tvr PATH [--emulator PATH] [--runs N]
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from journal_support import recover_when_released

ARGS = None
INTERVAL_MS = 200
# Only a bound on waiting for something that must happen; never reached
# unless the library is broken.
PATIENCE_S = 300


# Under heavy load Wine's own server connection has broken under a program
# ("wine client error:0: recvmsg: Connection reset by peer"): such a run
# says nothing about the library, and is made again, a few times at most.
WINE_SERVER_LOST = b"wine client error"
ATTEMPTS = 3


class WineServerLost(Exception):
    pass


def check_wine(output):
    if ARGS.emulator and WINE_SERVER_LOST in output:
        raise WineServerLost(output.decode(errors="replace"))


def command(program, *args):
    return ([ARGS.emulator] if ARGS.emulator else []) + [program] + list(args)


def apply_call(lists, i):
    """What call i of journal_host does to the lists (see journal_host.cc)."""
    static, plus, msg = lists
    if i < 3:
        static.append(("s%d" % i, 7, len(static)))
    elif i % 97 == 0:
        plus.clear()
        msg.clear()
    elif i % 251 == 0:
        plus.clear()
    elif i % 10 == 0:
        plus.append(("p%d" % i, 3, len(plus)))
    else:
        msg.append(("m%d" % i, i % 5, len(msg)))


def recovered_lists(dump_lines):
    lists = {"StaticInfo": [], "MsgPlus": [], "Msg": []}
    for line in dump_lines:
        record = json.loads(line)
        payload = bytes.fromhex(record["payload"]).decode()
        lists[record["list"]].append((payload, record["type"], record["seq"]))
    return [lists["StaticInfo"], lists["MsgPlus"], lists["Msg"]]


class JournalKillTest(unittest.TestCase):
    def run_and_kill(self, folder, rng):
        """Returns the calls the host made before the journal was seen to
        hold them, and every (calls, ms) line it printed."""
        env = dict(os.environ, TAVLIN_JOURNAL="on", TAVLIN_JOURNAL_DIR=folder,
                   TAVLIN_JOURNAL_INTERVAL_MS=str(INTERVAL_MS))
        errors = open(os.path.join(os.path.dirname(folder), "host.err"), "w+b")
        host = subprocess.Popen(command(ARGS.host), stdout=subprocess.PIPE, stderr=errors, env=env)
        self.host_errors = errors
        lines = []
        first_call = threading.Event()

        def read():
            for line in host.stdout:
                if line.strip():
                    lines.append(tuple(int(field) for field in line.split()))
                    first_call.set()
            first_call.set()

        reader = threading.Thread(target=read)
        reader.start()
        try:
            self.assertTrue(first_call.wait(PATIENCE_S), "the host made no call")
            self.assert_alive(host)
            time.sleep(rng.uniform(0.0, 1.5))
            written = len(lines)
            self.wait_for_blocks(folder, 3, host)
            time.sleep(rng.uniform(0.0, 0.5))
        finally:
            host.send_signal(signal.SIGKILL)
            host.wait(timeout=PATIENCE_S)
            reader.join(timeout=PATIENCE_S)
            errors.close()
        return written, lines

    def assert_alive(self, host):
        if host.poll() is not None:
            self.host_errors.seek(0)
            check_wine(self.host_errors.read())
        self.assertIsNone(host.poll(), "the host ended early")

    def wait_for_blocks(self, folder, blocks, host):
        """Waits until the journal's size has changed `blocks` times."""
        def size():
            names = [name for name in os.listdir(folder) if name.endswith(".tvj")] if os.path.isdir(folder) else []
            return sum(os.stat(os.path.join(folder, name)).st_size for name in names)

        last, changes, deadline = size(), 0, time.monotonic() + PATIENCE_S
        while changes < blocks:
            self.assert_alive(host)
            self.assertLess(time.monotonic(), deadline, "the journal stopped growing")
            time.sleep(0.005)
            now = size()
            if now != last:
                last, changes = now, changes + 1

    def recover(self, folder, out):
        replays, journals, done = recover_when_released(lambda *a: command(ARGS.tvr, *a), folder, out, PATIENCE_S)
        if done.returncode != 0:
            check_wine(done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        self.assertTrue(replays or not journals, "the journal stays live: %s" % journals)
        self.assertLessEqual(len(replays), 1, replays)
        if not replays:
            return None
        dump = subprocess.run(command(ARGS.tvr, "dump", os.path.join(out, replays[0]), "--json"),
                              capture_output=True, timeout=120)
        if dump.returncode != 0:
            check_wine(dump.stderr)
        self.assertEqual(dump.returncode, 0, dump.stderr.decode())
        return recovered_lists(dump.stdout.decode().splitlines())

    def check_one(self, seed):
        rng = random.Random(seed)
        root = tempfile.mkdtemp(prefix="tavlin-kill-")
        try:
            folder, out = os.path.join(root, "journal"), os.path.join(root, "out")
            required, progress = self.run_and_kill(folder, rng)
            made = progress[-1][0]
            recovered = self.recover(folder, out)
            lists = [[], [], []]
            matches = []
            # The host may have made one call more than it printed.
            for prefix in range(0, made + 2):
                if prefix > 0:
                    apply_call(lists, prefix - 1)
                if recovered is None:
                    if not lists[1] and not lists[2]:
                        matches.append(prefix)
                elif lists == recovered:
                    matches.append(prefix)
            self.assertTrue(matches, "seed %d: the replay is no state the lists passed through" % seed)
            self.assertGreaterEqual(max(matches), required,
                                    "seed %d: %d calls recovered of %d made, %d required" %
                                    (seed, max(matches), made, required))
            return made - max(matches), progress
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_killed_hosts_recover_a_prefix(self):
        lost = []
        for run in range(ARGS.runs):
            with self.subTest(run=run):
                for attempt in range(1, ATTEMPTS + 1):
                    try:
                        missing, progress = self.check_one(1000 + run)
                        break
                    except WineServerLost as lost_server:
                        print("run %d: Wine's server connection broke, made again: %s" % (run, lost_server),
                              file=sys.stderr)
                        if attempt == ATTEMPTS:
                            raise
                lost.append(missing)
        print("%d kills; calls lost at most %d (2 ms apart)" % (len(lost), max(lost)), file=sys.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--tvr", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--runs", type=int, default=20)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
