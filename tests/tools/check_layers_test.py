"""The layer check on small trees: a tree whose folders use each other only
downwards passes, and each kind of fault, added to it alone, fails with
its file, line and edge.

Usage: check_layers_test.py --script tools/check_layers.py
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# Every layer used as it may be: what passes.
SOUND_TREE = {
    "include/TavlinRecorder.h": "",
    "src/util/status.h": "#include <string>\n",
    "src/platform/env.h": '#include "util/status.h"\n',
    "src/platform/threads_posix.cc": '#include <pthread.h>\n#include <sys/stat.h>\n#include "platform/env.h"\n',
    "src/recorder/record.h": '#include "platform/env.h"\n',
    "src/codec/sealing.h": '#include "util/status.h"\n',
    "src/replay/replay_format.h": '#include "recorder/record.h"\n#include "codec/sealing.h"\n',
    "src/journal/journal_writer.h": '#include "replay/replay_format.h"\n',
    "src/frame/static_recorder.h": '#include "journal/journal_writer.h"\n',
    "src/exports/exports.cc": '#include "TavlinRecorder.h"\n#include "frame/static_recorder.h"\n',
    "examples/recorder_api.h": '#include "TavlinRecorder.h"\n',
    "examples/recorder_api.cc": '#include <dlfcn.h>\n#include "recorder_api.h"\n',
}

# One fault each: the file added to the sound tree and what the check says.
FAULTS = [
    ("src/codec/component_binding.h", '#include <string>\n#include "recorder/record.h"\n',
     "src/codec/component_binding.h:2: codec -> recorder (recorder/record.h)"),
    ("src/platform/paths_posix.cc", '#include "replay/replay_format.h"\n',
     "src/platform/paths_posix.cc:1: platform -> replay"),
    ("src/journal/journal_service.cc", '#include "frame/static_recorder.h"\n', "journal -> frame"),
    ("src/recorder/record_list.cc", '#include <recorder/record.h>\n#include <unistd.h>\n',
     "src/recorder/record_list.cc:2: recorder -> <unistd.h>"),
    ("src/replay/replay_writer.cc", "#include <windows.h>\n", "replay -> <windows.h>"),
    ("src/replay/replay_reader.cc", '#include "TavlinRecorder.h"\n', "replay -> include"),
    ("src/journal/journal_format.cc", "#include <pwd.h>\n", "journal -> <pwd.h>"),
    ("src/replay/replay_format.cc", "#include <TavlinRecorder.h>\n", "replay -> include"),
    ("src/recorder/recording.cc", '#include "recorder/../frame/trace_texts.h"\n', "recorder -> frame"),
    ("src/misc/helper.cc", "", "folder 'misc'"),
    ("src/codec/sealing.cc", '#include "sealing_table.h"\n', 'codec -> ? (sealing_table.h)'),
    ("examples/demo_host.cc", '#include "platform/env.h"\n', "examples/demo_host.cc:1: examples -> platform"),
]


class CheckLayersTest(unittest.TestCase):
    def run_check(self, extra=None):
        with tempfile.TemporaryDirectory() as root:
            files = dict(SOUND_TREE)
            if extra:
                files[extra[0]] = extra[1]
            for name, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as out:
                    out.write(text)
            done = subprocess.run([sys.executable, ARGS.script, root], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_sound_tree_passes(self):
        self.assertEqual(self.run_check(), (0, ""))

    def test_each_fault_fails_alone(self):
        for name, text, said in FAULTS:
            with self.subTest(name):
                status, output = self.run_check((name, text))
                self.assertEqual(status, 1, output)
                self.assertEqual(len(output.splitlines()), 1, output)
                self.assertIn(said, output)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
