"""scripts/offline-map as a person starts it from a shell."""

import os
import socket
import subprocess
import unittest
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPT = os.path.join(ROOT, "scripts", "offline-map")


def run(args, stdout=subprocess.PIPE):
    return subprocess.run([SCRIPT] + args, stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)


class OfflineMapTest(unittest.TestCase):
    def test_serves_the_map_until_standard_input_closes(self):
        server = subprocess.Popen([SCRIPT, "--stdin-closes"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            style_url = server.stdout.readline().strip()
            self.assertRegex(style_url, r"^http://127\.0\.0\.1:\d+/style\.json$")
            with urllib.request.urlopen(style_url, timeout=30) as answer:
                self.assertIn(b"pmtiles://" + style_url[:-len("style.json")].encode() + b"world.pmtiles",
                              answer.read())
            archive = urllib.request.Request(style_url.replace("style.json", "world.pmtiles"),
                                             headers={"Range": "bytes=0-6"})
            with urllib.request.urlopen(archive, timeout=30) as answer:
                self.assertEqual((answer.status, answer.read()), (206, b"PMTiles"))
        finally:
            server.stdin.close()
            self.assertEqual(server.wait(timeout=60), 0)
            server.stdout.close()
            server.stderr.close()

    def test_what_it_cannot_do_is_said_without_a_traceback(self):
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        cases = [
            (["--port", str(port)], 1, "offline-map: cannot listen on 127.0.0.1:%d: Address already in use" % port),
            (["--port", "70000"], 2, "--port: not a port from 0 to 65535: '70000'"),
            (["--port", "-1"], 2, "--port: not a port from 0 to 65535: '-1'"),
        ]
        for args, status, said in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_a_reader_gone_before_the_first_line_is_said_without_a_traceback(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = run([], stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("offline-map: cannot write standard output: Broken pipe", result.stderr)
        self.assertNotIn("Traceback", result.stderr)

    def test_a_closed_standard_input_is_taken_for_one_that_closed(self):
        result = subprocess.run(["/bin/sh", "-c", 'exec "$0" --stdin-closes <&-', SCRIPT], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^http://127\.0\.0\.1:\d+/style\.json\n$")
        self.assertNotIn("Traceback", result.stderr)


if __name__ == "__main__":
    unittest.main()
