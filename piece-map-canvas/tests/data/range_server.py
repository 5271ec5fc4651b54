#!/usr/bin/python3
"""A loopback file server for the map-data tests.

Serves the files of one folder on 127.0.0.1 at a port the system picks and
prints that port on the first line of standard output. The first path
segment is the mode:
  /ranges/<file>  honours "Range: bytes=a-b" with 206
  /whole/<file>   ignores Range and answers 200 with the whole file
  /short/<file>   answers a range with 206 and half the bytes asked
  /gzip/<file>    answers 200 with the file as a gzip body
  /encoded/<file> the same, labelled "Content-Encoding: gzip" though the
                  request asked for no coding
  /portal/...     answers 200 with a sign-in page of HTML, as a captive
                  portal does for every address
  /to-sign-in/... redirects to /portal/sign-in?next=... on the host
                  "localhost", another origin than 127.0.0.1
  /204/..., /404/..., /500/...  answer that status with no body
  /noise/...      answers 200 with 2048 bytes of noise, the same for the
                  same path
  /stall/...      reads the request and answers nothing until the client
                  hangs up
  /drip/...       answers a head announcing 1,000,000 bytes, then sends 2
                  bytes a second until the client hangs up
  /state/dripped  answers 200 with the number of bytes dripped so far
It stops when standard input closes.
"""

import gzip
import http.server
import os
import random
import re
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."
    lock = threading.Lock()
    dripped = 0

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/", 2)
        if len(parts) < 3:
            return self.answer(404)
        mode, name = parts[1], parts[2]
        if mode in ("204", "404", "500"):
            return self.answer(int(mode))
        if mode == "stall":
            self.rfile.read(1)  # returns once the client hangs up
            self.close_connection = True
            return
        if mode == "drip":
            return self.drip()
        if mode == "state" and name == "dripped":
            with Handler.lock:
                return self.answer(200, str(Handler.dripped).encode())
        if mode == "to-sign-in":
            target = "http://localhost:%d/portal/sign-in?next=%s" % (self.server.server_address[1], name)
            return self.answer(302, headers=[("Location", target)])
        if mode == "portal":
            page = b"<!DOCTYPE html>\n<html><body><form>Sign in to use this network</form></body></html>\n"
            return self.answer(200, page, [("Content-Type", "text/html; charset=UTF-8")])
        if mode == "noise":
            noise = random.Random(self.path)
            return self.answer(200, bytes(noise.randrange(256) for _ in range(2048)))
        path = os.path.join(self.folder, os.path.basename(name))
        if not os.path.isfile(path):
            return self.answer(404)
        with open(path, "rb") as f:
            data = f.read()
        if mode == "gzip":
            return self.answer(200, gzip.compress(data, mtime=0))
        if mode == "encoded":
            return self.answer(200, gzip.compress(data, mtime=0),
                               [("Content-Type", "application/json"), ("Content-Encoding", "gzip")])
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if mode == "whole" or not match:
            return self.answer(200, data)
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else len(data) - 1
        chunk = data[first:last + 1]
        if mode == "short":
            chunk = chunk[: max(1, len(chunk) // 2)]
        end = first + len(chunk) - 1
        return self.answer(206, chunk, [("Content-Range", f"bytes {first}-{end}/{len(data)}")])


    def drip(self):
        self.send_response(200)
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        self.close_connection = True
        try:
            while True:
                self.wfile.write(b"ab")
                self.wfile.flush()
                with Handler.lock:
                    Handler.dripped += 2
                time.sleep(1)
        except OSError:
            pass


def main():
    Handler.folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
