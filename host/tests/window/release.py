"""A release for the updater's window tests: a throwaway CA and certificate for 127.0.0.1, a fresh
minisign key pair, a signed archive (a shell script that leaves a marker when it runs, standing
in for the new program) and its manifest, served over HTTPS on a loopback port."""

import base64
import json
import os
import socket
import ssl
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from harness import WAIT

VERSION = "0.2.0"
NOTES = "修复了一些问题"
ARCHIVE_PATH = "/releases/tamblor-" + VERSION
MANIFEST_PATH = "/releases/latest.json"


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def make_ca(d):
    """A throwaway CA and a certificate for 127.0.0.1 signed by it."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=d, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=tb test CA")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(d, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "1", "-extfile", "san.ext")


class Release:
    """The files of one release under the session's folder. `padding` bytes after the script make
    the archive long enough for a download to be seen under way; `tamper` changes the archive
    after it was signed; `unreachable` points the manifest at a port nobody listens on."""

    def __init__(self, s, legacy=False, tamper=None, unreachable=False, padding=0):
        self.dir = os.path.join(s.dir, "release")
        os.makedirs(os.path.join(self.dir, "releases"))
        make_ca(self.dir)
        subprocess.run(["minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"], cwd=self.dir,
                       check=True, capture_output=True)
        self.marker = os.path.join(s.dir, "relaunched")
        self.archive = self.dir + ARCHIVE_PATH
        script = f"#!/bin/sh\necho \"relaunched $$\" > '{self.marker}'\nexit 0\n".encode()
        # A comment line after the exit: the shell never reads it.
        body = script + (b"#" + b"." * (padding - len(script) - 2) + b"\n" if padding else b"")
        with open(self.archive, "wb") as f:
            f.write(body)
        subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", "key.sec", "-m",
                        self.archive, "-x", self.archive + ".minisig", "-t", "tamblor " + VERSION],
                       cwd=self.dir, check=True, capture_output=True)
        if tamper:
            with open(self.archive, "rb") as f:
                changed = tamper(f.read())
            with open(self.archive, "wb") as f:
                f.write(changed)
        self.port = free_port()
        signature = base64.b64encode(open(self.archive + ".minisig", "rb").read()).decode()
        archive_port = free_port() if unreachable else self.port
        manifest = {
            "version": VERSION, "notes": NOTES, "pub_date": "2026-12-20T00:00:00Z",
            "platforms": {"linux-x86_64": {
                "url": f"https://127.0.0.1:{archive_port}{ARCHIVE_PATH}", "signature": signature}},
        }
        with open(self.dir + MANIFEST_PATH, "w") as f:
            json.dump(manifest, f)

    def size(self):
        return os.path.getsize(self.archive)

    def program_env(self, trust_ca=True):
        """What a test build of the program needs to update from this release."""
        return {
            "TB_TEST_UPDATE_ENDPOINT": f"https://127.0.0.1:{self.port}{MANIFEST_PATH}",
            "TB_TEST_UPDATE_PUBKEY": base64.b64encode(
                open(os.path.join(self.dir, "key.pub"), "rb").read()).decode(),
            "TB_TEST_UPDATE_CA_FILE": os.path.join(self.dir, "ca.pem") if trust_ca else "",
        }

    def serve_without_length(self):
        """openssl's own file server: it sends no content length. Returns the process."""
        return subprocess.Popen(["openssl", "s_server", "-quiet", "-WWW", "-accept",
                                 f"127.0.0.1:{self.port}", "-cert", "server.pem", "-key",
                                 "server.key"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)


class HeldServer:
    """Serves the release with content lengths; the archive's bytes after `hold_at` wait until
    `let_go()` (or the step bound), so that the test sees the download halfway."""

    def __init__(self, release, hold_at=None):
        self.release = release
        self.hold_at = hold_at
        self.gate = threading.Event()
        if hold_at is None:
            self.gate.set()
        self.held = threading.Event()
        server = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path not in (MANIFEST_PATH, ARCHIVE_PATH):
                    self.send_error(404)
                    return
                with open(release.dir + self.path, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                cut = server.hold_at if self.path == ARCHIVE_PATH and server.hold_at else len(data)
                self.wfile.write(data[:cut])
                self.wfile.flush()
                if cut < len(data):
                    server.held.set()
                    server.gate.wait(WAIT)
                    self.wfile.write(data[cut:])

            def log_message(self, *args):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(release.dir, "server.pem"),
                                os.path.join(release.dir, "server.key"))
        self.httpd = ThreadingHTTPServer(("127.0.0.1", release.port), Handler)
        self.httpd.daemon_threads = True
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def let_go(self):
        self.gate.set()

    def close(self):
        self.gate.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()
