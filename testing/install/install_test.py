#!/usr/bin/env python3
"""Installs Vesk into a temporary prefix and checks what a user and an
application developer get there.

    install_test.py <source dir> <build dir>

Run under testing/with-display-bus. The install's desktop entry and
metainfo must pass desktop-file-validate and `appstreamcli validate --no-net`;
the installed Vesk Travel, started from the prefix with no VESK_ variable
but the offline map's choice, shows Discover with its photograph drawn and
the bundled map ready, and logs no missing resource; examples/hello builds
against the prefix once with find_package(Vesk) and once with pkg-config,
and in both a tap on its button changes its label; every installed header
compiles when included first, with only the prefix's include folder and
what the modules' pkg-config files give. Exits 77 (skipped, with
the reason) when a tool it needs is missing.
"""
import concurrent.futures
import json
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
APP_ID = "org.vesk.Travel"


def fail(message):
    print(f"install test: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, **kwargs):
    print("+ " + " ".join(command), flush=True)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{command[0]} exited with {result.returncode}:\n{result.stdout}")
    return result.stdout


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Program:
    """A program started with its automation port open, driven step by step."""

    def __init__(self, path, env, log_path):
        self.port, self.token = free_port(), secrets.token_hex(16)
        self.log_path = log_path
        env = dict(env, VESKSCRIPT_PORT=str(self.port), VESKSCRIPT_TOKEN=self.token)
        with open(log_path, "wb") as log:
            self.child = subprocess.Popen([path], env=env, stdout=log, stderr=subprocess.STDOUT)
        self.connection = None
        deadline = time.monotonic() + 30
        while self.connection is None and time.monotonic() < deadline:
            if self.child.poll() is not None:
                fail(f"{path} exited with {self.child.returncode} before its port opened:\n{self.log()}")
            try:
                self.connection = socket.create_connection(("127.0.0.1", self.port), timeout=1)
            except OSError:
                time.sleep(0.1)
        if self.connection is None:
            self.stop()
            fail(f"{path} opened no automation port within 30 s:\n{self.log()}")
        self.reader = self.connection.makefile("rb")

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def send(self, step):
        self.connection.settimeout(step.get("timeout_secs", 5) + 40)
        self.connection.sendall((json.dumps({"token": self.token, "step": step}) + "\n").encode())
        while True:
            line = self.reader.readline()
            if not line:
                return {"ok": False, "error": "the connection closed"}
            reply = json.loads(line)
            if "memory_sample" not in reply:
                return reply

    def ok(self, step):
        reply = self.send(step)
        if not reply.get("ok"):
            self.stop()
            fail(f"{json.dumps(step)} -> {json.dumps(reply)}\n{self.log()}")

    # The colour at (x, y), fractions of the element's frame: asked against
    # black with no tolerance, the mismatch names the colour seen.
    def pixel(self, element, x, y):
        reply = self.send({"op": "sample_pixel", "id": element, "x": x, "y": y, "color": "#000000",
                           "tolerance": 0, "timeout_secs": 10})
        if reply.get("ok"):
            return "#000000"
        seen = re.search(r": (#[0-9a-f]{6}) \u2260", reply.get("error", ""))
        if not seen:
            self.stop()
            fail(f"sample_pixel on {element}: {json.dumps(reply)}")
        return seen.group(1)

    def stop(self):
        if self.child.poll() is None:
            self.child.terminate()
            try:
                self.child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.child.kill()
                self.child.wait()


def clean_env(scratch, **extra):
    """This process's environment without any VESK_ variable, with a home
    of its own under the scratch folder."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VESK")}
    home = os.path.join(scratch, "home")
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.update(extra)
    return env


def check_desktop_files(prefix):
    desktop = os.path.join(prefix, f"share/applications/{APP_ID}.desktop")
    metainfo = os.path.join(prefix, f"share/metainfo/{APP_ID}.metainfo.xml")
    run(["desktop-file-validate", desktop])
    run(["appstreamcli", "validate", "--no-net", metainfo])
    for icon in (f"scalable/apps/{APP_ID}.svg", f"symbolic/apps/{APP_ID}-symbolic.svg"):
        if not os.path.isfile(os.path.join(prefix, "share/icons/hicolor", icon)):
            fail(f"the icon {icon} is not installed")
    with open(desktop, encoding="utf-8") as entry:
        lines = set(entry.read().splitlines())
    for line in (f"Icon={APP_ID}", f"StartupWMClass={APP_ID}", "Exec=vesk-travel"):
        if line not in lines:
            fail(f"{desktop} lacks {line}")
    with open(metainfo, encoding="utf-8") as info:
        text = info.read()
    for element in (f"<id>{APP_ID}</id>", f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>',
                    f'<icon type="stock">{APP_ID}</icon>'):
        if element not in text:
            fail(f"{metainfo} lacks {element}")


def check_travel(prefix, scratch):
    program = Program(os.path.join(prefix, "bin", "vesk-travel"), clean_env(scratch, VESK_MAP_STYLE="bundled"),
                      os.path.join(scratch, "travel.log"))
    program.ok({"op": "wait_for", "id": "home_screen", "timeout_secs": 20})
    program.ok({"op": "wait_for", "id": "map_ready", "timeout_secs": 30})
    # The program answers on the session bus under its one application id.
    owner = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if owner.stdout.strip() != "(true,)":
        program.stop()
        fail(f"nobody owns {APP_ID} on the session bus: {owner.stdout}")
    # Every illustration has a sky over a ground of other colours; a picture
    # without its file is one flat colour, the page's.
    colours = {program.pixel("home_photo", 0.5, y) for y in (0.1, 0.5, 0.9)}
    program.stop()
    log = program.log()
    if len(colours) < 2:
        fail(f"Discover's photograph looks blank (all {colours.pop()}):\n{log}")
    for complaint in ("not found in", "no folder of", "no offline map folder"):
        if complaint in log:
            fail(f"the installed program misses a resource:\n{log}")


def check_hello(program_path, scratch, name):
    program = Program(program_path, clean_env(scratch), os.path.join(scratch, f"{name}.log"))
    program.ok({"op": "wait_for", "id": "greet", "timeout_secs": 20})
    program.ok({"op": "assert_text", "id": "greeting", "text": "Hello"})
    program.ok({"op": "tap", "id": "greet"})
    program.ok({"op": "assert_text", "id": "greeting", "text": "Hello, Vesk!", "timeout_secs": 10})
    program.stop()


def check_headers(prefix, compiler, env):
    """Each public header, included first in a file of its own, compiles
    with the flags an application gets: an application includes any one
    of them first."""
    include = os.path.join(prefix, "include")
    modules = sorted(name[:-len(".pc")] for name in os.listdir(os.path.join(prefix, "lib", "pkgconfig"))
                     if name.startswith("vesk-") and name.endswith(".pc"))
    flags = run(["pkg-config", "--cflags", *modules], env=env).split()
    headers = sorted(os.path.relpath(os.path.join(folder, name), include)
                     for folder, _, names in os.walk(include) for name in names if name.endswith(".h"))
    if not headers:
        fail(f"no headers under {include}")

    def compile_alone(header):
        result = subprocess.run([compiler, "-std=c++20", "-fsyntax-only", "-x", "c++", "-", *flags],
                                input=f'#include "{header}"\n', stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        return header, result.returncode, result.stdout

    print(f"+ {len(headers)} installed headers, each compiled on its own", flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        broken = [(header, output) for header, code, output in pool.map(compile_alone, headers) if code != 0]
    if broken:
        fail("headers that do not compile on their own:\n" +
             "\n".join(f"{header}:\n{output}" for header, output in broken))


def main():
    if len(sys.argv) != 3:
        print("usage: install_test.py <source dir> <build dir>", file=sys.stderr)
        return 2
    source, build = sys.argv[1], sys.argv[2]
    tools = ["desktop-file-validate", "appstreamcli", "pkg-config", "cmake", "c++", "gdbus"]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print(f"install test: skipped: {', '.join(missing)} missing (scripts/install-deps installs them)")
        return SKIP
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    compiler = os.environ.get("CXX", "c++")
    with tempfile.TemporaryDirectory(prefix="vesk-install.") as scratch:
        prefix = os.path.join(scratch, "prefix")
        started = time.monotonic()
        run(["cmake", "--install", build, "--prefix", prefix])

        check_desktop_files(prefix)

        check_travel(prefix, scratch)

        hello = os.path.join(source, "examples", "hello")
        hello_build = os.path.join(scratch, "hello-cmake")
        run(["cmake", "-S", hello, "-B", hello_build, *generator, f"-DCMAKE_PREFIX_PATH={prefix}",
             f"-DCMAKE_CXX_COMPILER={compiler}"])
        run(["cmake", "--build", hello_build])
        check_hello(os.path.join(hello_build, "hello"), scratch, "hello-cmake")

        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "vesk-toolkit-gtk", "vesk-pieces", "vesk-script"],
                    env=env).split()
        hello_pc = os.path.join(scratch, "hello-pkg-config")
        run([compiler, "-std=c++20", os.path.join(hello, "main.cpp"), "-o", hello_pc, *flags])
        check_hello(hello_pc, scratch, "hello-pkg-config")

        check_headers(prefix, compiler, env)
        print(f"install test: passed in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
