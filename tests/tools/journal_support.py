"""What the tests of journaling hosts share."""
import os
import subprocess
import time


def recover_when_released(tvr_command, folder, out, patience_s):
    """Runs `tvr recover --out OUT FOLDER` until the folder's orphan has
    become a replay or is gone, and returns (replays in OUT, journals left,
    the last run). The system may release a dead process's lock a little
    after its end (Wine does): until then the journal is live and left
    alone. Gives up after `patience_s`, a bound never reached unless the
    library is broken."""
    deadline = time.monotonic() + patience_s
    while True:
        done = subprocess.run(tvr_command("recover", "--out", out, folder), capture_output=True, timeout=patience_s)
        replays = sorted(os.listdir(out)) if os.path.isdir(out) else []
        journals = [name for name in os.listdir(folder) if name.endswith(".tvj")] if os.path.isdir(folder) else []
        if done.returncode != 0 or replays or not journals or time.monotonic() > deadline:
            return replays, journals, done
        time.sleep(0.05)
