#!/usr/bin/python3
"""Command-line client of a Vesk application's automation server.

Sends steps as JSON request lines to the loopback server of a running app
(or of one it launches) and prints each reply. Unsolicited memory sample
lines of a memory watch are told apart from replies and printed to standard
error. The exit status is 0 only when every step answered ok (and an
expect_exit saw the app exit, and a run_tests report holds no failed test).

The token comes from VESKSCRIPT_TOKEN or from --token-file, never from the
command line: other users of the machine can read a process's arguments.

  VESKSCRIPT_TOKEN=... veskscript.py --port 7341 send '{"op":"id_mounted"}'
  veskscript.py --token-file tok play steps.jsonl
  veskscript.py play steps.jsonl --launch ./build/app/vesk-travel --flag

A script file holds one JSON step per line; blank lines and lines starting
with "#" are skipped; playing stops at the first step that fails and names
it on standard error by its line (a document's step by the line of its flow
entry) with the app's reason. A file whose first line of content is a key
("flow:", or another top-level key of the document such as "author: qa")
is a veskscript document as the
application writes it (VESK_RECORD): the YAML subset its writer uses. A pause
step is answered at once by the app; the client then does the waiting,
reading sample lines meanwhile.

A run_tests step whose report gives a test the verdict "fail" fails like a
step that answered an error, in send and play alike: the failed tests are
named on standard error with their messages, and nothing after it runs.

An expect_exit step is answered at once as well; the client then waits up to
its `within` seconds (10 s when it gives none) for the app to end the
connection, which the app's server does only by the app's exit, and fails
the step when it does not. An app that is gone before it could answer has
exited too. No step may follow an expect_exit: a script that puts one there
is refused before anything runs.

The app closes a connection whose first line with the right token has not
come within 5 s, caps a step's timeout_secs at 3600 s, and stops waiting on a
step (wait_for and the like) once its client's connection was reset; a
client that closed it in order is waited for to the step's timeout, since
that looks the same as a client that only ended its sending. The client
waits for a reply as long as the app may take to give it: the step's timeout
and the app's wait for its user-interface thread (VESK_SCRIPT_MAIN_TIMEOUT_SECS
of the client's environment, which a launched app shares), and 10 s more.

Python standard library only.
"""

import argparse
import json
import math
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import time

CONNECT_RETRY_SECS = 20.0
KILL_GRACE_SECS = 5.0
# The longest single wait on the socket: a socket timeout holds no more than
# some 292 years, and a step's timeout_secs or a pause may ask for longer.
# The reading loop looks at its own deadline again after each wait.
LONGEST_WAIT_SECS = 3600.0
# How long an expect_exit that gives no `within` leaves the app to exit.
EXPECT_EXIT_SECS = 10.0
# How long the app waits for its user-interface thread, unless
# VESK_SCRIPT_MAIN_TIMEOUT_SECS says otherwise, and the most it takes from it.
MAIN_WAIT_SECS = 30.0
LONGEST_MAIN_WAIT_SECS = 1e9


class ClientError(Exception):
    pass


class ConnectionEnded(ClientError):
    """The app ended the connection."""


class Connection:
    """One connection: whole lines in, whole lines out."""

    def __init__(self, sock, out, err):
        self.sock = sock
        self.pending = bytearray()
        self.out = out
        self.err = err

    def read_line(self, timeout):
        """The next line as parsed JSON, or None when the time ran out."""
        deadline = None if timeout is None else time.monotonic() + timeout
        # Only the bytes that came since the last look are searched for the
        # line's end: a screenshot's reply runs to megabytes, and searching
        # (and copying) it whole at every chunk took time growing with the
        # square of its length.
        searched = 0
        while self.pending.find(b"\n", searched) < 0:
            searched = len(self.pending)
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.sock.settimeout(min(left, LONGEST_WAIT_SECS))
            else:
                self.sock.settimeout(None)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue  # the deadline, looked at above, tells whether time ran out
            if not chunk:
                raise ConnectionEnded("the app closed the connection")
            self.pending += chunk
        return self.take_line()

    def take_line(self):
        end = self.pending.index(b"\n")
        line = bytes(self.pending[:end])
        del self.pending[:end + 1]
        try:
            answer = json.loads(line.decode("utf-8"))
        except ValueError as error:
            raise ClientError("unreadable line from the app: %s" % error)
        except RecursionError:
            raise ClientError("unreadable line from the app: nested too deeply")
        # Every line the app writes is an object; anything else is no reply
        # this client can read, and says so rather than ending in a traceback.
        if not isinstance(answer, dict):
            raise ClientError("unreadable line from the app: not a JSON object: %s" % shortened(line))
        return answer

    def print_sample(self, line):
        sample = line.get("memory_sample")
        if not isinstance(sample, dict):
            raise ClientError("unreadable line from the app: a memory sample that is not an object: %s"
                              % shortened(json.dumps(line)))
        print("memory_sample bytes=%s metric=%s" % (sample.get("bytes"), sample.get("metric")),
              file=self.err)

    def request(self, token, step, reply_timeout):
        """Sends one step and answers its reply; samples on the way are printed."""
        payload = json.dumps({"token": token, "step": step}, separators=(",", ":"), allow_nan=False) + "\n"
        self.sock.sendall(payload.encode("utf-8"))
        deadline = time.monotonic() + reply_timeout
        while True:
            line = self.read_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                raise ClientError("no reply within %gs" % reply_timeout)
            if is_sample(line):
                self.print_sample(line)
                continue
            return line

    def drain_samples(self, secs):
        """Reads sample lines for `secs` seconds (a client-side pause)."""
        deadline = time.monotonic() + secs
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            line = self.read_line(left)
            if line is None:
                return
            if is_sample(line):
                self.print_sample(line)
            else:
                raise ClientError("a reply nobody asked for: %s" % json.dumps(line))

    def wait_for_end(self, secs):
        """Reads sample lines until the app ends the connection; True when
        it did within `secs` seconds. Looks at least once, however short.

        The app's server keeps a connection that has shown its token open
        until the client ends it; the app's exit is what ends it otherwise,
        the kernel closing the socket with the process."""
        deadline = time.monotonic() + secs
        while True:
            while b"\n" in self.pending:
                line = self.take_line()
                if not is_sample(line):
                    raise ClientError("a reply nobody asked for: %s" % json.dumps(line))
                self.print_sample(line)
            left = deadline - time.monotonic()
            self.sock.settimeout(min(max(left, 0.001), LONGEST_WAIT_SECS))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                if time.monotonic() >= deadline:
                    return False
                continue
            except ConnectionError:
                return True  # a reset ends it too
            if not chunk:
                return True
            self.pending += chunk


def is_sample(line):
    return isinstance(line, dict) and "memory_sample" in line


def shortened(text, limit=200):
    """A line of the app's for a message: its start only, however long it is."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return text if len(text) <= limit else text[:limit] + "..."


def read_text(path):
    # Editors that save UTF-8 with a byte-order mark put it before the first
    # line, where it would become part of the document's first key or of the
    # token: it is the editor's, not the text's.
    with open(path, "r", encoding="utf-8-sig") as handle:
        try:
            return handle.read()
        except UnicodeDecodeError as error:
            raise ClientError("%s: not UTF-8: %s" % (path, error))


def read_token(args, environ):
    if args.token_file:
        token = read_text(args.token_file).rstrip("\r\n")
    else:
        token = environ.get("VESKSCRIPT_TOKEN")
    if not token:
        raise ClientError("no token: set VESKSCRIPT_TOKEN or give --token-file")
    return token


def parse_step(text, where):
    try:
        step = json.loads(text)
    except ValueError as error:
        raise ClientError("%s: not JSON: %s" % (where, error))
    except RecursionError:
        # Python's reader recurses per level: a refusal like any other, not
        # a traceback with the status of a failed step.
        raise ClientError("%s: nested too deeply" % where)
    if not isinstance(step, (dict, list)):
        raise ClientError("%s: a step is a JSON object or array" % where)
    return step


class YamlSubset:
    """Reads the block-style YAML the application writes for veskscript
    documents: mappings and sequences by indentation, plain, single- and
    double-quoted scalars, [] and {}, literal blocks, and comments. Anything
    else is refused with the line it stands on."""

    INT = re.compile(r"^[-+]?[0-9]+$")
    FLOAT = re.compile(r"^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$")

    def __init__(self, text, where):
        self.lines = text.replace("\r\n", "\n").split("\n")
        # The line feed that ends the last line opens no line of its own.
        if self.lines and self.lines[-1] == "":
            self.lines.pop()
        self.where = where
        # The line each item of a list starts on, by the list: a failing
        # step is told by the line of its flow entry.
        self.item_lines = {}
        self.at = 0

    def fail(self, message):
        raise ClientError("%s:%d: %s" % (self.where, self.at + 1, message))

    # YAML's white space is the blank and the tab only: other Unicode spaces
    # (a no-break or an ideographic space, a line separator) at the ends of a
    # plain text belong to the text.
    WHITE = " \t"

    @staticmethod
    def strip_comment(line):
        # A quoted text starts only where a value does: at the start of the
        # content, after an item's "- " or after a key's ": ". A quote inside
        # a plain text (/rock 'n roll) is part of it.
        quote = None
        value_start = True
        i = 0
        while i < len(line):
            c = line[i]
            if quote == "'":
                if c == "'":
                    if i + 1 < len(line) and line[i + 1] == "'":
                        i += 1
                    else:
                        quote = None
            elif quote == '"':
                if c == "\\":
                    i += 1
                elif c == '"':
                    quote = None
            elif c in "'\"" and value_start:
                quote = c
                value_start = False
            elif c == "#" and (i == 0 or line[i - 1] in YamlSubset.WHITE):
                return line[:i].rstrip(YamlSubset.WHITE)
            elif c in YamlSubset.WHITE:
                pass
            elif c in "-:" and line[i + 1:i + 2] in ("", " "):
                value_start = value_start or c == ":"
            else:
                value_start = False
            i += 1
        return line.rstrip(YamlSubset.WHITE)

    def peek(self):
        while self.at < len(self.lines):
            content = self.strip_comment(self.lines[self.at])
            if content.strip(self.WHITE):
                if "\t" in content[:len(content) - len(content.lstrip(self.WHITE))]:
                    self.fail("a tab in the indentation")
                return len(content) - len(content.lstrip(" ")), content.strip(self.WHITE)
            self.at += 1
        return None

    @staticmethod
    def is_item(content):
        return content == "-" or content.startswith("- ")

    # The markers a person or another tool may put around a document: "---"
    # before it and "..." after it, each alone on its line at column 0.
    START = (0, "---")
    END = (0, "...")

    def document(self):
        first = self.peek()
        if first == self.START:
            self.at += 1
            first = self.peek()
        if first is None:
            return None
        if first[0] != 0:
            self.fail("the document must start at column 0")
        value = self.block(0)
        ended = self.peek() == self.END
        if ended:
            self.at += 1
        rest = self.peek()
        if rest is not None:
            self.fail("a second document: a veskscript file holds one" if ended or rest in (self.START, self.END)
                      else "unexpected indentation")
        return value

    def block(self, indent):
        line = self.peek()
        if self.is_item(line[1]):
            return self.sequence(indent)
        if self.split_key(line[1]) is None:
            value = self.scalar(line[1])
            self.at += 1
            return value
        return self.mapping(indent)

    def split_key(self, content):
        if content[:1] in "'\"":
            end = self.quoted_end(content)
            if end is None or not content[end:].startswith(":"):
                return None
            key, rest = self.scalar(content[:end]), content[end + 1:]
        else:
            # A plain key may hold a ":" not followed by a blank ("a:b"); a
            # tab after the ":" separates like a space, as a person may type.
            match = re.match(r"^(.*?):([ \t]|$)", content)
            if not match:
                return None
            key, rest = match.group(1), content[match.end():]
        return key, rest.strip(self.WHITE)

    @staticmethod
    def quoted_end(content):
        quote = content[0]
        i = 1
        while i < len(content):
            if quote == "'" and content[i] == "'":
                if content[i + 1:i + 2] == "'":
                    i += 2
                    continue
                return i + 1
            if quote == '"':
                if content[i] == "\\":
                    i += 2
                    continue
                if content[i] == '"':
                    return i + 1
            i += 1
        return None

    def mapping(self, indent):
        result = {}
        while True:
            line = self.peek()
            if line is None or line[0] < indent or line in (self.START, self.END):
                return result
            if line[0] > indent:
                self.fail("unexpected indentation")
            if self.is_item(line[1]):
                return result
            split = self.split_key(line[1])
            if split is None:
                self.fail("expected a key")
            key, rest = split
            if key in result:
                self.fail("the key %r twice" % key)
            if rest.startswith("|"):
                self.at += 1
                result[key] = self.literal(indent, rest)
            elif rest:
                result[key] = self.scalar(rest)
                self.at += 1
            else:
                self.at += 1
                following = self.peek()
                if following is not None and (following[0] > indent or
                                              (following[0] == indent and self.is_item(following[1]))):
                    result[key] = self.block(following[0])
                else:
                    result[key] = None

    def sequence(self, indent):
        items = []
        lines = []
        self.item_lines[id(items)] = (items, lines)
        while True:
            line = self.peek()
            if line is None or line[0] < indent:
                return items
            if line[0] > indent:
                self.fail("unexpected indentation")
            if not self.is_item(line[1]):
                return items
            lines.append(self.at + 1)
            rest = line[1][1:].lstrip(" ")
            if not rest:
                self.at += 1
                following = self.peek()
                items.append(self.block(following[0]) if following is not None and following[0] > indent else None)
                continue
            if rest.startswith("|"):
                # A text with a line feed, as the writer puts it in a list.
                self.at += 1
                items.append(self.literal(indent, rest))
                continue
            # The item's content continues on this line, further in.
            inner = indent + len(line[1]) - len(rest)
            self.lines[self.at] = " " * inner + self.strip_comment(self.lines[self.at]).strip(self.WHITE)[len(line[1]) - len(rest):]
            items.append(self.block(inner))

    def literal(self, indent, header):
        chomp = header[1:2] if header[1:2] in ("-", "+") else ""
        body = []
        block_indent = None
        while self.at < len(self.lines):
            raw = self.lines[self.at]
            # Blanks beyond the block's indentation are text of their own.
            if raw.strip(" ") or (block_indent is not None and len(raw) > block_indent):
                here = len(raw) - len(raw.lstrip(" "))
                if here <= indent:
                    break
                if block_indent is None:
                    block_indent = here
                if here < block_indent:
                    break
                body.append(raw[block_indent:])
            else:
                body.append("")
            self.at += 1
        while body and body[-1] == "" and chomp != "+":
            body.pop()
        text = "\n".join(body)
        if chomp == "":
            text += "\n" if body else ""
        elif chomp == "+":
            text += "\n"
        return text

    # The escapes of a YAML double-quoted text: the app's writer uses them
    # for control characters (\x01), which JSON has no form for.
    ESCAPES = {"0": "\0", "a": "\a", "b": "\b", "t": "\t", "\t": "\t", "n": "\n", "v": "\v", "f": "\f",
               "r": "\r", "e": "\x1b", " ": " ", '"': '"', "/": "/", "\\": "\\", "N": "\x85", "_": "\xa0",
               "L": "\u2028", "P": "\u2029"}
    HEX_DIGITS = {"x": 2, "u": 4, "U": 8}

    def double_quoted(self, body):
        out = []
        i = 0
        while i < len(body):
            c = body[i]
            if c != "\\":
                out.append(c)
                i += 1
                continue
            code = body[i + 1:i + 2]
            if code in self.ESCAPES:
                out.append(self.ESCAPES[code])
                i += 2
            elif code in self.HEX_DIGITS:
                digits = body[i + 2:i + 2 + self.HEX_DIGITS[code]]
                if len(digits) != self.HEX_DIGITS[code] or any(d not in "0123456789abcdefABCDEF" for d in digits):
                    self.fail("a double-quoted text with a bad \\%s escape" % code)
                value = int(digits, 16)
                if value > 0x10FFFF:
                    self.fail("a double-quoted text with a bad \\%s escape" % code)
                out.append(chr(value))
                i += 2 + len(digits)
            else:
                self.fail("a double-quoted text this reader does not know")
        return "".join(out)

    def scalar(self, text):
        if text[:1] == "'":
            if self.quoted_end(text) != len(text):
                self.fail("an unfinished quoted text")
            return text[1:-1].replace("''", "'")
        if text[:1] == '"':
            if self.quoted_end(text) != len(text):
                self.fail("an unfinished quoted text")
            return self.double_quoted(text[1:-1])
        if text == "[]":
            return []
        if text == "{}":
            return {}
        if text[:1] in "[{&*!|>%@`":
            self.fail("a YAML form the application never writes: %s" % text)
        if text in ("null", "~", "Null", "NULL"):
            return None
        if text in ("true", "True", "TRUE"):
            return True
        if text in ("false", "False", "FALSE"):
            return False
        if self.INT.match(text):
            return int(text)
        if self.FLOAT.match(text):
            return float(text)
        lowered = text.lower()
        if lowered in (".inf", "+.inf"):
            return float("inf")
        if lowered == "-.inf":
            return float("-inf")
        if lowered == ".nan":
            return float("nan")
        return text


def document_steps(text, where):
    """The steps of a veskscript document, in flow order."""
    return document_steps_and_places(text, where)[0]


def document_steps_and_places(text, where):
    """The steps of a veskscript document, in flow order, and where each
    stands ("doc.yaml:4", the line its flow entry starts on)."""
    reader = YamlSubset(text, where)
    try:
        document = reader.document()
    except RecursionError:
        # The reader recurses per level of nesting.
        reader.fail("nested too deeply")
    if not isinstance(document, dict) or not isinstance(document.get("flow"), list):
        raise ClientError("%s: a veskscript document holds a flow list" % where)
    steps = []
    for number, entry in enumerate(document["flow"], 1):
        if not isinstance(entry, dict) or len(entry) != 1:
            raise ClientError("%s: flow entry %d is not one op with its fields" % (where, number))
        op, fields = next(iter(entry.items()))
        if fields is None:
            fields = {}
        if not isinstance(fields, dict):
            raise ClientError("%s: the fields of flow entry %d are not a mapping" % (where, number))
        step = {"op": op}
        step.update(fields)
        steps.append(step)
    _, lines = reader.item_lines.get(id(document["flow"]), (None, []))
    places = ["%s:%d" % (where, line) for line in lines]
    if len(places) != len(steps):
        places = ["%s: flow entry %d" % (where, number) for number in range(1, len(steps) + 1)]
    return steps, places


# The first line of a veskscript document: a key of its top-level mapping.
# That is "flow:" in a recording, but the writer sorts the document's keys,
# so any other key a document carries ("author: qa") may stand before it. A
# line of JSON steps begins with "{" or "[".
DOCUMENT_KEY = re.compile(r"""^(?:'(?:[^']|'')*'|"(?:[^"\\]|\\.)*"|[^\s{\[\]}#'"|>!&*%@`,?-].*?):(?:[ \t]|$)""")
# Or the marker of a document's start, alone or before a comment.
DOCUMENT_START = re.compile(r"^---(?:[ \t]+#.*)?$")


def script_steps(path):
    return script_steps_and_places(path)[0]


def script_steps_and_places(path):
    """The steps of a script file and where each stands in it."""
    text = read_text(path)
    for line in text.split("\n"):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        if DOCUMENT_KEY.match(stripped) or DOCUMENT_START.match(stripped):
            return document_steps_and_places(text, path)
        break
    steps = []
    places = []
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        places.append("%s:%d" % (path, number))
        steps.append(parse_step(stripped, places[-1]))
    return steps, places


# Where the ops that carry timeout_secs hold it in a step of sequence form
# (the op first, then the fields in their order).
TIMEOUT_POSITIONS = {"wait_for": 2, "screenshot": 2, "run_tests": 3, "web_eval": 5, "assert_text": 5}


# The number forms the app takes for VESK_SCRIPT_MAIN_TIMEOUT_SECS.
PLAIN_FLOAT = re.compile(r"^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$")


def main_wait_secs(environ):
    """How long the app waits for its user-interface thread, read from the
    environment the way the app reads it."""
    text = environ.get("VESK_SCRIPT_MAIN_TIMEOUT_SECS")
    if text is None or not PLAIN_FLOAT.match(text):
        return MAIN_WAIT_SECS
    value = float(text)
    if not math.isfinite(value) or not value > 0:
        return MAIN_WAIT_SECS
    return min(value, LONGEST_MAIN_WAIT_SECS)


def reply_timeout_for(step, main_wait=MAIN_WAIT_SECS):
    # The app retries a step for its timeout and may wait for its
    # user-interface thread on top: a slow machine's user raises that wait
    # (VESK_SCRIPT_MAIN_TIMEOUT_SECS), and the reply must still be read.
    if isinstance(step, dict):
        timeout = step.get("timeout_secs")
    else:
        position = TIMEOUT_POSITIONS.get(step[0]) if step and isinstance(step[0], str) else None
        timeout = step[position] if position is not None and position < len(step) else None
    base = timeout if isinstance(timeout, (int, float)) and timeout > 0 else 5.0
    return base + main_wait + 10.0


def failed_tests(reply):
    """The (name, message) of every test a run_tests report gives the
    verdict "fail", in report order. The app answers a finished run with
    ok true whatever its verdicts: the report is the answer, and a suite
    with failing tests must not pass for one that passed."""
    data = reply.get("data")
    tests = data.get("tests") if isinstance(data, dict) else None
    if not isinstance(tests, list):
        return []
    failed = []
    for test in tests:
        if isinstance(test, dict) and test.get("verdict") == "fail":
            failed.append((test.get("name"), test.get("message", "no reason given")))
    return failed


def step_op(step):
    if isinstance(step, dict):
        return step.get("op")
    return step[0] if step else None


def expect_exit_secs(step):
    """How long an expect_exit step gives the app to exit."""
    if isinstance(step, dict):
        within = step.get("within")
    else:
        within = step[1] if len(step) > 1 else None
    if isinstance(within, bool) or not isinstance(within, (int, float)):
        return EXPECT_EXIT_SECS
    return max(0.0, float(within))


def check_nothing_follows_an_exit(steps):
    for number, step in enumerate(steps[:-1], 1):
        if step_op(step) == "expect_exit":
            raise ClientError("step %d is expect_exit but %d more step(s) follow it: no step can run "
                              "once the app has exited" % (number, len(steps) - number))


def check_every_number_is_finite(steps, places):
    # Python reads 1e400 or YAML's .inf as an infinite float, which JSON
    # cannot carry: sent as written, the app got "Infinity" and refused the
    # line as malformed, far from the step that held it.
    for step, place in zip(steps, places):
        try:
            json.dumps(step, allow_nan=False)
        except ValueError:
            raise ClientError("%s: the step holds a number JSON cannot carry (infinite or not a number)"
                              % place)


def parse_port(text):
    """VESKSCRIPT_PORT as a number; 0 (no port) when unset or not one."""
    try:
        return int(text or 0)
    except ValueError:
        return 0


def exit_text(code):
    if code < 0:
        try:
            return "was ended by %s" % signal.Signals(-code).name
        except ValueError:
            return "was ended by signal %d" % -code
    return "exited with status %d" % code


def connect(host, port, retry_secs, process=None, program=None):
    """A connection to the server; with `process`, the launched program,
    whose end stops the retrying at once: nothing will ever listen then,
    and what the user needs to hear is that the program is gone."""
    deadline = time.monotonic() + retry_secs
    while True:
        try:
            return socket.create_connection((host, port), timeout=5)
        except OSError as error:
            if process is not None and process.poll() is not None:
                raise ClientError("%s %s before its automation port opened"
                                  % (program, exit_text(process.returncode)))
            if time.monotonic() >= deadline:
                raise ClientError("cannot connect to %s:%d: %s" % (host, port, error))
            time.sleep(0.1)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop_program(process, grace):
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_steps(conn, token, steps, out, main_wait=MAIN_WAIT_SECS, places=None):
    """Plays the steps in order; True when every one answered ok and an
    expect_exit saw the app go. A step that fails is named on standard
    error by its place in the script (`places`, one per step), so that in a
    long recording with the same element tapped many times one knows which
    step it was."""
    for number, step in enumerate(steps):
        op = step_op(step)
        place = places[number] if places is not None else "step %d" % (number + 1)
        try:
            reply = conn.request(token, step, reply_timeout_for(step, main_wait))
        except (ConnectionEnded, ConnectionError):
            if op != "expect_exit":
                raise
            # The app exited before it could answer: what the step expects.
            print("veskscript: the app exited before it answered expect_exit", file=conn.err)
            return True
        print(json.dumps(reply, separators=(",", ":")), file=out, flush=True)
        if not reply.get("ok"):
            what = op if isinstance(op, str) else "the step"
            print("veskscript: %s: %s failed: %s" % (place, what, reply.get("error", "no reason given")),
                  file=conn.err, flush=True)
            return False
        if op == "run_tests":
            failed = failed_tests(reply)
            if failed:
                total = len(reply["data"]["tests"])
                print("veskscript: %s: run_tests: %d of %d tests failed" % (place, len(failed), total),
                      file=conn.err)
                for name, message in failed:
                    print("veskscript:   %s: %s" % (name, message), file=conn.err)
                conn.err.flush()
                return False
        if op == "expect_exit":
            secs = expect_exit_secs(step)
            if not conn.wait_for_end(secs):
                print("veskscript: %s: the app did not exit within %gs" % (place, secs), file=conn.err)
                return False
        elif op == "pause":
            secs = step.get("secs", 0) if isinstance(step, dict) else (step[1] if len(step) > 1 else 0)
            if isinstance(secs, (int, float)) and secs > 0:
                conn.drain_samples(float(secs))
    return True


def seconds(text):
    """A number of seconds for an option: 0 or more (inf waits for good).
    NaN compares false with every deadline, so a wait on it never ended."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("not a number of seconds: %r" % text)
    if math.isnan(value) or value < 0:
        raise argparse.ArgumentTypeError("not a number of seconds: %r" % text)
    return value


def build_parser():
    # No abbreviations: "--token x" must not pass for "--token-file x".
    parser = argparse.ArgumentParser(prog="veskscript.py", description=__doc__.split("\n\n")[0],
                                     allow_abbrev=False)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, help="the server's port (default: VESKSCRIPT_PORT)")
    parser.add_argument("--token-file", help="a file holding the token (default: VESKSCRIPT_TOKEN)")
    parser.add_argument("--connect-secs", type=seconds, default=CONNECT_RETRY_SECS,
                        help="how long to retry connecting (default 20)")
    parser.add_argument("--kill-grace-secs", type=seconds, default=KILL_GRACE_SECS,
                        help="after SIGTERM, how long a launched program has before SIGKILL (default 5)")
    commands = parser.add_subparsers(dest="command", required=True)
    send = commands.add_parser("send", help="send steps given as JSON arguments")
    send.add_argument("steps", nargs="+", metavar="STEP")
    play = commands.add_parser("play", help="play a file of JSON steps, one per line")
    play.add_argument("file")
    for sub in (send, play):
        sub.add_argument("--launch", nargs=argparse.REMAINDER, metavar="PROGRAM",
                         help="start PROGRAM with ARGS on a free port with a fresh token; must come last")
    return parser


def main(argv=None, environ=None, out=None, err=None):
    environ = dict(os.environ if environ is None else environ)
    out = sys.stdout if out is None else out
    err = sys.stderr if err is None else err
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.launch is not None and not args.launch:
        # Without a program the steps went to whatever port and token the
        # environment held, and the user heard only about a missing token.
        parser.error("--launch needs the program to start (and its arguments) after it")
    process = None
    try:
        if args.command == "send":
            places = ["step %d" % (i + 1) for i in range(len(args.steps))]
            steps = [parse_step(text, place) for text, place in zip(args.steps, places)]
        else:
            steps, places = script_steps_and_places(args.file)
        check_nothing_follows_an_exit(steps)
        check_every_number_is_finite(steps, places)
        if args.launch:
            port = free_port()
            token = secrets.token_hex(32)
            child_env = dict(environ, VESKSCRIPT_PORT=str(port), VESKSCRIPT_TOKEN=token)
            process = subprocess.Popen(args.launch, env=child_env)
        else:
            token = read_token(args, environ)
            port = args.port if args.port is not None else parse_port(environ.get("VESKSCRIPT_PORT", ""))
            if not 0 < port < 65536:
                raise ClientError("no port: give --port or set VESKSCRIPT_PORT")
        sock = connect(args.host, port, args.connect_secs, process, args.launch[0] if args.launch else None)
        with sock:
            # A launched app gets this environment too.
            ok = run_steps(Connection(sock, out, err), token, steps, out, main_wait_secs(environ), places)
        return 0 if ok else 1
    except (ClientError, OSError) as error:
        print("veskscript: %s" % error, file=err)
        return 2
    finally:
        if process is not None:
            stop_program(process, args.kill_grace_secs)


if __name__ == "__main__":
    sys.exit(main())
