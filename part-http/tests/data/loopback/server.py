#!/usr/bin/python3
"""A loopback HTTP server for the client's end-to-end tests.

Listens on two ports of 127.0.0.1 (two origins) and prints "PORTS <a> <b>"
once both accept connections; either also serves as a proxy. Every check the tests rely on is made here,
on what actually arrived on the wire.
"""
import hashlib
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

USER = "user"
PASSWORD = "secret"
REALM = "vesk"
NONCE = "dcd98b7102dd2f0e8b11d0f600bfb0c093"

state_lock = threading.Lock()
state = {"hang": "idle", "smuggled": "no"}
ports = []


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse_digest(value):
    params = {}
    for match in re.finditer(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', value):
        params[match.group(1)] = match.group(2) if match.group(2) is not None else match.group(3)
    return params


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/drop-reused":
            # A kept-alive connection the server gives up on: the second
            # request on it is read and then the connection closes unanswered,
            # as a server that timed the idle connection out would do.
            served = getattr(self, "served", 0)
            self.served = served + 1
            if served > 0:
                self.close_connection = True
                return
            return self.reply(200, b"%s %s" % (self.command.encode(), body))
        if self.path == "/echo":
            # The framing the body came with, then the body as read by its
            # length.
            framing = self.headers.get("Transfer-Encoding", "by length")
            return self.reply(200, framing.encode() + b": " + body)
        return self.reply(200, b"got %d bytes" % len(body))

    def do_CONNECT(self):
        # As the proxy a test names in https_proxy: it grants no tunnel,
        # sending the ones to a "portal." host to a sign-in page and asking
        # the others for credentials.
        if self.path.startswith("portal."):
            return self.reply(302, headers=[("Location", "http://portal.vesk.invalid/sign-in")])
        return self.reply(407, b"who are you", [("Proxy-Authenticate", 'Basic realm="proxy"')])

    def do_GET(self):
        path = self.path
        if path.startswith("http://"):
            # As the proxy a test names in http_proxy: the absolute address
            # of the request shows it came here.
            return self.reply(200, b"proxied " + path.encode())
        if path == "/smuggled":
            # Only a request hidden in another's body comes here.
            with state_lock:
                state["smuggled"] = "yes"
            return self.reply(200, b"smuggled")
        if path == "/smuggled/seen":
            with state_lock:
                return self.reply(200, state["smuggled"].encode())
        other = "http://127.0.0.1:%d" % ports[1]
        if path.startswith("/authorization"):
            # What credentials came, and for which target.
            sent = self.headers.get("Authorization", "none")
            return self.reply(200, ("%s %s" % (path, sent)).encode())
        if path == "/chain/start":
            ok = self.headers.get("Authorization") == "Bearer secret-token" and self.headers.get("Cookie") == "k=v"
            if not ok:
                return self.reply(400, b"the first hop lacks its credentials")
            return self.reply(302, headers=[("Location", other + "/chain/hop")])
        if path == "/chain/hop":
            if self.headers.get("Authorization") or self.headers.get("Cookie"):
                return self.reply(400, b"credentials crossed origins")
            return self.reply(307, headers=[("Location", "/chain/end")])
        if path == "/chain/end":
            return self.reply(200, b"clean")
        if path == "/cookie/set":
            return self.reply(302, headers=[("Set-Cookie", "flavor=mint; Path=/"), ("Location", "/cookie/check")])
        if path == "/cookie/check":
            if self.headers.get("Cookie") != "flavor=mint":
                return self.reply(400, ("cookie was %r" % self.headers.get("Cookie")).encode())
            return self.reply(200, b"cookie seen")
        if path.startswith("/digest"):
            value = self.headers.get("Authorization")
            challenge = 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5, opaque="xyz"' % (REALM, NONCE)
            if path.startswith("/digest/folded"):
                # Spread over lines, as older servers send it.
                challenge = challenge.replace(", ", ",\r\n\t").replace("Digest ", "Digest\r\n ")
            if not value or not value.startswith("Digest "):
                return self.reply(401, b"who are you", [("WWW-Authenticate", challenge)])
            p = parse_digest(value[7:])
            ha1 = md5("%s:%s:%s" % (USER, REALM, PASSWORD))
            ha2 = md5("GET:%s" % p.get("uri", ""))
            expected = md5("%s:%s:%s:%s:auth:%s" % (ha1, NONCE, p.get("nc"), p.get("cnonce"), ha2))
            if p.get("uri") != path or p.get("response") != expected or p.get("opaque") != "xyz":
                return self.reply(403, b"wrong digest")
            return self.reply(200, b"authorized")
        if path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(20):
                self.chunk(b"part%02d;" % i)
            self.wfile.write(b"0\r\n\r\n")
            return
        if path == "/chunked-beside-a-length":
            # A length no body of the test's cap could have, beside the chunks
            # that frame the real one.
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 40))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.chunk(b"small")
            self.wfile.write(b"0\r\n\r\n")
            return
        if path == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            block = b"z" * 65536
            try:
                while True:
                    self.chunk(block)
            except OSError:
                self.close_connection = True
            return
        if path == "/hang":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            with state_lock:
                state["hang"] = "started"
            try:
                for _ in range(2000):
                    self.chunk(b"tick")
                    time.sleep(0.01)
                with state_lock:
                    state["hang"] = "finished"
            except OSError:
                with state_lock:
                    state["hang"] = "closed"
                self.close_connection = True
            return
        if path == "/state":
            with state_lock:
                return self.reply(200, state["hang"].encode())
        if path == "/slow":
            # Answers later than a short client-wide deadline would allow.
            time.sleep(1.5)
            try:
                self.reply(200, b"slow")
            except OSError:
                self.close_connection = True
            return
        if path == "/small":
            return self.reply(200, b"x" * 1024)
        return self.reply(404, b"no route")


def main():
    servers = [ThreadingHTTPServer(("127.0.0.1", 0), Handler) for _ in range(2)]
    for server in servers:
        server.daemon_threads = True
        ports.append(server.server_address[1])
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORTS %d %d" % (ports[0], ports[1]), flush=True)
    # Ends when the test closes our standard input.
    sys.stdin.read()


if __name__ == "__main__":
    main()
