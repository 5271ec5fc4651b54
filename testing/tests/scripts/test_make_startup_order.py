"""scripts/make-startup-order as a person starts it from a shell.

The script is copied into a scratch tree whose testing/with-display-bus
only writes down what it was asked to run, with stand-ins for valgrind and
callgrind_control on the path: nothing is profiled, and the list it writes
lands in the scratch tree, never in the checkout."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

RECORDING_WRAPPER = """#!/bin/sh
printf '%s\\n' "$@" > "$(dirname "$0")/../wrapper-ran"
"""


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as handle:
        handle.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class MakeStartupOrderTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tree)
        self.script = os.path.join(self.tree, "scripts", "make-startup-order")
        os.makedirs(os.path.dirname(self.script))
        shutil.copy2(os.path.join(ROOT, "scripts", "make-startup-order"), self.script)
        write_program(os.path.join(self.tree, "testing", "with-display-bus"), RECORDING_WRAPPER)
        os.makedirs(os.path.join(self.tree, "app", "program"))
        self.bin = os.path.join(self.tree, "bin")
        for tool in ("valgrind", "callgrind_control"):
            write_program(os.path.join(self.bin, tool), "#!/bin/sh\nexit 0\n")
        self.marker = os.path.join(self.tree, "wrapper-ran")
        self.order = os.path.join(self.tree, "app", "program", "startup-order.txt")

    def build_folder(self, name):
        folder = os.path.join(self.tree, name)
        write_program(os.path.join(folder, "app", "vesk-travel"), "#!/bin/sh\nexit 0\n")
        return folder

    def run_script(self, args):
        environ = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""))
        return subprocess.run([self.script] + args, cwd=self.tree, env=environ, capture_output=True, text=True,
                              timeout=120)

    def test_seconds_that_are_no_length_of_time_are_refused_before_anything_runs(self):
        # sleep refused them inside the run, which went on with a few
        # seconds' profile and rewrote the list as if all had gone well.
        build = self.build_folder("build")
        for seconds in ("abc", "0", "-5", "1x", "0m"):
            with self.subTest(seconds=seconds):
                result = self.run_script([build, seconds])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn('the seconds to profile must be a number above 0, not "%s"' % seconds, result.stderr)
                self.assertFalse(os.path.exists(self.marker), "the profile was started")
                self.assertFalse(os.path.exists(self.order), "the list was written")

    def test_a_build_folder_whose_name_starts_with_a_dash_is_a_folder(self):
        build = self.build_folder("-b")
        result = self.run_script(["-b", "2.5"])
        with open(self.marker) as handle:
            ran = handle.read().splitlines()
        self.assertEqual(ran[1:3], [os.path.join(os.path.realpath(build), "app", "vesk-travel"), "2.5"])
        # The stand-ins record nothing to read the functions from.
        self.assertIn("the profile holds no function of the program", result.stderr)
        self.assertNotEqual(result.returncode, 0)

    def test_usage(self):
        cases = [
            (["--help"], 0, "usage: ", ""),
            (["-h"], 0, "usage: ", ""),
            ([], 2, "", "usage: "),
            (["build", "5", "more"], 2, "", "usage: "),
            (["no-such-folder"], 2, "", "make-startup-order: no build folder at no-such-folder"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = self.run_script(args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(out), result.stdout)
                self.assertTrue(result.stderr.startswith(err), result.stderr)
                self.assertFalse(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main()
