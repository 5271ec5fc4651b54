"""testing/install/install_test.py started by hand with the wrong arguments."""

import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPT = os.path.join(ROOT, "testing", "install", "install_test.py")


class InstallTestUsageTest(unittest.TestCase):
    def test_wrong_arguments_get_the_usage(self):
        for args in ([], [ROOT], [ROOT, "build", "more"]):
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SCRIPT] + args, capture_output=True, text=True,
                                        timeout=60)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, "usage: install_test.py <source dir> <build dir>\n")


if __name__ == "__main__":
    unittest.main()
