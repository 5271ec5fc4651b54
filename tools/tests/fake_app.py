#!/usr/bin/python3
"""A stand-in app for the client's tests: serves the automation protocol on
VESKSCRIPT_PORT with VESKSCRIPT_TOKEN, like the real server's line rules
(token check, one reply per line, sample lines of a memory watch).

Its first argument picks how it behaves when told to stop: "polite" exits
on SIGTERM, "stubborn" ignores it. It writes its pid to the file named by
its second argument."""

import json
import os
import signal
import socket
import sys
import threading
import time


def main():
    mode, pid_file = sys.argv[1], sys.argv[2]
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
        serve(conn, token)


def serve(conn, token):
    lock = threading.Lock()
    stop = threading.Event()

    def write(obj):
        with lock:
            conn.sendall((json.dumps(obj, separators=(",", ":")) + "\n").encode())

    def watch(interval):
        while not stop.wait(interval):
            write({"ok": True, "retryable": False, "screenshot_unsupported": False,
                   "memory_sample": {"bytes": 1000, "metric": "resident_set"}})

    reader = conn.makefile("rb")
    for raw in reader:
        request = json.loads(raw)
        if request.get("token") != token:
            write({"ok": False, "error": "bad token", "retryable": False, "screenshot_unsupported": False})
            continue
        step = request["step"]
        op = step.get("op")
        if op == "memory_watch":
            stop.set()
            stop = threading.Event()
            if step.get("interval_ms"):
                threading.Thread(target=watch, args=(step["interval_ms"] / 1000.0,), daemon=True).start()
            write({"ok": True, "retryable": False, "screenshot_unsupported": False})
        elif op in ("pause", "id_mounted"):
            write({"ok": True, "retryable": False, "screenshot_unsupported": False, "data": {"op": op}})
        else:
            write({"ok": False, "error": "no element \"%s\"" % step.get("id"), "retryable": True,
                   "screenshot_unsupported": False})
    stop.set()
    conn.close()


if __name__ == "__main__":
    main()
