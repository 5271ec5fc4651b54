#!/usr/bin/python3
"""Command-line client of a Vesk application's automation server.

Sends steps as JSON request lines to the loopback server of a running app
(or of one it launches) and prints each reply. Unsolicited memory sample
lines of a memory watch are told apart from replies and printed to standard
error. The exit status is 0 only when every step answered ok.

The token comes from VESKSCRIPT_TOKEN or from --token-file, never from the
command line: other users of the machine can read a process's arguments.

  VESKSCRIPT_TOKEN=... veskscript.py --port 7341 send '{"op":"id_mounted"}'
  veskscript.py --token-file tok play steps.jsonl
  veskscript.py play steps.jsonl --launch ./build/app/vesk-travel --flag

A script file holds one JSON step per line; blank lines and lines starting
with "#" are skipped; playing stops at the first step that fails. A pause
step is answered at once by the app; the client then does the waiting,
reading sample lines meanwhile.

Python standard library only.
"""

import argparse
import json
import os
import secrets
import signal
import socket
import subprocess
import sys
import time

CONNECT_RETRY_SECS = 20.0
KILL_GRACE_SECS = 5.0


class ClientError(Exception):
    pass


class Connection:
    """One connection: whole lines in, whole lines out."""

    def __init__(self, sock, out, err):
        self.sock = sock
        self.pending = b""
        self.out = out
        self.err = err

    def read_line(self, timeout):
        """The next line as parsed JSON, or None when the time ran out."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self.pending:
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.sock.settimeout(left)
            else:
                self.sock.settimeout(None)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                raise ClientError("the app closed the connection")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        try:
            return json.loads(line.decode("utf-8"))
        except ValueError as error:
            raise ClientError("unreadable line from the app: %s" % error)

    def print_sample(self, line):
        sample = line.get("memory_sample") or {}
        print("memory_sample bytes=%s metric=%s" % (sample.get("bytes"), sample.get("metric")),
              file=self.err)

    def request(self, token, step, reply_timeout):
        """Sends one step and answers its reply; samples on the way are printed."""
        payload = json.dumps({"token": token, "step": step}, separators=(",", ":")) + "\n"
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


def is_sample(line):
    return isinstance(line, dict) and "memory_sample" in line


def read_token(args, environ):
    if args.token_file:
        with open(args.token_file, "r", encoding="utf-8") as handle:
            token = handle.read().rstrip("\r\n")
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
    if not isinstance(step, (dict, list)):
        raise ClientError("%s: a step is a JSON object or array" % where)
    return step


def script_steps(path):
    steps = []
    with open(path, "r", encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            steps.append(parse_step(text, "%s:%d" % (path, number)))
    return steps


def reply_timeout_for(step):
    # The app retries a step for its timeout and may wait up to 30 s for its
    # user-interface thread on top.
    timeout = step.get("timeout_secs") if isinstance(step, dict) else None
    base = timeout if isinstance(timeout, (int, float)) and timeout > 0 else 5.0
    return base + 40.0


def connect(host, port, retry_secs):
    deadline = time.monotonic() + retry_secs
    while True:
        try:
            return socket.create_connection((host, port), timeout=5)
        except OSError as error:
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


def run_steps(conn, token, steps, out):
    """Plays the steps in order; True when every one answered ok."""
    for step in steps:
        reply = conn.request(token, step, reply_timeout_for(step))
        print(json.dumps(reply, separators=(",", ":")), file=out, flush=True)
        if not reply.get("ok"):
            return False
        op = step.get("op") if isinstance(step, dict) else (step[0] if step else None)
        if op == "pause":
            secs = step.get("secs", 0) if isinstance(step, dict) else (step[1] if len(step) > 1 else 0)
            if isinstance(secs, (int, float)) and secs > 0:
                conn.drain_samples(float(secs))
    return True


def build_parser():
    # No abbreviations: "--token x" must not pass for "--token-file x".
    parser = argparse.ArgumentParser(prog="veskscript.py", description=__doc__.split("\n\n")[0],
                                     allow_abbrev=False)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, help="the server's port (default: VESKSCRIPT_PORT)")
    parser.add_argument("--token-file", help="a file holding the token (default: VESKSCRIPT_TOKEN)")
    parser.add_argument("--connect-secs", type=float, default=CONNECT_RETRY_SECS,
                        help="how long to retry connecting (default 20)")
    parser.add_argument("--kill-grace-secs", type=float, default=KILL_GRACE_SECS,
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
    args = build_parser().parse_args(argv)
    process = None
    try:
        if args.command == "send":
            steps = [parse_step(text, "step %d" % (i + 1)) for i, text in enumerate(args.steps)]
        else:
            steps = script_steps(args.file)
        if args.launch:
            port = free_port()
            token = secrets.token_hex(32)
            child_env = dict(environ, VESKSCRIPT_PORT=str(port), VESKSCRIPT_TOKEN=token)
            process = subprocess.Popen(args.launch, env=child_env)
        else:
            token = read_token(args, environ)
            port = args.port if args.port is not None else int(environ.get("VESKSCRIPT_PORT", "0") or 0)
            if not 0 < port < 65536:
                raise ClientError("no port: give --port or set VESKSCRIPT_PORT")
        sock = connect(args.host, port, args.connect_secs)
        with sock:
            ok = run_steps(Connection(sock, out, err), token, steps, out)
        return 0 if ok else 1
    except (ClientError, OSError) as error:
        print("veskscript: %s" % error, file=err)
        return 2
    finally:
        if process is not None:
            stop_program(process, args.kill_grace_secs)


if __name__ == "__main__":
    sys.exit(main())
