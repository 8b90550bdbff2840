#!/usr/bin/env python3
"""Hostile load on talmeric-service, for perf/service_hostile.sh.

Usage: service_hostile.py PORT SECONDS [SLOW] [IDLE] [ENDLESS]

Keeps, for SECONDS, SLOW connections that send their head one byte per second (reopened
as the service closes them; spread over the source addresses 127.0.0.2 to 127.0.0.41),
IDLE connections that send nothing (from 127.0.1.1 to 127.0.1.10, reopened too) and one
peer that sends an endless header as fast as it can (from 127.0.2.1). Prints, once a
second, how many of each are open.
"""
import errno
import selectors
import socket
import sys
import time

port = int(sys.argv[1])
seconds = float(sys.argv[2])
slow_count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
idle_count = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
endless_count = int(sys.argv[5]) if len(sys.argv) > 5 else 1

SLOW_SOURCES = [f"127.0.0.{i}" for i in range(2, 42)]
IDLE_SOURCES = [f"127.0.1.{i}" for i in range(1, 11)]
ENDLESS_SOURCE = "127.0.2.1"
SLOW_HEAD = b"GET /online.htm HTTP/1.1\r\nX-Slow: " + b"a" * 100000
ENDLESS_HEAD = b"GET /online.htm HTTP/1.1\r\nX-Endless: "
CHUNK = b"e" * 65536
OPENS_PER_SECOND = 3000

selector = selectors.DefaultSelector()
# socket -> [kind, bytes sent]
peers = {}
opened = {"slow": 0, "idle": 0, "endless": 0}
failed_opens = 0


def open_peer(kind, source):
    global failed_opens
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.bind((source, 0))
        err = s.connect_ex(("127.0.0.1", port))
    except OSError:
        s.close()
        failed_opens += 1
        return
    if err not in (0, errno.EINPROGRESS):
        s.close()
        failed_opens += 1
        return
    peers[s] = [kind, 0, source]
    opened[kind] += 1
    events = selectors.EVENT_READ | (selectors.EVENT_WRITE if kind == "endless" else 0)
    selector.register(s, events)


def drop(s):
    kind = peers.pop(s)[0]
    opened[kind] -= 1
    selector.unregister(s)
    s.close()


start = time.monotonic()
next_tick = start
next_report = start + 1
while time.monotonic() - start < seconds:
    now = time.monotonic()
    # Open what is missing, a bounded number per pass.
    budget = max(1, OPENS_PER_SECOND // 20)
    i = 0
    while opened["idle"] < idle_count and budget > 0:
        open_peer("idle", IDLE_SOURCES[(opened["idle"] + i) % len(IDLE_SOURCES)])
        budget -= 1
        i += 1
    while opened["slow"] < slow_count and budget > 0:
        open_peer("slow", SLOW_SOURCES[(opened["slow"] + i) % len(SLOW_SOURCES)])
        budget -= 1
        i += 1
    if opened["endless"] < endless_count:
        open_peer("endless", ENDLESS_SOURCE)

    # Once a second, each slow peer sends its next byte.
    if now >= next_tick:
        next_tick = now + 1
        for s, state in list(peers.items()):
            if state[0] != "slow":
                continue
            try:
                sent = s.send(SLOW_HEAD[state[1] : state[1] + 1])
                state[1] += sent
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                drop(s)

    for key, events in selector.select(timeout=0.05):
        s = key.fileobj
        if s not in peers:
            continue
        if events & selectors.EVENT_READ:
            try:
                data = s.recv(65536)
            except (BlockingIOError, InterruptedError):
                data = b"?"
            except OSError:
                data = b""
            if not data:
                drop(s)
                continue
        if events & selectors.EVENT_WRITE and peers[s][0] == "endless":
            state = peers[s]
            try:
                state[1] += s.send(ENDLESS_HEAD if state[1] == 0 else CHUNK)
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                drop(s)

    if now >= next_report:
        next_report = now + 1
        print(f"t={now - start:5.1f}s open: slow {opened['slow']}, idle {opened['idle']}, "
              f"endless {opened['endless']}; failed opens {failed_opens}", flush=True)

for s in list(peers):
    drop(s)
