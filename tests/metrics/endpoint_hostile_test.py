"""The monitoring endpoint against hostile peers, while workstations borrow.

Usage: endpoint_hostile_test.py SEATWARDEN
Runs in a network namespace of its own with 192.0.2.0/24 on its loopback
device: 192.0.2.10 to .19 are in the allow-list, 192.0.2.50 is not. While
each attack runs, one honest workstation acquires, keeps alive and releases
without pause; none of its requests may fail or wait long, and the
server's memory may not grow beyond a bound.
"""
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seat_server import SeatServer, http_get  # noqa: E402

METRICS = 41584
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def raw_http(data, source="127.0.0.1", timeout=12):
    """Sends raw bytes to the endpoint; what came back before it closed."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", METRICS))
        try:
            s.sendall(data)
        except OSError:
            pass
        out = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return out


def timed_scrape(source, limit=3.0):
    """Fetches /metrics from `source`: (served within `limit` s, what happened, seconds)."""
    t = time.monotonic()
    try:
        got = raw_http(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                       source=source, timeout=limit)
    except OSError as e:
        return False, "error %s" % e, time.monotonic() - t
    took = time.monotonic() - t
    if not got.startswith(b"HTTP/1.1 200") or b"seatwarden_" not in got:
        return False, "got %r after %.1f s" % (got[:20], took), took
    return took < limit, "%.0f ms" % (took * 1000), took


class HonestWorkstation:
    """Acquire, keep-alive, release in a loop; records the slowest request."""

    def __init__(self, server):
        self.server, self.stop, self.worst, self.failed, self.rounds = server, threading.Event(), 0.0, 0, 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            for data in (b"I10.0.0.200;honest|h\0", b"S10.0.0.200\0", b"D10.0.0.200\0"):
                t = time.monotonic()
                try:
                    reply = self.server.request(data, source="192.0.2.20", timeout=5)
                    if not reply or reply == b"-1\0":
                        self.failed += 1
                except OSError:
                    self.failed += 1
                self.worst = max(self.worst, time.monotonic() - t)
            self.rounds += 1
            self.stop.wait(0.01)

    def finish(self, what):
        self.stop.set()
        self.thread.join()
        # Lending held up behind the endpoint would wait out its 10 s time-out;
        # the bound stays well below that and above a busy machine's scheduling.
        check(self.failed == 0 and self.rounds > 0 and self.worst < 5.0,
              "%s: %d honest rounds, %d failed, slowest request %.0f ms"
              % (what, self.rounds, self.failed, self.worst * 1000))


def main():
    binary = sys.argv[1]
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["ip", "addr", "add", "192.0.2.0/24", "dev", "lo"], check=True)
    server = SeatServer(binary, seats=3000, settings="MetricsListen=0.0.0.0:41584\n"
                                                     "MetricsAllow=192.0.2.10/31, 192.0.2.12/30 192.0.2.16/30\n")
    try:
        # 2000 holders make the holders document large (about 300 KB).
        for i in range(2000):
            server.request(b"I10.1.%d.%d;ws|user\0" % (i // 250, i % 250))
        time.sleep(1.2)  # published at the next second
        status, _, body = http_get("http://127.0.0.1:41584/api/v1/holders")
        check(status == 200 and body.count(b'"address"') == 2000, "holders document lists 2000 holders")
        base_rss = server.rss_kib()

        # Outside the allow-list: closed before a byte is read or sent.
        got = raw_http(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", source="192.0.2.50")
        check(got == b"", "a peer outside the allow-list gets not a byte (got %r)" % got[:40])
        got = raw_http(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", source="192.0.2.10")
        check(got.startswith(b"HTTP/1.1 200"), "a peer in the allow-list is answered")
        got = raw_http(b"GET /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n", source="192.0.2.19")
        check(got.startswith(b"HTTP/1.1 200"), "a peer in the last allowed network is answered")

        # Over-long and malformed requests: refused, never served, server alive.
        cases = [
            ("a 64 KiB header line", b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Long: " + b"a" * 65536 + b"\r\n\r\n"),
            ("a 64 KiB path", b"GET /" + b"m" * 65536 + b" HTTP/1.1\r\nHost: x\r\n\r\n"),
            ("10 000 headers", b"GET /metrics HTTP/1.1\r\nHost: x\r\n" + b"X: y\r\n" * 10000 + b"\r\n"),
            ("binary garbage", bytes(range(256)) * 4 + b"\r\n\r\n"),
            ("an unknown HTTP version", b"GET /metrics HTTP/9.9\r\nHost: x\r\n\r\n"),
            ("a request line without a version", b"GET /metrics\r\n\r\n"),
            ("HTTP/1.1 without Host", b"GET /metrics HTTP/1.1\r\n\r\n"),
            ("a POST with a body", b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"),
            ("a header without a colon", b"GET /metrics HTTP/1.1\r\nHost: x\r\nnocolon\r\n\r\n"),
        ]
        honest = HonestWorkstation(server)
        for what, data in cases:
            got = raw_http(data)
            first = got.split(b"\r\n", 1)[0]
            check(not first.endswith(b" 200 OK") and b"seatwarden_" not in got,
                  "%s: refused (%s)" % (what, first.decode(errors="replace") or "closed"))
        status, _, _ = http_get("http://127.0.0.1:41584/metrics")
        check(status == 200, "served again after the malformed requests")
        honest.finish("malformed requests")

        # Slow clients: 300 connections from the allowed hosts, each sending
        # a byte a second; the endpoint takes no more than its limit of
        # connections (the rest wait in the kernel's queue).
        honest = HonestWorkstation(server)
        base_fds = server.open_fds()
        most_fds = base_fds
        slow = []
        for i in range(300):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.bind(("192.0.2.%d" % (10 + i % 10), 0))
            try:
                s.connect(("127.0.0.1", METRICS))
            except BlockingIOError:
                pass
            slow.append(s)
        deadline = time.monotonic() + 14
        scrapes = []
        while time.monotonic() < deadline:
            for s in slow:
                try:
                    s.send(b"G")
                except OSError:
                    pass
            most_fds = max(most_fds, server.open_fds())
            # Another scraper, and one sharing an address with slow clients,
            # are served while the slow ones hold every place.
            for source in ("192.0.2.18", "192.0.2.10", "127.0.0.1"):
                scrapes.append((source,) + timed_scrape(source))
            time.sleep(1)
        honest.finish("300 slow clients")
        late = [x for x in scrapes if not x[1]]
        check(not late, "scrapes served within 3 s among 300 slow clients: %d of %d, slowest %.0f ms%s"
              % (len(scrapes) - len(late), len(scrapes), max(x[3] for x in scrapes) * 1000,
                 "".join("; %s %s" % (x[0], x[2]) for x in late[:6])))
        # 64 for the endpoint, up to 16 more that gave way and are being let
        # go (the library's limit is 80), a few for the honest workstation's
        # seat requests and the scrapes.
        check(most_fds - base_fds <= 84,
              "the endpoint held at most 64 of the slow clients and 16 giving way (%d descriptors more)"
              % (most_fds - base_fds))
        for s in slow:
            s.close()
        # The endpoint frees their places once it sees them closed, at the
        # latest when its 10 s time-out ends them.
        status = None
        deadline = time.monotonic() + 15
        while status != 200 and time.monotonic() < deadline:
            time.sleep(0.5)
            try:
                status, _, _ = http_get("http://127.0.0.1:41584/metrics")
            except OSError:
                status = None
        check(status == 200, "served again after the slow clients")

        # Stalled readers: 64 connections from 8 allowed hosts ask for the
        # holders document (about 300 KB) and never read it. Once their
        # replies have stalled, other scrapers are served all the same.
        stalled = []
        for i in range(64):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.bind(("192.0.2.%d" % (10 + i % 8), 0))
            s.settimeout(5)
            try:
                s.connect(("127.0.0.1", METRICS))
                s.sendall(b"GET /api/v1/holders HTTP/1.1\r\nHost: x\r\n\r\n")
            except OSError:
                pass
            stalled.append(s)
        time.sleep(2)
        scrapes = []
        for round_ in range(3):
            for source in ("192.0.2.18", "192.0.2.11", "127.0.0.1"):
                scrapes.append((source,) + timed_scrape(source))
            time.sleep(0.5)
        late = [x for x in scrapes if not x[1]]
        check(not late, "scrapes served within 3 s beside 64 stalled readers: %d of %d, slowest %.0f ms%s"
              % (len(scrapes) - len(late), len(scrapes), max(x[3] for x in scrapes) * 1000,
                 "".join("; %s %s" % (x[0], x[2]) for x in late[:6])))
        for s in stalled:
            s.close()

        # Flood: 8 threads fetch the holders document and the metrics as fast
        # as they can for 6 s.
        honest = HonestWorkstation(server)
        stop = threading.Event()
        counts = [0] * 8

        def flood(n):
            paths = [b"/api/v1/holders", b"/metrics", b"/api/v1/status"]
            while not stop.is_set():
                try:
                    raw_http(b"GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % paths[counts[n] % 3],
                             source="192.0.2.%d" % (10 + n), timeout=5)
                except OSError:
                    pass
                counts[n] += 1
        threads = [threading.Thread(target=flood, args=(n,), daemon=True) for n in range(8)]
        for t in threads:
            t.start()
        time.sleep(6)
        stop.set()
        for t in threads:
            t.join()
        honest.finish("a flood of %d scrapes" % sum(counts))
        grown = server.rss_kib() - base_rss
        check(grown < 32 * 1024, "resident memory grew by %d KiB over the attacks (bound 32 MiB)" % grown)
        check(server.proc.poll() is None, "the seat server still runs")
    finally:
        server.stop()
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
