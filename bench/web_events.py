#!/usr/bin/env python3
"""Open event streams on web access, make a burst of changes through core.sock, and report
how many messages each stream received. Also seeds decks for bench/web.sh."""
import argparse
import json
import os
import select
import socket
import statistics
import time

HEAD = (b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        b"Access-Control-Allow-Origin: *\r\nConnection: keep-alive\r\n\r\n: connected\n\n")


def core(home):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(os.path.join(home, "core.sock"))
    return s


def burst(home, n, prefix):
    """n decks.create requests written at once; waits for every reply."""
    s = core(home)
    lines = "".join(json.dumps({"id": i, "method": "decks.create", "params": {"name": f"{prefix} {i}"}}) + "\n"
                    for i in range(n))
    s.sendall(lines.encode())
    replies, buf = 0, b""
    while replies < n:
        buf += s.recv(1 << 16)
        *done, buf = buf.split(b"\n")
        replies += sum(1 for line in done if b'"event"' not in line)
    s.close()


def streams(args):
    conns = []
    for _ in range(args.streams):
        c = socket.create_connection(("127.0.0.1", args.port))
        c.sendall(f"GET /v1/events?token={args.token} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        conns.append(c)
    for c in conns:
        got = b""
        while len(got) < len(HEAD):
            got += c.recv(len(HEAD) - len(got))
        assert got == HEAD, got
    start = time.monotonic()
    burst(args.home, args.changes, "burst")
    took = time.monotonic() - start
    counts = {c: 0 for c in conns}
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        ready, _, _ = select.select(conns, [], [], 0.1)
        for c in ready:
            counts[c] += c.recv(1 << 16).count(b"data: changed\n\n")
    n = sorted(counts.values())
    print(f"{args.changes} changes in {took:.2f}s; messages per stream over {len(conns)} streams: "
          f"min {n[0]}, median {statistics.median(n)}, max {n[-1]}; streams with none: {n.count(0)}")
    for c in conns:
        c.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--home", required=True)
    p.add_argument("--port", type=int)
    p.add_argument("--token")
    p.add_argument("--streams", type=int, default=200)
    p.add_argument("--changes", type=int, default=1000)
    p.add_argument("--seed-decks", type=int, default=0)
    args = p.parse_args()
    if args.seed_decks:
        burst(args.home, args.seed_decks, "seed")
    else:
        streams(args)


if __name__ == "__main__":
    main()
