"""The command-line client against a stand-in app that it launches."""

import io
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import veskscript  # noqa: E402

FAKE_APP = [sys.executable, os.path.join(HERE, "fake_app.py")]


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purpose.
    try:
        with open("/proc/%d/stat" % pid) as handle:
            return handle.read().split()[2] != "Z"
    except OSError:
        return False


class ClientTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.pid_file = os.path.join(self.dir.name, "pid")

    def tearDown(self):
        self.dir.cleanup()

    def run_client(self, argv, environ=None):
        out, err = io.StringIO(), io.StringIO()
        status = veskscript.main(argv, environ=environ or {}, out=out, err=err)
        replies = [json.loads(line) for line in out.getvalue().splitlines()]
        return status, replies, err.getvalue()

    def launch(self, mode="polite", exit_delay=None):
        extra = [] if exit_delay is None else [str(exit_delay)]
        return ["--launch"] + FAKE_APP + [mode, self.pid_file] + extra

    def write_script(self, text, name="steps.jsonl"):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as handle:
            handle.write(text)
        return path

    def test_send_prints_each_reply_and_tells_samples_apart(self):
        status, replies, err = self.run_client(
            ["send", '{"op":"memory_watch","interval_ms":100}', '{"op":"pause","secs":0.5}',
             '{"op":"id_mounted"}'] + self.launch())
        self.assertEqual(status, 0, err)
        self.assertEqual(len(replies), 3)  # samples are no replies
        self.assertTrue(all(r["ok"] for r in replies))
        self.assertEqual(replies[2]["data"], {"op": "id_mounted"})
        self.assertGreaterEqual(err.count("memory_sample bytes=1000 metric=resident_set"), 2)

    def test_play_skips_comments_and_stops_at_the_first_failure(self):
        path = self.write_script('# a comment\n\n{"op":"id_mounted"}\n{"op":"tap","id":"nope"}\n'
                                 '{"op":"id_mounted"}\n')
        status, replies, _ = self.run_client(["play", path] + self.launch())
        self.assertEqual(status, 1)
        self.assertEqual([r["ok"] for r in replies], [True, False])
        self.assertEqual(replies[1]["error"], 'no element "nope"')

    def test_a_failing_step_is_named_by_its_line(self):
        # In a long recording the same element is tapped many times; the
        # reply alone does not say which step it was.
        cases = [
            ('{"op":"id_mounted"}\n\n# a comment\n{"op":"tap","id":"nope"}\n', "steps.jsonl:4: tap failed"),
            ('flow:\n- id_mounted: null\n# a comment\n- id_mounted: null\n- tap:\n    id: nope # "Gone"\n'
             '- id_mounted: null\n', "steps.jsonl:5: tap failed"),
            ("flow:\n  - id_mounted: null\n  -\n    tap:\n      id: nope\n", "steps.jsonl:3: tap failed"),
        ]
        for text, place in cases:
            with self.subTest(text=text):
                status, replies, err = self.run_client(["play", self.write_script(text)] + self.launch())
                self.assertEqual(status, 1, err)
                self.assertFalse(replies[-1]["ok"])
                self.assertIn("%s: no element \"nope\"\n" % place, err)
        status, _, err = self.run_client(["send", '{"op":"id_mounted"}', '{"op":"tap","id":"nope"}'] + self.launch())
        self.assertEqual(status, 1, err)
        self.assertIn("veskscript: step 2: tap failed: no element \"nope\"\n", err)

    def test_a_report_with_a_failed_test_fails_the_run(self):
        # The app answers a finished run with ok true whatever the verdicts;
        # a suite whose tests fail must not end with the status of one that
        # passed, and its failures are named where a person looks.
        cases = [
            (["a-passes"], 0, []),
            (["a-passes", "b-skips"], 0, []),
            (["a-passes", "b-fails", "c-passes", "d-fails"], 1,
             ["veskscript: step 1: run_tests: 2 of 4 tests failed",
              'veskscript:   b-fails: tap <"b-fails">: no element',
              'veskscript:   d-fails: tap <"d-fails">: no element']),
        ]
        for names, expected, lines in cases:
            with self.subTest(names=names):
                run = json.dumps({"op": "run_tests", "filter": names})
                status, replies, err = self.run_client(["send", run, '{"op":"id_mounted"}'] + self.launch())
                self.assertEqual(status, expected, err)
                self.assertTrue(replies[0]["ok"])
                # Nothing runs after a failed suite, as after any failed step.
                self.assertEqual(len(replies), 1 if lines else 2)
                self.assertEqual([line for line in err.splitlines() if "run_tests" in line or "  " in line], lines)
        path = self.write_script('{"op":"id_mounted"}\n{"op":"run_tests","filter":["x-fails"]}\n')
        status, replies, err = self.run_client(["play", path] + self.launch())
        self.assertEqual(status, 1, err)
        self.assertIn("steps.jsonl:2: run_tests: 1 of 1 tests failed\n", err)

    def test_a_bad_script_line_is_a_client_error(self):
        path = self.write_script('{"op":"id_mounted"}\nnot json\n')
        status, replies, err = self.run_client(["--port", "1", "play", path], {"VESKSCRIPT_TOKEN": "t"})
        self.assertEqual(status, 2)
        self.assertEqual(replies, [])
        self.assertIn("steps.jsonl:2", err)

    def test_the_token_comes_from_the_environment_or_a_file(self):
        # No token anywhere: refused before connecting.
        status, _, err = self.run_client(["--port", "1", "send", '{"op":"id_mounted"}'])
        self.assertEqual(status, 2)
        self.assertIn("VESKSCRIPT_TOKEN", err)
        token_file = os.path.join(self.dir.name, "token")
        with open(token_file, "w") as handle:
            handle.write("from-file\n")
        args = veskscript.build_parser().parse_args(["--token-file", token_file, "send", "{}"])
        self.assertEqual(veskscript.read_token(args, {"VESKSCRIPT_TOKEN": "env"}), "from-file")
        args = veskscript.build_parser().parse_args(["send", "{}"])
        self.assertEqual(veskscript.read_token(args, {"VESKSCRIPT_TOKEN": "env"}), "env")
        # There is no option that takes the token itself.
        with self.assertRaises(SystemExit):
            veskscript.build_parser().parse_args(["--token", "x", "send", "{}"])

    def test_unreadable_inputs_of_its_own_are_client_errors(self):
        # Status 2 with the reason, never a traceback with the status of a
        # failed step.
        bad_script = os.path.join(self.dir.name, "steps.jsonl")
        with open(bad_script, "wb") as handle:
            handle.write('{"op":"id_mounted"}\n'.encode("utf-16"))
        token_file = os.path.join(self.dir.name, "token")
        with open(token_file, "wb") as handle:
            handle.write(b"\xff\xfe-secret\n")
        deep_lines = os.path.join(self.dir.name, "deep.jsonl")
        with open(deep_lines, "w") as handle:
            handle.write('{"op":"id_mounted"}\n' + "[" * 5000 + "\n")
        deep_document = os.path.join(self.dir.name, "deep.yaml")
        with open(deep_document, "w") as handle:
            handle.write("flow:\n" + "- " * 5000 + "tap\n")
        cases = [
            (["send", '{"op":"id_mounted"}'], {"VESKSCRIPT_TOKEN": "t", "VESKSCRIPT_PORT": "abc"}, "no port"),
            (["--port", "1", "play", bad_script], {"VESKSCRIPT_TOKEN": "t"}, "steps.jsonl"),
            (["--port", "1", "--token-file", token_file, "send", '{"op":"id_mounted"}'], {}, "token"),
            (["--port", "1", "send", "[" * 5000], {"VESKSCRIPT_TOKEN": "t"}, "step 1: nested too deeply"),
            (["--port", "1", "play", deep_lines], {"VESKSCRIPT_TOKEN": "t"}, "deep.jsonl:2: nested too deeply"),
            (["--port", "1", "play", deep_document], {"VESKSCRIPT_TOKEN": "t"}, "deep.yaml:2: nested too deeply"),
        ]
        for argv, environ, reason in cases:
            with self.subTest(argv=argv):
                status, replies, err = self.run_client(argv, environ)
                self.assertEqual(status, 2, err)
                self.assertEqual(replies, [])
                self.assertIn(reason, err)

    def test_a_far_step_timeout_waits_for_the_reply(self):
        # The app caps timeout_secs; the client still waits for the reply,
        # however far the step's own timeout lies.
        for timeout in ("1e10", "1e300"):
            with self.subTest(timeout=timeout):
                status, replies, err = self.run_client(
                    ["send", '{"op":"id_mounted","timeout_secs":%s}' % timeout] + self.launch())
                self.assertEqual(status, 0, err)
                self.assertEqual(replies[0]["data"], {"op": "id_mounted"})

    def test_a_reply_later_than_one_bounded_wait_is_still_read(self):
        ours, app = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(app.close)
        longest = veskscript.LONGEST_WAIT_SECS
        veskscript.LONGEST_WAIT_SECS = 0.05
        self.addCleanup(setattr, veskscript, "LONGEST_WAIT_SECS", longest)
        replier = threading.Timer(0.3, app.sendall, [b'{"ok":true}\n'])
        replier.start()
        self.addCleanup(replier.join)
        connection = veskscript.Connection(ours, io.StringIO(), io.StringIO())
        self.assertEqual(connection.read_line(30), {"ok": True})

    def test_a_malformed_reply_is_a_client_error(self):
        # Status 2 with what the line was, never a traceback: the app's lines
        # are objects, and a sample's figures are an object too.
        cases = [
            (b"5\n", "not a JSON object: 5"),
            (b'["ok"]\n', 'not a JSON object: ["ok"]'),
            (b'"x' + b"y" * 5000 + b'"\n', "not a JSON object: \"xyyy"),
            (b'{"memory_sample":5}\n', "a memory sample that is not an object"),
            (b"[" * 100000 + b"\n", "nested too deeply"),
            (b'{"ok":tru\n', "unreadable line from the app"),
        ]
        for line, said in cases:
            with self.subTest(line=line[:20]):
                with socket.socket() as listener:
                    listener.bind(("127.0.0.1", 0))
                    listener.listen(1)

                    def answer():
                        conn, _ = listener.accept()
                        with conn:
                            conn.makefile("rb").readline()
                            conn.sendall(line)
                            conn.recv(1)  # until the client hangs up

                    server = threading.Thread(target=answer)
                    server.start()
                    status, replies, err = self.run_client(
                        ["--port", str(listener.getsockname()[1]), "send", '{"op":"id_mounted"}'],
                        {"VESKSCRIPT_TOKEN": "t"})
                    server.join()
                self.assertEqual(status, 2, err)
                self.assertEqual(replies, [])
                self.assertIn(said, err)
                self.assertNotIn("Traceback", err)
                self.assertLess(len(err), 500)

    def test_a_long_reply_is_read_in_time_that_grows_with_its_length(self):
        # A screenshot's reply runs to megabytes and reaches the client in
        # small chunks. Counted, not timed: the bytes searched for the line's
        # end stay within a small multiple of the line's length.
        ours, app = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(app.close)
        chunks = 2000
        chunk = b"A" * 1000
        reply = b'{"ok":true,"data":"' + chunk * chunks + b'"}\n'
        searched = []

        class Counting(bytearray):
            def find(self, sub, start=0, *rest):
                searched.append(len(self) - start)
                return bytearray.find(self, sub, start, *rest)

            def __contains__(self, sub):
                searched.append(len(self))
                return bytearray.__contains__(self, sub)

        connection = veskscript.Connection(ours, io.StringIO(), io.StringIO())
        connection.pending = Counting()
        sender = threading.Thread(target=lambda: [app.sendall(reply[i:i + 1000])
                                                  for i in range(0, len(reply), 1000)])
        sender.start()
        self.addCleanup(sender.join)
        ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.assertEqual(connection.read_line(60), {"ok": True, "data": "A" * 1000 * chunks})
        self.assertLess(sum(searched), 4 * len(reply))

    def test_wrong_options_are_refused_with_their_reason(self):
        # NaN seconds never compare past a deadline: the client waited for
        # good. --launch with nothing after it launched nothing and went on
        # to complain about a token.
        cases = [
            (["--connect-secs", "nan", "send", "{}"], "--connect-secs: not a number of seconds: 'nan'"),
            (["--kill-grace-secs", "NaN", "send", "{}"], "--kill-grace-secs: not a number of seconds: 'NaN'"),
            (["--connect-secs", "-1", "send", "{}"], "not a number of seconds: '-1'"),
            (["--connect-secs", "soon", "send", "{}"], "not a number of seconds: 'soon'"),
            (["send", "{}", "--launch"], "--launch needs the program"),
            (["play", "steps.jsonl", "--launch"], "--launch needs the program"),
        ]
        for argv, said in cases:
            with self.subTest(argv=argv):
                err = io.StringIO()
                with unittest.mock.patch("sys.stderr", err), self.assertRaises(SystemExit) as caught:
                    veskscript.main(argv, environ={"VESKSCRIPT_TOKEN": "t"}, out=io.StringIO(), err=err)
                self.assertEqual(caught.exception.code, 2)
                self.assertIn(said, err.getvalue())
        self.assertEqual(veskscript.build_parser().parse_args(["--connect-secs", "inf", "send", "{}"]).connect_secs,
                         float("inf"))

    def test_the_reply_wait_reads_the_timeout_of_either_step_form(self):
        # A step in sequence form carries its timeout_secs by position.
        cases = [
            ({"op": "wait_for", "id": "x", "timeout_secs": 60}, 60),
            (["wait_for", "x", 60], 60),
            (["web_eval", "w", "1+1", None, None, 60], 60),
            (["assert_text", "t", "hi", None, None, 60], 60),
            (["screenshot", "home", 60], 60),
            (["run_tests", [], "never", 60], 60),
            (["wait_for", "x"], 5),
            (["wait_for", "x", None], 5),
            (["tap", "x", False, 60], 5),
        ]
        for step, timeout in cases:
            with self.subTest(step=step):
                self.assertEqual(veskscript.reply_timeout_for(step), timeout + 40.0)

    def test_the_reply_wait_takes_the_apps_wait_for_its_main_thread(self):
        # A slow machine's user raises the app's wait for its user-interface
        # thread, as the app's stall message says; its replies come that
        # much later, and the client must still be waiting for them.
        seen = []
        request = veskscript.Connection.request

        def recording(conn, token, step, reply_timeout):
            seen.append(reply_timeout)
            return request(conn, token, step, reply_timeout)

        veskscript.Connection.request = recording
        self.addCleanup(setattr, veskscript.Connection, "request", request)
        status, replies, err = self.run_client(
            ["send", '{"op":"id_mounted"}', '{"op":"id_mounted","timeout_secs":60}'] + self.launch(),
            {"VESK_SCRIPT_MAIN_TIMEOUT_SECS": "120"})
        self.assertEqual(status, 0, err)
        self.assertEqual(seen, [135.0, 190.0])

        # Read as the app reads it: what it refuses leaves its 30 s.
        cases = [("0.5", 15.5), ("+90", 105.0), (".5", 15.5), ("1e3", 1015.0), ("1e12", 5 + 1e9 + 10),
                 ("0", 45.0), ("-3", 45.0), ("inf", 45.0), ("nan", 45.0), ("1e400", 45.0), (" 60", 45.0),
                 ("60s", 45.0), ("0x10", 45.0), ("", 45.0)]
        for text, timeout in cases:
            with self.subTest(text=text):
                main_wait = veskscript.main_wait_secs({"VESK_SCRIPT_MAIN_TIMEOUT_SECS": text})
                self.assertEqual(veskscript.reply_timeout_for({"op": "tap", "id": "x"}, main_wait), timeout)

    def test_a_launched_program_that_ignores_sigterm_is_killed(self):
        started = time.monotonic()
        status, _, err = self.run_client(["--kill-grace-secs", "0.5", "send", '{"op":"id_mounted"}']
                                         + self.launch("stubborn"))
        self.assertEqual(status, 0, err)
        with open(self.pid_file) as handle:
            pid = int(handle.read())
        self.assertFalse(alive(pid))
        self.assertLess(time.monotonic() - started, 15)

    def test_expect_exit_passes_when_the_app_exits(self):
        # The app answers expect_exit at once; the client must then see it go.
        # The stand-in writes its marker only when it exits by itself, not
        # when the client stops it afterwards.
        cases = [
            ("exits after the reply", 1, ['{"op":"close_window"}', '{"op":"expect_exit","within":60}'], 2),
            ("sequence form", 1, ['["close_window"]', '["expect_exit",60]'], 2),
            ("gone before the reply", 0, ['{"op":"close_window"}', '{"op":"expect_exit","within":60}'], 1),
            ("samples until the end", 1, ['{"op":"memory_watch","interval_ms":100}', '{"op":"close_window"}',
                                          '{"op":"expect_exit","within":60}'], 3),
        ]
        for name, delay, steps, answered in cases:
            with self.subTest(name):
                marker = self.pid_file + ".exited"
                if os.path.exists(marker):
                    os.unlink(marker)
                status, replies, err = self.run_client(["send"] + steps + self.launch(exit_delay=delay))
                self.assertEqual(status, 0, err)
                self.assertEqual(len(replies), answered)
                self.assertTrue(all(r["ok"] for r in replies))
                self.assertTrue(os.path.exists(marker), "the client did not wait for the exit")
                self.assertNotIn("nobody asked", err)

    def test_expect_exit_fails_when_the_app_stays(self):
        cases = [
            ('{"op":"expect_exit","within":0.5}', "0.5s"),
            ('["expect_exit",0.5]', "0.5s"),
            ('{"op":"expect_exit","within":0}', "0s"),
        ]
        for step, within in cases:
            with self.subTest(step=step):
                status, replies, err = self.run_client(["send", '{"op":"id_mounted"}', step] + self.launch())
                self.assertEqual(status, 1, err)
                self.assertEqual([r["ok"] for r in replies], [True, True])
                self.assertIn("the app did not exit within %s" % within, err)

    def test_steps_after_expect_exit_are_refused_before_anything_runs(self):
        # Once the app has exited nothing can answer them.
        path = self.write_script('{"op":"expect_exit"}\n{"op":"id_mounted"}\n')
        for argv in (["send", '{"op":"id_mounted"}', '["expect_exit",1]', '{"op":"id_mounted"}'],
                     ["play", path]):
            with self.subTest(argv=argv):
                status, replies, err = self.run_client(["--port", "1"] + argv, {"VESKSCRIPT_TOKEN": "t"})
                self.assertEqual(status, 2, err)
                self.assertEqual(replies, [])
                self.assertIn("is expect_exit but", err)
                self.assertNotIn("cannot connect", err)

    def test_numbers_json_cannot_carry_are_refused_before_anything_runs(self):
        # Python reads these as infinite or NaN floats; sent, they left the
        # client as "Infinity" or "NaN", which no JSON reader takes.
        document = self.write_script('flow:\n- id_mounted:\n- memory_usage:\n    fail_if_above: .inf\n',
                                     "steps.yaml")
        lines = self.write_script('{"op":"id_mounted"}\n{"op":"memory_usage","fail_if_above":1e400}\n')
        cases = [
            (["send", '{"op":"id_mounted"}', '{"op":"memory_usage","fail_if_above":1e400}'], "step 2:"),
            (["send", '["pause", NaN]'], "step 1:"),
            (["send", '{"op":"tap","id":"b","x":[-Infinity]}'], "step 1:"),
            (["play", lines], "steps.jsonl:2:"),
            (["play", document], "steps.yaml:3:"),
        ]
        for argv, place in cases:
            with self.subTest(argv=argv):
                status, replies, err = self.run_client(["--port", "1"] + argv, {"VESKSCRIPT_TOKEN": "t"})
                self.assertEqual(status, 2, err)
                self.assertEqual(replies, [])
                self.assertIn(place + " the step holds a number JSON cannot carry", err)
                self.assertNotIn("cannot connect", err)

    def test_a_launched_program_that_ends_before_its_port_opens_is_reported(self):
        # A program that fails at start-up (a crash, a missing library, a
        # GApplication that hands its activation to an instance already
        # running) will never listen: the client says so, with its status,
        # rather than retrying for the whole connect time and then blaming
        # the connection.
        cases = [
            ("exits", "import sys; sys.exit(3)", "exited with status 3"),
            ("is killed", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)", "was ended by SIGKILL"),
        ]
        for name, code, said in cases:
            with self.subTest(name):
                status, replies, err = self.run_client(["send", '{"op":"id_mounted"}', "--launch",
                                                        sys.executable, "-c", code])
                self.assertEqual(status, 2, err)
                self.assertEqual(replies, [])
                self.assertIn("%s %s before its automation port opened" % (sys.executable, said), err)
                self.assertNotIn("cannot connect", err)

    def test_nothing_listening_fails_after_the_retry_time(self):
        port = veskscript.free_port()
        status, _, err = self.run_client(["--port", str(port), "--connect-secs", "0.3", "send", "{}"],
                                         {"VESKSCRIPT_TOKEN": "t"})
        self.assertEqual(status, 2)
        self.assertIn("cannot connect", err)


if __name__ == "__main__":
    unittest.main()


class DocumentReaderTest(unittest.TestCase):
    """The YAML subset of the application's veskscript writer."""

    def steps(self, text):
        return veskscript.document_steps(text, "doc.yaml")

    def file_steps(self, text):
        """The steps of a script file holding exactly `text`, line ends as written."""
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", newline="", suffix=".yaml",
                                         delete=False) as handle:
            handle.write(text)
        try:
            return veskscript.script_steps(handle.name)
        finally:
            os.unlink(handle.name)

    def test_the_writers_forms(self):
        cases = [
            ("flow: []\n", []),
            ('flow:\n- input:\n    id: trip_name # "Trip name"\n    text: Paris weekend\n',
             [{"op": "input", "id": "trip_name", "text": "Paris weekend"}]),
            ("flow:\n- tap:\n    id: b\n    if_present: false\n    modifiers: []\n",
             [{"op": "tap", "id": "b", "if_present": False, "modifiers": []}]),
            ("flow:\n- navigate:\n    route: '' # \"Home\"\n", [{"op": "navigate", "route": ""}]),
            ("flow:\n- set_value:\n    id: s\n    value: 7.0\n- select:\n    id: p\n    index: -1\n",
             [{"op": "set_value", "id": "s", "value": 7.0}, {"op": "select", "id": "p", "index": -1}]),
            ("flow:\n- touches:\n    points:\n    - - 1.0\n      - 2.5\n    - - 3.0\n      - 4.0\n",
             [{"op": "touches", "points": [[1.0, 2.5], [3.0, 4.0]]}]),
            ("flow:\n- input:\n    id: n\n    text: |-\n      two\n      lines # kept\n",
             [{"op": "input", "id": "n", "text": "two\nlines # kept"}]),
            ("flow:\n- input:\n    id: n\n    text: |\n      one\n\n",
             [{"op": "input", "id": "n", "text": "one\n"}]),
            ("flow:\n- assert_text:\n    id: 'it''s'\n    text: 'true'\n",
             [{"op": "assert_text", "id": "it's", "text": "true"}]),
            ('flow:\n- input:\n    id: "a\\"b"\n    args:\n      n: 3\n',
             [{"op": "input", "id": 'a"b', "args": {"n": 3}}]),
            ("flow:\n- nav_back: null\n- wait_idle:\non_failure: stop\n",
             [{"op": "nav_back"}, {"op": "wait_idle"}]),
            # A text with a line feed as an item of a list, in each chomping.
            ("flow:\n- drop:\n    files:\n    - |-\n      a\n        b\n    - |\n      c\n\n      d\n    - |+\n      e\n\n"
             "    - f\n    id: d\n",
             [{"op": "drop", "files": ["a\n  b", "c\n\nd\n", "e\n\n", "f"], "id": "d"}]),
            ("flow:\n- assert_no_placeholders:\n    allow:\n    - |-\n\n      x # kept\n",
             [{"op": "assert_no_placeholders", "allow": ["\nx # kept"]}]),
            # A key with a ":" that no blank follows is written plain.
            ("flow:\n- input:\n    args:\n      a:b: c:d\n      'e: f': g\n    id: i\n",
             [{"op": "input", "args": {"a:b": "c:d", "e: f": "g"}, "id": "i"}]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.steps(text), expected)

    def test_texts_keep_what_only_looks_like_white_space_or_quotes(self):
        # YAML's white space is the blank and the tab: other Unicode spaces at
        # the ends of a plain text or on a line of a literal block are text,
        # and a quote inside a plain text starts no quoted one.
        cases = [
            ("flow:\n- input:\n    id: n\n    text: Tokyo\u3000\n", "Tokyo\u3000"),
            ("flow:\n- input:\n    id: n\n    text: \u00a0x\u2028\n", "\u00a0x\u2028"),
            ("flow:\n- input:\n    id: n\n    text: |-\n      a\n      \u3000\n", "a\n\u3000"),
            ("flow:\n- input:\n    id: n\n    text: |-\n      a\n      \t\n", "a\n\t"),
            # Blanks beyond the block's indentation are text; the document's
            # closing line feed ends its last line and adds no empty one.
            ("flow:\n- input:\n    id: n\n    text: |-\n      a\n        \n", "a\n  "),
            ("flow:\n- input:\n    id: n\n    text: |+\n      a\n\n", "a\n\n"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.steps(text), [{"op": "input", "id": "n", "text": expected}])
        self.assertEqual(self.steps("flow:\n- navigate:\n    route: /rock 'n roll # \"Music\"\n"),
                         [{"op": "navigate", "route": "/rock 'n roll"}])

    def test_double_quoted_texts_take_the_escapes_of_yaml(self):
        # The app's writer escapes control characters as YAML does (\x01),
        # which JSON has no form for.
        cases = [
            (r'"bell\x07 esc\x1b nel\x85"', "bell\x07 esc\x1b nel\x85"),
            (r'"\0\a\b\t\n\v\f\r\e\ \"\/\\"', "\0\a\b\t\n\v\f\r\x1b \"/\\"),
            (r'"\N\_\L\P"', "\x85\xa0\u2028\u2029"),
            (r'"bom\ufeff \U0001F600 caf\u00e9"', "bom\ufeff \U0001F600 caf\u00e9"),
            ('"raw \x7f and \u00e9"', "raw \x7f and \u00e9"),
        ]
        for written, expected in cases:
            with self.subTest(written=written):
                self.assertEqual(self.steps("flow:\n- input:\n    id: n\n    text: %s\n" % written),
                                 [{"op": "input", "id": "n", "text": expected}])
        for written in (r'"\q"', r'"\x4"', r'"\u12"', r'"open'):
            with self.subTest(written=written):
                with self.assertRaises(veskscript.ClientError):
                    self.steps("flow:\n- input:\n    id: n\n    text: %s\n" % written)

    def test_what_it_refuses_names_the_line(self):
        cases = [
            ("flow:\n- tap:\n    id: [a, b]\n", "doc.yaml:3"),
            ("flow:\n- tap:\n    id: &anchor x\n", "doc.yaml:3"),
            ("flow:\n- tap:\n      id: a\n    if_present: false\n", "doc.yaml:4"),
            ("flow:\n- tap:\n    id: 'open\n", "doc.yaml:3"),
            ("steps: []\n", "a flow list"),
            ("flow:\n- - tap\n", "not one op"),
            ("flow:\n- tap: b\n", "not a mapping"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(veskscript.ClientError) as caught:
                    self.steps(text)
                self.assertIn(message, str(caught.exception))

    def test_play_tells_a_document_by_any_first_key_from_json_lines(self):
        # The writer sorts a document's keys, so keys it carries besides its
        # flow ("author", "description") may come first; a JSON step begins
        # with "{" or "[", whatever blanks it holds.
        cases = [
            ("author: qa\nflow:\n- undo: null\nname: smoke\n", [{"op": "undo"}]),
            ("# Smoke test\n'a key': 1\nflow: []\n", []),
            ('{"op": "tap", "id": "b"}\n["undo"]\n', [{"op": "tap", "id": "b"}, ["undo"]]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.file_steps(text), expected)

    def test_files_saved_by_an_editor_read_as_written(self):
        # A byte-order mark and CR LF line ends, as some editors save UTF-8,
        # belong to the editor: the first key is still "flow", the first
        # step still JSON, the token still the token.
        bom = "\ufeff"
        cases = [
            (bom + "flow:\r\n- tap:\r\n    id: b\r\n- undo: null\r\n", [{"op": "tap", "id": "b"}, {"op": "undo"}]),
            (bom + "# Smoke test\nflow: []\n", []),
            (bom + '{"op": "tap", "id": "b"}\r\n["undo"]', [{"op": "tap", "id": "b"}, ["undo"]]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.file_steps(text), expected)
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", newline="", delete=False) as handle:
            handle.write(bom + "secret\r\n")
        try:
            args = veskscript.build_parser().parse_args(["--token-file", handle.name, "send", "{}"])
            self.assertEqual(veskscript.read_token(args, {}), "secret")
        finally:
            os.unlink(handle.name)

    def test_a_tab_after_a_keys_colon_separates_it(self):
        # A tab typed after a key's ":" made the line a text, and the entry
        # was refused as having no fields; the writer never writes one.
        self.assertEqual(self.file_steps("flow:\t# steps\n- tap:\n    id:\tb\n    if_present:\tfalse\n"),
                         [{"op": "tap", "id": "b", "if_present": False}])
        self.assertEqual(self.steps("flow:\n- input:\n    id: n\n    text: a:\tb\n"),
                         [{"op": "input", "id": "n", "text": "a:\tb"}])

    def test_a_document_may_stand_between_its_markers(self):
        # "---" before a document and "..." after it, as people and other
        # tools write YAML: a start marker had the file taken for JSON lines
        # and refused as not JSON.
        cases = [
            ("---\nflow:\n- undo: null\n", [{"op": "undo"}]),
            ("# Smoke test\n--- # recorded\nflow:\n- tap:\n    id: b\nname: smoke\n...\n",
             [{"op": "tap", "id": "b"}]),
            ("flow:\n- undo: null\n...\n# done\n", [{"op": "undo"}]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.file_steps(text), expected)
        for text in ("---\nflow: []\n---\nflow: []\n", "flow: []\n...\nflow: []\n"):
            with self.subTest(text=text):
                with self.assertRaises(veskscript.ClientError) as caught:
                    self.steps(text)
                self.assertIn("doc.yaml:3: a second document", str(caught.exception))

    def test_play_reads_a_recording(self):
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as handle:
            handle.write('flow:\n- tap:\n    id: b # "Book"\n    if_present: false\n    modifiers: []\n')
        try:
            self.assertEqual(veskscript.script_steps(handle.name),
                             [{"op": "tap", "id": "b", "if_present": False, "modifiers": []}])
        finally:
            os.unlink(handle.name)
