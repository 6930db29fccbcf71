#!/usr/bin/python3
"""Three SeatWarden nodes over a real three-member etcd, each node in a
network namespace of its own joined by a bridge in the test's namespace
(which plays the workstations, 192.0.2.50), with the service address
192.0.2.100 following the leader. Workstations acquire, keep alive and
release at the service address while faults run: the leader killed, the
leader paused past its lease, the leader's link cut, delay and loss on the
links, an etcd member killed, the whole cluster stopped and started.

A checker then goes over the recorded history:
  - never more workstations believing they hold a seat at once than seats;
  - no turn committed by a leader after a later leader took over (the etcd
    keys of every committed turn, read while the test ran, against the
    tokens of the leaders), so no answer either, since every answer follows
    its turn's commit;
  - every holding a workstation learnt of (an answered acquisition, or a
    keep-alive after an unanswered one) is logged exactly once as a session
    once released, and no other session of it is logged;
  - the day logs of all nodes identical at the end.

Usage: cluster_fault_test.py SEATWARDEN ADDRESS_KEEPER [--rounds N] [--takeover-report FILE] [--mix S]
Run as root inside a network namespace of its own (tests/run-in-netns.sh).
--rounds N repeats the leader kill N times and prints the takeover times
(leader killed to the first answered request at the service address).
--mix S first measures the workstation mix (acquire, three keep-alives,
release; 16 workstations at once, three runs of S seconds) against one
SeatWarden without cluster settings and then against the cluster at the
service address, in the same run, and prints the ratio (both lend 1000
seats then).
"""
import base64
import glob
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SEATS = 4
MIX_SEATS = 1000
WORKSTATIONS = 7
SERVICE = "192.0.2.100"
PORT = 41583
LEASE = 2
PREFIX = "/quorin/seatwarden/"


def sh(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class Node:
    def __init__(self, test, index):
        self.test = test
        self.i = index
        self.name = "n%d" % index
        self.ip = "192.0.2.%d" % index
        self.dir = os.path.join(test.dir, self.name)
        for d in ("etc", "Logs", "log", "etcd"):
            os.makedirs(os.path.join(self.dir, d), exist_ok=True)
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "3600"])
        self.seatwarden = None
        self.keeper = None
        self.etcd = None
        time.sleep(0.1)
        pid = str(self.holder.pid)
        sh("ip", "link", "add", "v" + self.name, "type", "veth", "peer", "name", "eth0", "netns", pid)
        sh("ip", "link", "set", "v" + self.name, "master", "br0", "up")
        self.ns("ip", "link", "set", "lo", "up")
        self.ns("ip", "addr", "add", self.ip + "/24", "dev", "eth0")
        self.ns("ip", "link", "set", "eth0", "up")
        with open(os.path.join(self.dir, "etc", "seatwarden.conf"), "w") as f:
            f.write("Seats=%d\nEtcdEndpoints=%s\nNodeName=%s\nServiceAddress=%s/24\nLeaseSeconds=%d\n"
                    % (SEATS, test.endpoints, self.name, SERVICE, LEASE))

    def enter(self):
        return ["nsenter", "-t", str(self.holder.pid), "-n"]

    def ns(self, *args, check=True):
        return sh(*(self.enter() + list(args)), check=check)

    def spawn(self, args, log):
        out = open(os.path.join(self.dir, log), "a")
        env = dict(os.environ, QUORIN_CONFIG_DIR=os.path.join(self.dir, "etc"),
                   QUORIN_LOG_DIR=os.path.join(self.dir, "Logs"), SystemDrive=os.path.join(self.dir, "log"))
        return subprocess.Popen(self.enter() + args, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=env)

    def start_etcd(self):
        self.etcd = self.spawn(["etcd", "--name", self.name, "--data-dir", os.path.join(self.dir, "etcd"),
                                "--listen-client-urls", "http://%s:2379" % self.ip,
                                "--advertise-client-urls", "http://%s:2379" % self.ip,
                                "--listen-peer-urls", "http://%s:2380" % self.ip,
                                "--initial-advertise-peer-urls", "http://%s:2380" % self.ip,
                                "--initial-cluster", self.test.initial_cluster, "--initial-cluster-state", "new",
                                "--heartbeat-interval", "100", "--election-timeout", "1000",
                                "--logger", "zap", "--log-outputs", os.path.join(self.dir, "etcd.log")], "etcd.out")

    def start_seatwarden(self):
        self.seatwarden = self.spawn([self.test.seatwarden, "-debug"], "seatwarden.out")

    def start_keeper(self):
        self.keeper = self.spawn([self.test.keeper], "keeper.out")

    @staticmethod
    def kill(p, sig=signal.SIGKILL):
        if p and p.poll() is None:
            os.kill(p.pid, sig)
            if sig in (signal.SIGKILL, signal.SIGTERM):
                p.wait()

    def stop_all(self):
        for p in (self.seatwarden, self.keeper, self.etcd):
            if p and p.poll() is None:
                os.kill(p.pid, signal.SIGCONT)
            self.kill(p)
        self.kill(self.holder)


class History:
    """Every request a workstation sent: (ws, code, sent, answered, reply)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.events = []
        self.holdings = {}  # workstation -> holdings it learnt of
        self.intervals = []  # (ws, start, end) of believed holding

    def add(self, *event):
        with self.lock:
            self.events.append(event)


def request(text, timeout=1.5, host=SERVICE):
    """One request to the service address (or `host`); the reply text, or None."""
    try:
        s = socket.create_connection((host, PORT), timeout=timeout)
        s.settimeout(timeout)
        s.sendall(text.encode() + b"\0")
        s.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            b = s.recv(4096)
            if not b:
                break
            data += b
        s.close()
        if not data.endswith(b"\0"):
            return None  # closed unanswered
        return data[:-1].decode()
    except OSError:
        return None


class Workstation(threading.Thread):
    def __init__(self, k, history, stop):
        super().__init__(daemon=True)
        self.address = "10.9.0.%d" % k
        self.name_text = "ws%d|user%d" % (k, k)
        self.history = history
        self.stop = stop
        self.rng = random.Random(k)

    def send(self, code, arg):
        t0 = time.time()
        r = request(code + arg)
        self.history.add(self.address, code, t0, time.time(), r)
        return r

    def learn(self):
        """After an unanswered acquisition: does it hold a seat? None: unknown yet."""
        r = self.send("S", self.address)
        if r is None:
            return None
        return int(r) > 0

    def run(self):
        holding_since = None
        while not self.stop.is_set():
            if holding_since is None:
                r = self.send("I", self.address + ";" + self.name_text)
                if r is not None and int(r) >= 0:
                    holding_since = time.time()
                elif r is None:
                    known = None
                    while known is None and not self.stop.is_set():
                        time.sleep(0.2)
                        known = self.learn()
                    if known:
                        holding_since = time.time()
                if holding_since is None:
                    time.sleep(0.2 + self.rng.random() * 0.3)
                    continue
                self.history.holdings[self.address] = self.history.holdings.get(self.address, 0) + 1
            # Keep it for a while.
            until = time.time() + 0.5 + self.rng.random() * 1.5
            lost = False
            while time.time() < until and not self.stop.is_set():
                time.sleep(0.3)
                r = self.send("S", self.address)
                if r is not None and int(r) == 0:
                    lost = True
                    break
            end = time.time()
            if not lost:
                while self.send("D", self.address) is None:
                    time.sleep(0.2)
            with self.history.lock:
                self.history.intervals.append((self.address, holding_since, end, lost))
            holding_since = None
            time.sleep(self.rng.random() * 0.3)


def workstation_mix(host, seconds, threads=16):
    """Answered requests per second of the workstation mix (acquire, three
    keep-alives, release) from `threads` workstations at once."""
    answered = [0] * threads
    end = time.time() + seconds

    def play(k):
        j = 0
        while time.time() < end:
            j += 1
            address = "10.%d.%d.%d" % (100 + k, (j // 250) % 250, j % 250 + 1)
            for text in ["I%s;mix%d|u" % (address, k), "S" + address, "S" + address, "S" + address,
                         "D" + address]:
                if request(text, host=host) is not None:
                    answered[k] += 1
    ts = [threading.Thread(target=play, args=(k,)) for k in range(threads)]
    start = time.time()
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return sum(answered) / (time.time() - start)


class ClusterTest:
    def __init__(self, seatwarden, keeper):
        self.seatwarden = seatwarden
        self.keeper = keeper
        self.dir = tempfile.mkdtemp(prefix="quorin_cluster_")
        self.endpoints = ",".join("http://192.0.2.%d:2379" % i for i in (1, 2, 3))
        self.initial_cluster = ",".join("n%d=http://192.0.2.%d:2380" % (i, i) for i in (1, 2, 3))
        self.nodes = []
        self.turns = {}  # etcd key of a committed turn -> its mod revision
        self.tokens = set()
        self.watching = threading.Event()
        self.failures = []

    # ---- etcd, through its JSON gateway ----
    def etcd(self, path, body, timeout=1.0):
        for i in (1, 2, 3):
            try:
                req = urllib.request.Request("http://192.0.2.%d:2379%s" % (i, path), data=json.dumps(body).encode(),
                                             headers={"Content-Type": "application/json"})
                with urllib.request.urlopen(req, timeout=timeout) as r:
                    return json.loads(r.read())
            except Exception:
                continue
        return None

    def range(self, key, prefix=False):
        body = {"key": base64.b64encode(key.encode()).decode()}
        if prefix:
            end = key[:-1] + chr(ord(key[-1]) + 1)
            body["range_end"] = base64.b64encode(end.encode()).decode()
        r = self.etcd("/v3/kv/range", body)
        return None if r is None else r.get("kvs", [])

    def leader(self):
        kvs = self.range(PREFIX + "leader")
        if not kvs:
            return None, 0
        return base64.b64decode(kvs[0]["value"]).decode(), int(kvs[0]["create_revision"])

    def watch_etcd(self):
        """Records the leaders' tokens and every committed turn's key while the test runs."""
        while not self.watching.is_set():
            name, token = self.leader()
            if token:
                self.tokens.add(token)
            for kv in self.range(PREFIX + "log/", prefix=True) or []:
                self.turns[base64.b64decode(kv["key"]).decode()] = int(kv["mod_revision"])
            time.sleep(0.1)

    # ---- set-up ----
    def up(self):
        sh("ip", "link", "set", "lo", "up")
        sh("ip", "link", "add", "br0", "type", "bridge")
        sh("ip", "addr", "add", "192.0.2.50/24", "dev", "br0")
        sh("ip", "link", "set", "br0", "up")
        self.nodes = [Node(self, i) for i in (1, 2, 3)]
        for n in self.nodes:
            n.start_etcd()
        self.wait(lambda: self.range(PREFIX + "x") is not None, 30, "etcd answers")

    def start_nodes(self):
        for n in self.nodes:
            n.start_seatwarden()
            n.start_keeper()
        self.wait(lambda: request("S10.255.0.1") == "0", 30, "the service address answers")

    def single_server(self):
        """A SeatWarden without cluster settings in node 1's namespace, at 192.0.2.1."""
        n = self.nodes[0]
        etc = os.path.join(self.dir, "single", "etc")
        os.makedirs(etc, exist_ok=True)
        os.makedirs(os.path.join(self.dir, "single", "Logs"), exist_ok=True)
        with open(os.path.join(etc, "seatwarden.conf"), "w") as f:
            f.write("Seats=%d\n" % MIX_SEATS)
        env = dict(os.environ, QUORIN_CONFIG_DIR=etc, QUORIN_LOG_DIR=os.path.join(self.dir, "single", "Logs"),
                   SystemDrive=os.path.join(self.dir, "single"))
        p = subprocess.Popen(n.enter() + [self.seatwarden, "-debug"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
        self.wait(lambda: request("S10.255.0.1", host=n.ip) == "0", 30, "the single server answers")
        return p

    def wait(self, condition, seconds, what):
        end = time.time() + seconds
        while time.time() < end:
            if condition():
                return True
            time.sleep(0.1)
        raise AssertionError("timed out waiting until " + what)

    def node_named(self, name):
        return next(n for n in self.nodes if n.name == name)

    def leading_node(self):
        self.wait(lambda: self.leader()[0] is not None, 30, "a node leads")
        return self.node_named(self.leader()[0])

    def first_answer_after(self, t0):
        """Seconds from t0 to the first answered request at the service address."""
        while time.time() - t0 < 60:
            if request("S10.255.0.1", timeout=0.3) is not None:
                return time.time() - t0
            time.sleep(0.02)
        raise AssertionError("no answer within 60 s of a fault")

    # ---- faults ----
    def kill_leader(self):
        n = self.leading_node()
        t0 = time.time()
        n.kill(n.seatwarden)
        took = self.first_answer_after(t0)
        n.start_seatwarden()
        return took

    def pause_leader(self):
        n = self.leading_node()
        os.kill(n.seatwarden.pid, signal.SIGSTOP)
        time.sleep(LEASE + 2)
        os.kill(n.seatwarden.pid, signal.SIGCONT)

    def cut_leader_link(self):
        n = self.leading_node()
        sh("ip", "link", "set", "v" + n.name, "down")
        time.sleep(LEASE + 3)
        sh("ip", "link", "set", "v" + n.name, "up")

    def delay_and_loss(self):
        probe = sh("tc", "qdisc", "add", "dev", "vn1", "root", "netem", "delay", "1ms", check=False)
        if probe.returncode != 0:
            print("  (not run: this kernel has no netem queueing discipline: %s)" % probe.stdout.strip())
            return
        sh("tc", "qdisc", "del", "dev", "vn1", "root", check=False)
        for n in self.nodes:
            sh("tc", "qdisc", "add", "dev", "v" + n.name, "root", "netem", "delay", "30ms", "10ms", "loss", "3%")
        time.sleep(5)
        for n in self.nodes:
            sh("tc", "qdisc", "del", "dev", "v" + n.name, "root", check=False)

    def kill_etcd_member(self):
        n = self.nodes[random.Random(7).randrange(3)]
        n.kill(n.etcd)
        time.sleep(3)
        n.start_etcd()

    def stop_and_start_all(self):
        for n in self.nodes:
            n.kill(n.seatwarden)
        for n in self.nodes:
            n.kill(n.etcd)
        time.sleep(1)
        for n in self.nodes:
            n.start_etcd()
        for n in self.nodes:
            n.start_seatwarden()

    # ---- checks ----
    def status_of(self, node):
        """The node's /api/v1/status from its monitoring endpoint (None when it does not answer)."""
        r = node.ns("curl", "-s", "--max-time", "1", "http://127.0.0.1:41584/api/v1/status", check=False)
        try:
            return json.loads(r.stdout) if r.returncode == 0 else None
        except ValueError:
            return None

    def check_roles(self, when):
        """One node's status says leader (the one etcd names), the others standby,
        and each shows the seats in use that the leader does."""
        def settled():
            statuses = [self.status_of(n) for n in self.nodes]
            if any(s is None for s in statuses):
                return False
            leaders = [n.name for n, s in zip(self.nodes, statuses) if s["role"] == "leader"]
            standbys = [s for s in statuses if s["role"] == "standby"]
            return (leaders == [self.leader()[0]] and len(standbys) == 2 and
                    len({s["in_use"] for s in statuses}) == 1 and all(s["capacity"] == SEATS for s in statuses))
        try:
            self.wait(settled, 15, "one node's status says leader and the others' standby, all with one seat count")
        except AssertionError as e:
            self.check(False, "%s: %s (%s)" % (when, e, [self.status_of(n) for n in self.nodes]))

    def check(self, cond, text):
        if not cond:
            self.failures.append(text)
            print("FAIL:", text)

    def check_history(self, history):
        # Never more believed holders than seats.
        points = []
        for ws, start, end, lost in history.intervals:
            points.append((start, 1))
            points.append((end, -1))
        points.sort(key=lambda p: (p[0], p[1]))
        now = most = 0
        for _, d in points:
            now += d
            most = max(most, now)
        self.check(most <= SEATS, "%d workstations believed they held a seat at once, with %d seats" % (most, SEATS))
        # No turn committed under a token after a later leader took over.
        for key, rev in self.turns.items():
            token = int(key[len(PREFIX + "log/"):].split("-")[0])
            later = [t for t in self.tokens if token < t < rev]
            self.check(not later, "turn %s (revision %d) committed after leader token %s" % (key, rev, later))
        self.check(len(self.tokens) >= 2, "the leadership never changed hands (tokens %s)" % sorted(self.tokens))

    def session_counts(self, node):
        counts = {}
        for path in sorted(glob.glob(os.path.join(node.dir, "Logs", "SeatWardenLog*.xml"))):
            text = open(path, encoding="utf-8", errors="replace").read()
            for part in text.split("<Session>")[1:]:
                ip = part.split("<IP>")[1].split("</IP>")[0]
                reason = part.split("<Reason>")[1].split("</Reason>")[0]
                if reason != "3":
                    counts[ip] = counts.get(ip, 0) + 1
        return counts

    def day_logs(self, node):
        out = {}
        for path in sorted(glob.glob(os.path.join(node.dir, "Logs", "SeatWardenLog*.xml")) +
                           glob.glob(os.path.join(node.dir, "Logs", "SeatWardenUsageLog*.xml"))):
            out[os.path.basename(path)] = open(path, "rb").read()
        return out

    def check_logs(self, history):
        # Every node catches up and flushes within a few seconds.
        def same():
            logs = [self.day_logs(n) for n in self.nodes]
            return logs[0] and all(l == logs[0] for l in logs)
        try:
            self.wait(same, 30, "the day logs of all nodes are the same")
        except AssertionError as e:
            self.check(False, str(e))
        counts = self.session_counts(self.nodes[0])
        for ws, n in sorted(history.holdings.items()):
            logged = counts.get(ws, 0)
            lost = sum(1 for i in history.intervals if i[0] == ws and i[3])
            # A holding ended by the server itself (a keep-alive answered 0)
            # is logged too; each holding exactly once.
            self.check(logged == n, "%s held a seat %d times (%d lost), its sessions are logged %d times"
                       % (ws, n, lost, logged))
        # (Sessions of the workstation mix, 10.100.0.0 and up, are not the history's.)
        extra = {a for a in set(counts) - set(history.holdings) if a.startswith("10.9.")}
        self.check(not extra, "sessions logged for workstations that never held a seat: %s" % sorted(extra))

    def down(self):
        self.watching.set()
        for n in self.nodes:
            n.stop_all()
        sh("ip", "link", "del", "br0", check=False)


def main():
    args = sys.argv[1:]
    rounds = 0
    report = None
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    mix = 0
    if "--mix" in args:
        i = args.index("--mix")
        mix = int(args[i + 1])
        del args[i:i + 2]
    if "--takeover-report" in args:
        i = args.index("--takeover-report")
        report = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__)
        return 2
    if mix:
        global SEATS
        SEATS = MIX_SEATS  # both servers of the comparison lend the same seats
    for tool in ("etcd", "tc", "nsenter", "arping", "curl"):
        if not shutil.which(tool):
            print("SKIPPED: %s is missing (tools/install-deps.sh installs it)" % tool)
            return 77
    test = ClusterTest(args[0], args[1])
    history = History()
    stop = threading.Event()
    try:
        test.up()
        if mix:
            single = test.single_server()
            singles = [workstation_mix(test.nodes[0].ip, mix) for _ in range(3)]
            Node.kill(single, signal.SIGTERM)
        test.start_nodes()
        test.check_roles("at start")
        if mix:
            clusters = [workstation_mix(SERVICE, mix) for _ in range(3)]
            ratios = sorted(c / s for c, s in zip(clusters, singles))
            print("workstation mix, 16 workstations, %d s runs: one machine %s req/s, cluster %s req/s; "
                  "ratio median %.2f (runs %s)" % (mix, ["%.0f" % x for x in singles], ["%.0f" % x for x in clusters],
                                                   statistics.median(ratios), ["%.2f" % r for r in ratios]), flush=True)
        watcher = threading.Thread(target=test.watch_etcd, daemon=True)
        watcher.start()
        stations = [Workstation(k, history, stop) for k in range(1, WORKSTATIONS + 1)]
        for w in stations:
            w.start()
        time.sleep(2)
        takeovers = []
        faults = [("leader killed", test.kill_leader), ("leader paused past its lease", test.pause_leader),
                  ("leader's link cut and restored", test.cut_leader_link),
                  ("delay and loss on every link", test.delay_and_loss),
                  ("an etcd member killed", test.kill_etcd_member),
                  ("the whole cluster stopped and started", test.stop_and_start_all)]
        for what, fault in faults:
            print("fault:", what, flush=True)
            took = fault()
            if took is not None:
                takeovers.append(took)
            time.sleep(2)
        for k in range(rounds):
            takeovers.append(test.kill_leader())
            print("takeover %d: %.2f s" % (k + 1, takeovers[-1]), flush=True)
            time.sleep(1.5)
        stop.set()
        for w in stations:
            w.join(30)
        time.sleep(1)
        test.watching.set()
        watcher.join(5)
        test.check_roles("after the faults")
        test.check_history(history)
        test.check_logs(history)
        answered = sum(1 for e in history.events if e[4] is not None)
        print("requests: %d sent, %d answered; holdings %d; leaders %d"
              % (len(history.events), answered, sum(history.holdings.values()), len(test.tokens)))
        if takeovers:
            line = "takeover (leader killed to first answer): p50 %.2f s, worst %.2f s over %d kills" % (
                statistics.median(takeovers), max(takeovers), len(takeovers))
            print(line)
            if report:
                with open(report, "w") as f:
                    f.write(line + "\n" + " ".join("%.3f" % t for t in takeovers) + "\n")
    finally:
        stop.set()
        test.down()
        if test.failures or sys.exc_info()[0] is not None:
            print("kept for a look:", test.dir)
        else:
            shutil.rmtree(test.dir, ignore_errors=True)
    return 1 if test.failures else 0


if __name__ == "__main__":
    sys.exit(main())
