#!/usr/bin/python3
"""A stand-in app for the client's tests: serves the automation protocol on
VESKSCRIPT_PORT with VESKSCRIPT_TOKEN, like the real server's line rules
(token check, one reply per line, sample lines of a memory watch).

Its first argument picks how it behaves when told to stop: "polite" exits
on SIGTERM, "stubborn" ignores it. It writes its pid to the file named by
its second argument.

Like the real app it answers expect_exit with success at once and leaves
watching for the exit to the client. close_window stands for the step that
makes the app quit. The optional third argument says when it quits: 0 right
after the reply to close_window, without reading another step; a number of
seconds (default 1) that long after its reply to the expect_exit that
follows. Quitting by itself, it writes "exited" to the file named like the
pid file with ".exited" added, then ends its process."""

import json
import os
import signal
import socket
import sys
import threading
import time


def main():
    mode, pid_file = sys.argv[1], sys.argv[2]
    exit_delay = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    if mode == "stubborn":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    with open(pid_file, "w") as handle:
        handle.write(str(os.getpid()))
    port = int(os.environ["VESKSCRIPT_PORT"])
    token = os.environ["VESKSCRIPT_TOKEN"]
    time.sleep(0.3)  # the real server sleeps before it binds
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    while True:
        conn, _ = listener.accept()
        serve(conn, token, pid_file, exit_delay)


def serve(conn, token, pid_file, exit_delay):
    lock = threading.Lock()
    stop = threading.Event()
    quitting = False

    def write(obj):
        with lock:
            conn.sendall((json.dumps(obj, separators=(",", ":")) + "\n").encode())

    def watch(interval):
        while not stop.wait(interval):
            write({"ok": True, "retryable": False, "screenshot_unsupported": False,
                   "memory_sample": {"bytes": 1000, "metric": "resident_set"}})

    def quit_app():
        with open(pid_file + ".exited", "w") as handle:
            handle.write("exited")
        os._exit(0)

    reader = conn.makefile("rb")
    for raw in reader:
        request = json.loads(raw)
        if request.get("token") != token:
            write({"ok": False, "error": "bad token", "retryable": False, "screenshot_unsupported": False})
            continue
        step = request["step"]
        if isinstance(step, list):  # the sequence form: the op, then the fields
            step = {"op": step[0]}
        op = step.get("op")
        if op == "memory_watch":
            stop.set()
            stop = threading.Event()
            if step.get("interval_ms"):
                threading.Thread(target=watch, args=(step["interval_ms"] / 1000.0,), daemon=True).start()
            write({"ok": True, "retryable": False, "screenshot_unsupported": False})
        elif op == "close_window":
            write({"ok": True, "retryable": False, "screenshot_unsupported": False})
            if exit_delay <= 0:
                quit_app()
            quitting = True
        elif op == "run_tests":
            # A finished run's report, one test per name of the filter: a
            # name says its verdict ("...-fails", "...-skips", else a pass).
            tests = []
            for name in step.get("filter", []):
                result = {"kind": "headless", "ms": 0, "name": name, "proves": [], "shots": [], "verdict": "pass"}
                if name.endswith("-fails"):
                    result.update(verdict="fail", message="tap <\"%s\">: no element" % name)
                elif name.endswith("-skips"):
                    result.update(verdict="skip", reason="Cap::Lottie is Unsupported on this toolkit")
                tests.append(result)
            write({"ok": True, "retryable": False, "screenshot_unsupported": False,
                   "data": {"caps": {}, "shots": [], "tests": tests}})
        elif op in ("pause", "id_mounted", "expect_exit"):
            write({"ok": True, "retryable": False, "screenshot_unsupported": False, "data": {"op": op}})
            if op == "expect_exit" and quitting:
                threading.Timer(exit_delay, quit_app).start()
        else:
            write({"ok": False, "error": "no element \"%s\"" % step.get("id"), "retryable": True,
                   "screenshot_unsupported": False})
    stop.set()
    conn.close()


if __name__ == "__main__":
    main()
