"""The ./vesk entry point as a person starts it, on a copy of the script
whose scripts/install-deps only notes that it ran: a command that got as
far as installing or building is seen without doing either."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
USAGE = "usage: ./vesk run | test | test-sanitized | install [PREFIX] | bench | fuzz\n"


class VeskTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tree)
        shutil.copy2(os.path.join(ROOT, "vesk"), os.path.join(self.tree, "vesk"))
        os.makedirs(os.path.join(self.tree, "scripts"))
        self.marker = os.path.join(self.tree, "install-deps-ran")
        stand_in = os.path.join(self.tree, "scripts", "install-deps")
        with open(stand_in, "w") as handle:
            handle.write('#!/bin/sh\ntouch "%s"\nexit 1\n' % self.marker)
        os.chmod(stand_in, os.stat(stand_in).st_mode | stat.S_IXUSR)

    def vesk(self, args):
        return subprocess.run([os.path.join(self.tree, "vesk")] + args, cwd=self.tree, capture_output=True,
                              text=True, timeout=60)

    def test_help_and_wrong_commands(self):
        cases = [
            (["--help"], 0, USAGE, ""),
            (["-h"], 0, USAGE, ""),
            (["help"], 0, USAGE, ""),
            ([], 2, "", USAGE),
            (["tset"], 2, "", 'vesk: unknown command "tset"\n' + USAGE),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = self.vesk(args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, out, err))
                self.assertFalse(os.path.exists(self.marker))

    def test_install_refuses_an_option_or_a_second_prefix_before_it_builds(self):
        # "./vesk install --help" built a Release and installed it into a
        # folder named "--help".
        cases = [
            (["install", "--help"], 'vesk: install takes a folder, not the option "--help"'),
            (["install", "--prefix=/opt/vesk"], 'not the option "--prefix=/opt/vesk"'),
            (["install", "-"], 'not the option "-"'),
            (["install", "a", "b"], "vesk: install takes one PREFIX, not 2: a b"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                result = self.vesk(args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertFalse(os.path.exists(self.marker), "it went on to install")
                self.assertFalse(os.path.exists(os.path.join(self.tree, args[1])))
        # A folder of such a name, spelt as a path, goes on to the install.
        for args in (["install", "./-x"], ["install", "out dir"], ["install"]):
            with self.subTest(args=args):
                result = self.vesk(args)
                self.assertTrue(os.path.exists(self.marker), result.stderr)
                os.unlink(self.marker)


    def test_install_prints_commands_that_paste_into_a_shell(self):
        # With cmake standing in, the install "installs" the one file of its
        # list; the removal line it prints is then run as a person pastes it.
        with open(os.path.join(self.tree, "scripts", "install-deps"), "w") as handle:
            handle.write("#!/bin/sh\nexit 0\n")
        prefix = os.path.join(self.tree, "My Apps", "it's $HOME")
        installed = os.path.join(prefix, "bin", "vesk-travel")
        os.makedirs(os.path.dirname(installed))
        open(installed, "w").close()
        os.makedirs(os.path.join(self.tree, "build-release"))
        with open(os.path.join(self.tree, "build-release", "install_manifest.txt"), "w") as handle:
            handle.write(installed)
        tools = os.path.join(self.tree, "tools-bin")
        os.makedirs(tools)
        with open(os.path.join(tools, "cmake"), "w") as handle:
            handle.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(tools, "cmake"), 0o755)
        result = subprocess.run([os.path.join(self.tree, "vesk"), "install", prefix], cwd=self.tree,
                                env=dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"]),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        removal = result.stderr.split("vesk: to remove it: ", 1)[1].rstrip("\n")
        removed = subprocess.run(["/bin/bash", "-c", removal], capture_output=True, text=True, timeout=60)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(os.path.exists(installed))
        self.assertFalse(os.path.exists(os.path.join(prefix, "share", "vesk", "installed-files.txt")))
        run_line = result.stderr.split("; run ", 1)[1].split("\n", 1)[0]
        self.assertEqual(subprocess.run(["/bin/bash", "-c", "printf %s " + run_line], capture_output=True,
                                        text=True).stdout, installed)


if __name__ == "__main__":
    unittest.main()
