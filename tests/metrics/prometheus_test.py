"""Debian's Prometheus scrapes a real seat server under a known load.

Usage: prometheus_test.py SEATWARDEN MONITORING_DIR
Runs in a network namespace of its own. Checks: `promtool check metrics` on
the exposition; Prometheus sees the seats in use equal to the holders, the
refusals that were sent, seat-seconds growing by the holders' time; the
shipped alert rules load and the refusal alert fires; every query of every
panel of the shipped dashboard returns data.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seat_server import SeatServer, http_get, up_loopback  # noqa: E402

PROM = "http://127.0.0.1:9090"
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def query(expr, at=None):
    params = {"query": expr}
    if at is not None:
        params["time"] = "%.3f" % at
    url = PROM + "/api/v1/query?" + urllib.parse.urlencode(params)
    with urllib.request.urlopen(url, timeout=10) as r:
        body = json.load(r)
    if body.get("status") != "success":
        raise RuntimeError("query %s: %s" % (expr, body))
    return body["data"]["result"]


def scalar(expr):
    result = query(expr)
    return float(result[0]["value"][1]) if result else None


def wait_for(what, predicate, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            if predicate():
                return True
        except OSError:
            pass
        time.sleep(0.25)
    check(False, "waited %d s for %s" % (seconds, what))
    return False


def main():
    seatwarden, monitoring = sys.argv[1], sys.argv[2]
    up_loopback()
    server = SeatServer(seatwarden, seats=5)
    work = tempfile.mkdtemp(prefix="seatwarden-prometheus-")
    prom = None
    stop_load = threading.Event()
    try:
        # Before Prometheus: 5 holders, 3 refusals, one release.
        for i in range(1, 6):
            check(server.acquire("10.0.0.%d" % i, "ws%d|user%d" % (i, i)) >= 0, "acquire 10.0.0.%d" % i)
        for i in range(6, 9):
            check(server.acquire("10.0.0.%d" % i, "ws%d|user%d" % (i, i)) == -1, "refuse 10.0.0.%d" % i)
        server.release("10.0.0.5")

        status, ctype, body = http_get("http://127.0.0.1:41584/metrics")
        check(status == 200 and ctype.startswith("text/plain; version=0.0.4"), "/metrics answers in the text format")
        lint = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True)
        check(lint.returncode == 0, "promtool check metrics: " + (lint.stdout + lint.stderr).decode().strip())

        # Keep-alives go on all the time, so that the rates have something to show.
        def load():
            while not stop_load.is_set():
                for i in range(1, 5):
                    server.keepalive("10.0.0.%d" % i)
                stop_load.wait(0.3)
        threading.Thread(target=load, daemon=True).start()

        shutil.copy(os.path.join(monitoring, "seatwarden-alerts.yml"), work)
        with open(os.path.join(work, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "scrape_configs:\n  - job_name: seatwarden\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:41584']\n" % os.path.join(work, "seatwarden-alerts.yml"))
        cfg = subprocess.run(["promtool", "check", "config", os.path.join(work, "prometheus.yml")],
                             capture_output=True)
        check(cfg.returncode == 0, "promtool check config with the shipped rules")
        prom = subprocess.Popen(["prometheus", "--config.file=" + os.path.join(work, "prometheus.yml"),
                                 "--storage.tsdb.path=" + os.path.join(work, "data"),
                                 "--web.listen-address=127.0.0.1:9090", "--log.level=warn"],
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "prom.log"), "w"))
        if not wait_for("Prometheus to scrape the seat server twice",
                        lambda: (scalar('count_over_time(up{job="seatwarden"}[1m])') or 0) >= 2
                        and scalar('up{job="seatwarden"}') == 1):
            print(open(os.path.join(work, "prom.log")).read())
            return 1

        # While Prometheus watches: the fifth seat again, and two more refusals.
        check(server.acquire("10.0.0.5", "ws5|user5") == 0, "acquire 10.0.0.5 again")
        for i in (6, 7):
            check(server.acquire("10.0.0.%d" % i, "late") == -1, "refuse 10.0.0.%d" % i)
        time.sleep(2.5)

        check(scalar('seatwarden_seats_in_use{job="seatwarden"}') == 5, "seats in use equal the 5 holders")
        check(scalar('seatwarden_holders{job="seatwarden",status="active"}') == 5, "5 active holders")
        check(scalar('seatwarden_requests_total{job="seatwarden",code="I",result="refused"}') == 5,
              "refusals equal the 5 sent")
        check(scalar('seatwarden_sessions_ended_total{job="seatwarden",reason="released"}') == 1,
              "one session ended by release")

        # Seat-seconds between two scrapes grow by 5 holders' time.
        first = query('timestamp(seatwarden_seat_seconds_total{job="seatwarden"})')
        v1 = scalar('seatwarden_seat_seconds_total{job="seatwarden"}')
        t1 = float(first[0]["value"][1])
        time.sleep(5)
        second = query('timestamp(seatwarden_seat_seconds_total{job="seatwarden"})')
        v2 = scalar('seatwarden_seat_seconds_total{job="seatwarden"}')
        t2 = float(second[0]["value"][1])
        per_second = (v2 - v1) / (t2 - t1)
        check(abs(per_second - 5) < 0.25, "seat-seconds grow by %.3f a second with 5 holders" % per_second)
        rate = scalar('rate(seatwarden_seat_seconds_total{job="seatwarden"}[4s])')
        check(rate is not None and abs(rate - 5) < 0.25, "rate() of seat-seconds gives 5 seats in use (%s)" % rate)

        rules = json.load(urllib.request.urlopen(PROM + "/api/v1/rules", timeout=10))
        loaded = [r for g in rules["data"]["groups"] for r in g["rules"]]
        check(len(loaded) == 5 and all(r["health"] == "ok" for r in loaded),
              "the 5 shipped alert rules load and evaluate")
        wait_for("the refusal alert to fire", lambda: any(
            a["labels"]["alertname"] == "SeatWardenRefusals" and a["state"] == "firing"
            for a in json.load(urllib.request.urlopen(PROM + "/api/v1/alerts", timeout=10))["data"]["alerts"]), 15)
        alerts = json.load(urllib.request.urlopen(PROM + "/api/v1/alerts", timeout=10))["data"]["alerts"]
        check(not any(a["labels"]["alertname"] == "SeatWardenDown" for a in alerts), "the down alert is quiet")

        with open(os.path.join(monitoring, "seatwarden-dashboard.json")) as f:
            dashboard = json.load(f)
        for panel in dashboard["panels"]:
            for target in panel["targets"]:
                expr = target["expr"].replace("$__rate_interval", "10s")
                result = query(expr)
                check(len(result) > 0, "panel \"%s\" query %s returns data" % (panel["title"], target["refId"]))
    finally:
        stop_load.set()
        if prom:
            prom.terminate()
            prom.wait()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
