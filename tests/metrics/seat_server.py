"""A real SeatWarden in a temporary folder, and the requests the tests send.

Run inside a network namespace of the test's own (the seat port is fixed).
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

SEAT_PORT = 41583


class SeatServer:
    def __init__(self, binary, seats=5, settings=""):
        self.dir = tempfile.mkdtemp(prefix="seatwarden-metrics-")
        for sub in ("etc", "Logs", "log"):
            os.makedirs(os.path.join(self.dir, sub))
        with open(os.path.join(self.dir, "etc", "seatwarden.conf"), "w") as f:
            f.write(settings)
        env = dict(os.environ, QUORIN_CONFIG_DIR=os.path.join(self.dir, "etc"),
                   QUORIN_LOG_DIR=os.path.join(self.dir, "Logs"),
                   SystemDrive=os.path.join(self.dir, "log"))
        self.proc = subprocess.Popen([binary, "-debug", str(seats)], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.request(b"U127.0.0.1\0", quiet=True) is not None:
                return
            time.sleep(0.05)
        raise RuntimeError("the seat server did not start")

    def request(self, data, quiet=False, source=None, timeout=5):
        """Sends one request; the reply bytes, or None when it could not."""
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                s.settimeout(timeout)
                if source:
                    s.bind((source, 0))
                s.connect(("127.0.0.1", SEAT_PORT))
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                out = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        return out
                    out += chunk
        except OSError:
            if quiet:
                return None
            raise

    def acquire(self, address, name):
        return int(self.request(b"I%s;%s\0" % (address.encode(), name.encode())).rstrip(b"\0"))

    def release(self, address):
        return int(self.request(b"D%s\0" % address.encode()).rstrip(b"\0"))

    def keepalive(self, address):
        return int(self.request(b"S%s\0" % address.encode()).rstrip(b"\0"))

    def diag_log(self):
        path = os.path.join(self.dir, "log", "QuorinSeatWardenLog.txt")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def open_fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def stop(self):
        if self.proc.poll() is None:
            self.request(b"E127.0.0.1\0", quiet=True)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def http_get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, r.headers.get("Content-Type"), r.read()


def up_loopback():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
