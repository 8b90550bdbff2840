#!/usr/bin/env python3
"""A steady mixed load on talmeric-service at a fixed request rate, for soak_service.sh.

Requests are sent on a fixed schedule (RATE a second, whatever the answers take; a
request waits for a free connection when all are busy, and that wait counts in its
latency), in a repeating cycle of 40:

  16  GET /count/count.asp?id=ID          (the hit counter)
   8  GET /online.htm                     (presence, with the client's cookie)
   4  GET /online/count                   (the page's poll, with the cookie)
   3  GET /results, filtered or not
   3  GET /results.json?page=N
   3  GET /results/ID                     (a result stored earlier in the run)
   1  POST /results                       (a new consistent result, on a connection of
                                          its own)
   2  GET /healthz

CONNECTIONS threads each keep one keep-alive connection, closed and opened anew after
20 requests, from the next of 5000 loopback source addresses (127.1.X.Y): the service
sees connections come and go, and new client addresses all the time, as a public service
does, so its per-address tables have to forget the addresses gone quiet. A result is
sent as a submitter sends it, on a connection of its own, from the next of 250
addresses (127.2.0.Y), so that no address passes the limit of stored results an hour and
every submitter is known before the warm-up ends. Presence clients keep the cookie they
are given and are replaced by new clients after two minutes.

Every INTERVAL seconds it prints one line:

  interval T requests N errors E p50_ms A p99_ms B max_ms C counted K acked S late L

T the seconds since the start, N the requests answered in the interval, E those answered
with an unexpected status or not answered, the latency figures over the interval's
requests (from the moment each was due), K the hits answered 200, S the results answered
201, L the requests that waited over 100 ms for a connection. At the end it prints a line
"total ..." with the sums and writes the ids of the results answered 201 to ACKED_FILE.
"""

import argparse
import http.client
import json
import queue
import random
import threading
import time
import uuid

CYCLE = (["count"] * 16 + ["online"] * 8 + ["poll"] * 4 + ["results"] * 3 + ["json"] * 3 +
         ["one"] * 3 + ["submit"] + ["healthz"] * 2)
EXPECTED = {"count": 200, "online": 200, "poll": 200, "results": 200, "json": 200, "one": 200,
            "submit": 201, "healthz": 200}
REQUESTS_PER_CONNECTION = 20
ADDRESSES = 5000
SUBMITTERS = 250
PRESENCE_CLIENTS = 20
PRESENCE_CLIENT_SECONDS = 120
MODELS = 12


def score_for_ms(ms):
    """A slot's score, as the benchmark computes it (10000 / (ms / 1000), truncated)."""
    return int(10000.0 / (ms / 1000.0)) if ms > 0 else 0


def result_document(rng):
    """A result the service accepts: phases of 1, 2 and 4 threads, every sum exact."""
    base = rng.randint(400, 4000)
    phases, summary, final = [], [], 0
    for threads in (1, 2, 4):
        slots, total = [], 0
        for k in range(1, threads + 1):
            ms = base + threads * 37 + k * 3 + rng.randint(0, 50)
            score = score_for_ms(ms)
            slots.append({"slot": k, "ms": ms, "score": score})
            total += score
        phases.append({"threads": threads, "slots": slots, "score": total})
        summary.append(total)
        final += total
    return {
        "id": uuid.uuid4().hex,
        "program_version": "1.0.0",
        "kernel_release": "6.1.0-soak",
        "processor_model": "Soak CPU %d" % rng.randrange(MODELS),
        "logical_cpus": 4,
        "run": {
            "processor_count": "4",
            "eight_core": False,
            "phases": phases,
            "summary": {"single": summary[0], "dual": summary[1], "quad": summary[2], "eight": 0},
            "final_score": final,
            "completed": True,
        },
    }


def percentile(values, q):
    if not values:
        return 0.0
    values = sorted(values)
    return values[min(len(values) - 1, int(q * (len(values) - 1) + 0.5))]


class Shared:
    """What the senders share: the next source address, the presence clients, the ids
    answered 201, and the interval's figures."""

    def __init__(self, counter_id, seed):
        self.lock = threading.Lock()
        self.next_address = 0
        self.next_submitter = 0
        self.counter_id = counter_id
        self.rng = random.Random(seed)
        self.clients = [{"cookie": None, "born": time.monotonic()} for _ in range(PRESENCE_CLIENTS)]
        self.acked = []
        self.latencies = []
        self.errors = 0
        self.counted = 0
        self.acked_in_interval = 0
        self.late = 0
        self.totals = {"requests": 0, "errors": 0, "counted": 0, "acked": 0, "late": 0}
        self.error_kinds = {}

    def address(self):
        with self.lock:
            n = self.next_address
            self.next_address = (n + 1) % ADDRESSES
        return "127.1.%d.%d" % (n // 250, n % 250 + 1)

    def submitter(self):
        with self.lock:
            n = self.next_submitter
            self.next_submitter = (n + 1) % SUBMITTERS
        return "127.2.0.%d" % (n + 1)

    def request_for(self, kind):
        """Method, path, body and headers of the next request of kind; the presence
        client it was sent for, if any."""
        with self.lock:
            rng = self.rng
            if kind == "count":
                return "GET", "/count/count.asp?id=%s" % self.counter_id, None, {}, None
            if kind in ("online", "poll"):
                client = rng.randrange(PRESENCE_CLIENTS)
                now = time.monotonic()
                if now - self.clients[client]["born"] > PRESENCE_CLIENT_SECONDS:
                    self.clients[client] = {"cookie": None, "born": now}
                cookie = self.clients[client]["cookie"]
                path = "/online.htm" if kind == "online" else "/online/count"
                return "GET", path, None, ({"Cookie": cookie} if cookie else {}), client
            if kind == "results":
                choice = rng.randrange(3)
                if choice == 0:
                    return "GET", "/results", None, {}, None
                if choice == 1:
                    return ("GET", "/results?model=Soak%%20CPU%%20%d&sort=best" % rng.randrange(MODELS),
                            None, {}, None)
                return "GET", "/results?from=2020-01-01&sort=median", None, {}, None
            if kind == "json":
                return "GET", "/results.json?page=%d&page_size=50" % rng.randint(1, 5), None, {}, None
            if kind == "one":
                if not self.acked:
                    return "GET", "/healthz", None, {}, None
                return "GET", "/results/" + rng.choice(self.acked), None, {}, None
            if kind == "submit":
                body = json.dumps(result_document(rng)).encode()
                return "POST", "/results", body, {"Content-Type": "application/json"}, None
            return "GET", "/healthz", None, {}, None

    def record(self, kind, status, latency_ms, waited_ms, sent_body, set_cookie, client):
        with self.lock:
            self.latencies.append(latency_ms)
            if waited_ms > 100:
                self.late += 1
            if status != EXPECTED[kind]:
                self.errors += 1
                key = "%s %s" % (kind, status)
                self.error_kinds[key] = self.error_kinds.get(key, 0) + 1
                return
            if kind == "count":
                self.counted += 1
            elif kind == "submit":
                self.acked.append(json.loads(sent_body)["id"])
                self.acked_in_interval += 1
            elif kind in ("online", "poll") and set_cookie and client is not None:
                self.clients[client]["cookie"] = set_cookie.split(";", 1)[0]

    def interval_line(self, elapsed):
        with self.lock:
            lat, self.latencies = self.latencies, []
            line = ("interval %d requests %d errors %d p50_ms %.2f p99_ms %.2f max_ms %.2f "
                    "counted %d acked %d late %d" %
                    (elapsed, len(lat), self.errors, percentile(lat, 0.5), percentile(lat, 0.99),
                     max(lat) if lat else 0.0, self.counted, self.acked_in_interval, self.late))
            for key, value in (("requests", len(lat)), ("errors", self.errors),
                               ("counted", self.counted), ("acked", self.acked_in_interval),
                               ("late", self.late)):
                self.totals[key] += value
            self.errors = self.counted = self.acked_in_interval = self.late = 0
        return line


def sender(port, shared, due):
    """Takes due requests off the queue and sends them on its own connection."""
    connection, used = None, 0
    while True:
        item = due.get()
        if item is None:
            break
        due_at, kind = item
        if connection is None or used >= REQUESTS_PER_CONNECTION:
            if connection is not None:
                connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                    source_address=(shared.address(), 0))
            used = 0
        method, path, body, headers, client = shared.request_for(kind)
        waited_ms = (time.monotonic() - due_at) * 1000
        status, set_cookie = 0, None
        own = None
        if kind == "submit":
            own = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                             source_address=(shared.submitter(), 0))
        try:
            on = own or connection
            on.request(method, path, body=body, headers=headers)
            response = on.getresponse()
            response.read()
            status = response.status
            set_cookie = response.getheader("Set-Cookie")
            if own is None:
                used += 1
                if response.will_close:
                    connection.close()
                    connection = None
        except (OSError, http.client.HTTPException):
            if own is None:
                connection.close()
                connection = None
        if own is not None:
            own.close()
        latency_ms = (time.monotonic() - due_at) * 1000
        shared.record(kind, status, latency_ms, waited_ms, body, set_cookie, client)
    if connection is not None:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--interval", type=float, default=60)
    parser.add_argument("--rate", type=float, default=40)
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--counter-id", default="35001")
    parser.add_argument("--acked-file", required=True)
    parser.add_argument("--seed", type=int, default=24)
    args = parser.parse_args()

    shared = Shared(args.counter_id, args.seed)
    due = queue.Queue()
    threads = [threading.Thread(target=sender, args=(args.port, shared, due), daemon=True)
               for _ in range(args.connections)]
    for thread in threads:
        thread.start()

    # The schedule: request n is due at n / rate; an interval's line is printed at its end,
    # the last one once every request sent has been answered.
    start = time.monotonic()
    next_report = start + args.interval
    n = 0
    while n / args.rate < args.seconds:
        due_at = start + n / args.rate
        now = time.monotonic()
        if next_report <= now and next_report - start < args.seconds - 1e-6:
            print(shared.interval_line(next_report - start), flush=True)
            next_report += args.interval
            continue
        if due_at > now:
            time.sleep(min(due_at, next_report) - now)
            continue
        due.put((due_at, CYCLE[n % len(CYCLE)]))
        n += 1
    for _ in threads:
        due.put(None)
    for thread in threads:
        thread.join()
    remaining = start + args.seconds - time.monotonic()
    if remaining > 0:
        time.sleep(remaining)
    print(shared.interval_line(args.seconds), flush=True)
    t = shared.totals
    print("total requests %d errors %d counted %d acked %d late %d sent %d" %
          (t["requests"], t["errors"], t["counted"], t["acked"], t["late"], n), flush=True)
    if shared.error_kinds:
        print("errors by kind: " + ", ".join("%s x%d" % kv for kv in sorted(shared.error_kinds.items())),
              flush=True)
    with open(args.acked_file, "w") as out:
        out.write("".join(i + "\n" for i in shared.acked))


if __name__ == "__main__":
    main()
