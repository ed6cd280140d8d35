"""The journal over the life of the game and of the process, one row per
way of ending them: a journal stays for recovery exactly when its game was
neither saved nor discarded, whatever ends the process (exit(), a crash
handler's exit(), abort()); it is gone the moment a save or a clear of
everything returns, even if the process is killed right then; a relative
journal folder still names the same folder after the host changes its
working folder; a child of fork() never touches the parent's journal nor
hangs at its exit, and its own records still reach its own replay; an
exit() from a crash handler on the journal's writer thread ends the
process. On POSIX the journal folder and journals are the
owner's alone, and a save keeps an existing replay's permissions.

Every wait is for something to happen ("done" from the host, the host's
end); PATIENCE_S only bounds a hang.

Usage: lifecycle_test.py --host PATH --tvr PATH [--emulator PATH] [--skip-fork]

--skip-fork leaves out the rows that fork(): for a build whose allocator
is not safe across fork() (this toolchain's AddressSanitizer), where a
child forked while another thread allocates can wait forever on a lock
that thread held. The other builds run those rows.
"""
import argparse
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

from journal_support import recover_when_released

ARGS = None
PATIENCE_S = 300

# mode, interval ms, killed once done, journal left for recovery, POSIX
# only, journal folder (relative to the host's working folder)
ROWS = [
    ("exit", 200, False, True, False, "journal"),
    ("handler_exit", 200, False, True, False, "journal"),
    ("abort", 200, False, True, False, "journal"),
    ("save_kill", 1000, True, False, False, "journal"),
    ("clear_kill", 1000, True, False, False, "journal"),
    ("chdir_save", 1000, False, False, False, "journal"),
    ("fork", 200, True, True, True, "journal"),
    ("fork_early", 1000, True, True, True, "journal"),
    ("fork_clear", 200, True, True, True, "journal"),
    # Before the first block (the interval is long): no journal yet.
    ("writer_exit", 60000, False, False, True, "journal"),
    # A folder no ANSI code page holds.
    ("exit", 200, False, True, False, "журнал ジャーナル"),
]


def command(program, *args):
    return ([ARGS.emulator] if ARGS.emulator else []) + [program] + list(args)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class LifecycleTest(unittest.TestCase):
    def run_row(self, mode, interval, killed, root, folder):
        env = dict(os.environ, TAVLIN_JOURNAL="on", TAVLIN_JOURNAL_DIR=folder,
                   TAVLIN_JOURNAL_INTERVAL_MS=str(interval))
        if mode == "fork_clear":
            # What observes the lists ahead of the journal keeps observing
            # them in the child.
            env["TAVLIN_COMPRESS_AHEAD"] = "on"
        if mode.startswith("fork") or mode == "writer_exit":
            # A child of fork() holds what the parent's threads allocated
            # without those threads: a leak check there can only cry wolf.
            # An exit() from a signal handler on another thread leaves the
            # journal's objects on purpose, and the leak check run from
            # inside that handler can stop the world forever.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        # A session of its own, so that a child the host forked is ended
        # with it: one left holding the pipes would hang the reads below.
        own_session = ARGS.emulator is None and os.name == "posix"
        host = subprocess.Popen(command(ARGS.host, mode), cwd=root, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, start_new_session=own_session)

        def end_host():
            if own_session:
                try:
                    os.killpg(host.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            elif host.poll() is None:
                host.kill()

        try:
            lines = []
            reader = threading.Thread(target=lambda: lines.append(host.stdout.readline().decode().strip()))
            reader.start()
            reader.join(PATIENCE_S)
            if lines != ["done"]:
                end_host()
                self.fail("the host hung or failed: " + host.stderr.read().decode()[-2000:])
            if killed:
                host.send_signal(signal.SIGKILL)
            host.wait(timeout=PATIENCE_S)
        finally:
            end_host()
            host.wait()
            host.stdout.close()
            host.stderr.close()
        return host.returncode

    def recovered(self, folder, root):
        """The replays `tvr recover` makes of the folder's orphan."""
        replays, _, done = recover_when_released(lambda *a: command(ARGS.tvr, *a), folder,
                                                 os.path.join(root, "out"), PATIENCE_S)
        self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        return replays

    def messages(self, replay):
        """The texts of a replay's Msg records."""
        dump = subprocess.run(command(ARGS.tvr, "dump", replay, "--list", "msg", "--json", "--full"),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(dump.returncode, 0, dump.stderr.decode())
        return [bytes.fromhex(json.loads(line)["payload"]).rstrip(b"\0").decode()
                for line in dump.stdout.decode().splitlines()]

    def test_rows(self):
        for mode, interval, killed, left, posix_only, folder_name in ROWS:
            if posix_only and (ARGS.emulator or os.name != "posix"):
                continue
            if ARGS.skip_fork and mode.startswith("fork"):
                continue
            with self.subTest(mode=mode, folder=folder_name):
                root = tempfile.mkdtemp(prefix="tavlin-life-")
                try:
                    existing = os.path.join(root, "saved_game.tvr")
                    with open(existing, "wb") as f:
                        f.write(b"an older replay")
                    os.chmod(existing, 0o600)
                    code = self.run_row(mode, interval, killed, root, folder_name)
                    if mode == "exit":
                        self.assertEqual(code, 0)
                    if mode in ("handler_exit", "writer_exit"):
                        self.assertEqual(code, 3)
                    folder = os.path.join(root, folder_name)
                    made = os.path.isdir(folder)  # with the first block
                    journals = [name for name in os.listdir(folder) if name.endswith(".tvj")] if made else []
                    self.assertEqual(len(journals), 1 if left else 0, journals)
                    if ARGS.emulator is None and os.name == "posix" and made:
                        self.assertEqual(mode_of(folder), 0o700)
                        for name in journals:
                            self.assertEqual(mode_of(os.path.join(folder, name)), 0o600)
                        if mode == "save_kill":
                            self.assertEqual(mode_of(existing), 0o600, "a save keeps the replay's permissions")
                        if mode == "fork":
                            umask = os.umask(0)
                            os.umask(umask)
                            self.assertEqual(mode_of(os.path.join(root, "child_game.tvr")), 0o644 & ~umask)
                    if mode == "fork_clear":
                        self.assertEqual(self.messages(os.path.join(root, "child_game.tvr")),
                                         ["move %d" % i for i in range(1000, 1010)])
                    if left:
                        self.assertEqual(len(self.recovered(folder, root)), 1)
                finally:
                    shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--tvr", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--skip-fork", action="store_true")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
