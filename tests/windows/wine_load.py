"""A load run against the seat server on 127.0.0.1:41583 (wine_test.sh):
sequential acquisitions and releases, then a burst of concurrent
acquisitions beyond the capacity and their releases. Every request must be
answered as the protocol says; the addresses used are printed one a line
so that the caller can find each session in the day log.

    wine_load.py CAPACITY HELD SEQUENTIAL CONCURRENT

HELD seats are held by others during the run; exit code 1 with the reason
on standard error when a reply is missing or wrong. The burst comes from
loopback addresses of its own (127.8.x.y for the workstation 10.8.x.y).
"""
import socket
import sys
import threading


def ask(text, source=None):
    s = socket.socket()
    s.settimeout(60)
    if source:
        s.bind((source, 0))
    s.connect(("127.0.0.1", 41583))
    s.sendall(text.encode() + b"\0")
    s.shutdown(socket.SHUT_WR)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return data.decode("latin-1")


def main():
    capacity, held, sequential, concurrent = (int(a) for a in sys.argv[1:5])
    free = capacity - held
    used = []
    problems = []

    for i in range(sequential):
        address = "10.7.%d.%d" % (i // 200, i % 200 + 1)
        used.append(address)
        got = ask("I%s;seq%d|load" % (address, i))
        if got != "%d\0" % (free - 1):
            problems.append("sequential acquisition %s: %r" % (address, got))
        got = ask("D" + address)
        if got != "%d\0" % free:
            problems.append("sequential release %s: %r" % (address, got))

    addresses = ["10.8.%d.%d" % (i // 200, i % 200 + 1) for i in range(concurrent)]
    used += addresses
    replies = {}

    # Each workstation of the burst connects from an address of its own, as
    # on a network: the server holds back a single peer that opens many
    # connections at once while it is busy.
    def source(address):
        return "127." + address.split(".", 1)[1]

    def run(requests):
        def one(address, text):
            try:
                replies[address] = ask(text, source(address))
            except OSError as e:
                replies[address] = "unanswered: %s" % e
        threads = [threading.Thread(target=one, args=r) for r in requests]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    run([(a, "I%s;burst|load" % a) for a in addresses])
    granted = [a for a in addresses if replies[a] not in ("-1\0",) and
               replies[a].endswith("\0") and replies[a][:-1].isdigit()]
    refused = [a for a in addresses if replies[a] == "-1\0"]
    if len(granted) != min(free, concurrent) or len(granted) + len(refused) != concurrent:
        problems.append("burst: %d granted and %d refused of %d, with %d free: %r" %
                        (len(granted), len(refused), concurrent, free,
                         sorted(set(replies.values()))))
    replies.clear()
    run([(a, "D" + a) for a in granted])
    for a in granted:
        got = replies.get(a, "")
        if not (got.endswith("\0") and got[:-1].isdigit()):
            problems.append("burst release %s: %r" % (a, got))
    got = ask("S" + granted[0]) if granted else "0\0"
    if got != "0\0":
        problems.append("a released holder is still registered: %r" % got)

    for p in problems[:20]:
        print(p, file=sys.stderr)
    for a in used:
        print(a)
    return 1 if problems else 0


sys.exit(main())
