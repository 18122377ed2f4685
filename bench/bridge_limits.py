#!/usr/bin/env python3
"""The dev bridge under its own page and under hostile clients; prints figures, asserts nothing.

    python3 bench/bridge_limits.py build/apps/desktop/native/tallyvane-devbridge [--runs 5] [--mib 512] [--seconds 5]
        [--keyed-only]

1. Page load: the one-time address, then index.html and every script and style sheet it names,
   fetched as a browser asks for them (Accept-Encoding: gzip, deflate, br); the median of --runs
   loads, with the bytes that came over the wire.
2. Memory (VmRSS now, VmHWM peak, from /proc) after each hostile client, with no key:
   - a request line of --mib MiB without a line end, over 4 connections;
   - a header line of --mib MiB, over 4 connections;
   - 16 refused bodies of 63 MiB each (Content-Length announced, body sent regardless);
   - 40 connections sending one byte a second for 8 s, while a real request is timed each second.
3. Keyed clients beside the others, each on a fresh bridge:
   - keyed `bootstrap` requests from 4 clients for --seconds, alone and then while 100 connections
     without the key stay open (silent, or with half a request head sent; any the bridge closes is
     opened again): the answers by status and the latency (median, 95th percentile, slowest);
   - 40 keyed event streams open, then 10 keyed `bootstrap` requests one after the other: each one's
     answer and latency (up to the first without a 200 in 20 s);
   - a 200 MiB chunked body with the key, sent to `/invoke/bootstrap`: the answer, the seconds, and
     the peak memory before and after.
"""
import argparse
import collections
import contextlib
import http.client
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

KEY = "bridge-limits-key-0123456789"


def start(binary, data_dir):
    env = dict(os.environ, TALLYVANE_DATA_DIR=data_dir, TALLYVANE_BRIDGE_PORT="0", TALLYVANE_BRIDGE_KEY=KEY)
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    first = proc.stdout.readline()
    second = proc.stdout.readline()
    port = int(re.search(r":(\d+)", first).group(1))
    token_path = second.split(str(port), 1)[1].strip()
    return proc, port, token_path


@contextlib.contextmanager
def bridge(binary):
    """A bridge of its own over a fresh data folder, stopped on leaving."""
    with tempfile.TemporaryDirectory() as data_dir:
        proc, port, token_path = start(binary, data_dir)
        try:
            yield proc, port, token_path
        finally:
            proc.terminate()
            proc.wait(timeout=30)


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0]) // 1024
    return fields["VmRSS"], fields["VmHWM"]


def get(port, path, headers):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("GET", path, headers=headers)
    res = conn.getresponse()
    body = res.read()
    conn.close()
    return res, body


def page_load(port, token_path, runs):
    host = {"Host": f"127.0.0.1:{port}"}
    res, _ = get(port, token_path, host)
    cookie = res.getheader("Set-Cookie").split(";")[0]
    # The files the page names, read once as plain text; then loaded as a browser would.
    _, html = get(port, "/index.html", dict(host, Cookie=cookie))
    files = ["/index.html"] + [p.decode() for p in re.findall(rb'(?:src|href)="(/assets/[^"]+)"', html)]
    headers = dict(host, Cookie=cookie, **{"Accept-Encoding": "gzip, deflate, br"})
    times, wire = [], 0
    for _ in range(runs):
        start = time.perf_counter()
        wire = 0
        for path in files:
            res, body = get(port, path, headers)
            wire += len(body)
        times.append(time.perf_counter() - start)
    return statistics.median(times), wire, res.getheader("Content-Encoding") or "none"


def flood(port, head, mib, connections):
    """Sends `head`, then `mib` MiB of filler without a line end, over `connections` sockets."""
    chunk = b"a" * (1 << 20)

    def one(share):
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(head)
            for _ in range(share):
                s.sendall(chunk)
            s.close()
        except OSError:
            pass  # closed by the bridge

    threads = [threading.Thread(target=one, args=(mib // connections,)) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def refused_bodies(port, count, mib):
    head = (f"POST /invoke/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {mib << 20}\r\n\r\n").encode()
    flood(port, head, mib * count, count)


def dribble(port, connections, seconds):
    socks = []
    for _ in range(connections):
        try:
            socks.append(socket.create_connection(("127.0.0.1", port)))
        except OSError:
            pass
    head = f"GET /logo.svg HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: {'s' * 64}\r\n\r\n".encode()
    slowest = 0.0
    failed = 0
    for i in range(seconds):
        for s in socks:
            try:
                s.send(head[i:i + 1])
            except OSError:
                pass
        start = time.perf_counter()
        try:
            get(port, "/logo.svg", {"Host": f"127.0.0.1:{port}"})
            slowest = max(slowest, time.perf_counter() - start)
        except OSError:
            failed += 1
        time.sleep(max(0.0, 1.0 - (time.perf_counter() - start)))
    for s in socks:
        s.close()
    return slowest, failed


def invoke_timed(port, name="bootstrap", timeout=60):
    """One keyed request on a fresh connection: (status or the error's name, seconds)."""
    start = time.perf_counter()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        conn.request("POST", "/invoke/" + name, body=b"{}",
                     headers={"Host": f"127.0.0.1:{port}", "X-Tallyvane-Key": KEY, "Content-Type": "application/json"})
        res = conn.getresponse()
        res.read()
        conn.close()
        status = res.status
    except OSError as e:
        status = type(e).__name__
    return status, time.perf_counter() - start


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class Crowd:
    """`count` connections without the key, kept open: one the bridge closes is opened again."""

    def __init__(self, port, count, head=b""):
        self.port, self.count, self.head = port, count, head
        self.socks = []
        self.reopened = 0
        self.stopping = threading.Event()
        for _ in range(count):
            self.socks.append(self.open())
        self.thread = threading.Thread(target=self.keep)
        self.thread.start()

    def open(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        if self.head:
            s.sendall(self.head)
        s.setblocking(False)
        return s

    def keep(self):
        while not self.stopping.wait(0.05):
            for i, s in enumerate(self.socks):
                try:
                    ended = s.recv(4096) == b""
                except BlockingIOError:
                    ended = False
                except OSError:
                    ended = True
                if ended or s.fileno() < 0:
                    s.close()
                    try:
                        self.socks[i] = self.open()
                        self.reopened += 1
                    except OSError:
                        pass

    def close(self):
        self.stopping.set()
        self.thread.join()
        for s in self.socks:
            s.close()


def keyed_load(port, seconds, clients=4):
    """Keyed requests from `clients` threads for `seconds`: the statuses and the latencies."""
    statuses, latencies = collections.Counter(), []
    lock = threading.Lock()
    until = time.perf_counter() + seconds

    def client():
        while time.perf_counter() < until:
            status, took = invoke_timed(port)
            with lock:
                statuses[status] += 1
                if status == 200:
                    latencies.append(took)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return statuses, latencies


def describe_load(what, statuses, latencies):
    """`latencies` are those of the requests answered 200."""
    total = sum(statuses.values())
    answers = ", ".join(f"{status}: {n}" for status, n in sorted(statuses.items(), key=str))
    line = f"{what}: {total} keyed requests ({answers}); {100 * (total - statuses[200]) / total:.1f} % not 200"
    if latencies:
        line += (f"; latency of the 200s median {statistics.median(latencies) * 1000:.1f} ms, "
                 f"95th {percentile(latencies, 0.95) * 1000:.1f} ms, slowest {max(latencies) * 1000:.0f} ms")
    print(line)


def open_streams(port, count):
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Tallyvane-Key: {KEY}\r\n\r\n".encode())
        socks.append(s)
    return socks


def chunked_body(port, mib):
    """`mib` MiB of a JSON string in 1 MiB chunks, with the key: (status or error, seconds)."""
    start = time.perf_counter()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.sendall(f"POST /invoke/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Tallyvane-Key: {KEY}\r\n"
                  "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n".encode())
        chunk = b"a" * (1 << 20)
        s.sendall(b'1\r\n"\r\n')
        for _ in range(mib):
            s.sendall(b"100000\r\n" + chunk + b"\r\n")
        s.sendall(b'1\r\n"\r\n0\r\n\r\n')
    except OSError as e:
        pass  # the bridge stopped reading; its answer, if any, is read below
    try:
        answer = s.recv(4096).split(b"\r\n", 1)[0].decode()
    except OSError as e:
        answer = type(e).__name__
    s.close()
    return answer or "closed without an answer", time.perf_counter() - start


def keyed_clients(binary, seconds):
    with bridge(binary) as (_, port, _):
        invoke_timed(port)  # the first one opens the database's caches
        describe_load("alone", *keyed_load(port, seconds))
        crowd = Crowd(port, 100)
        time.sleep(0.2)
        load = keyed_load(port, seconds)
        crowd.close()
        describe_load(f"beside 100 silent connections without the key ({crowd.reopened} reopened)", *load)
        crowd = Crowd(port, 100, f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
        time.sleep(0.2)
        load = keyed_load(port, seconds)
        crowd.close()
        describe_load(f"beside 100 connections with half a head ({crowd.reopened} reopened)", *load)
    with bridge(binary) as (_, port, _):
        invoke_timed(port)
        streams = open_streams(port, 40)
        time.sleep(0.2)
        took = []
        while len(took) < 10 and (not took or took[-1][0] == 200):
            took.append(invoke_timed(port, timeout=20))
        print("with 40 keyed event streams open, 10 keyed requests: " +
              ", ".join(f"{status} in {t * 1000:.0f} ms" for status, t in took))
        for s in streams:
            s.close()
    with bridge(binary) as (proc, port, _):
        invoke_timed(port)
        rss, before = memory(proc.pid)
        answer, took = chunked_body(port, 200)
        rss, after = memory(proc.pid)
        print(f"a 200 MiB chunked body with the key: {answer!r} after {took:.1f} s; "
              f"peak {before} MiB before, {after} MiB after ({rss} MiB now)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--keyed-only", action="store_true", help="only the keyed clients beside the others")
    args = parser.parse_args()
    if args.keyed_only:
        return keyed_clients(args.binary, args.seconds)
    with bridge(args.binary) as (proc, port, token_path):
        median, wire, encoding = page_load(port, token_path, args.runs)
        print(f"page load (index.html + scripts + styles, median of {args.runs}): {median * 1000:.0f} ms, "
              f"{wire / 1e6:.2f} MB on the wire, Content-Encoding {encoding}")
        rss, hwm = memory(proc.pid)
        print(f"memory after the page loads: {rss} MiB now, {hwm} MiB peak")
        flood(port, b"GET /", args.mib, 4)
        rss, hwm = memory(proc.pid)
        print(f"after a {args.mib} MiB request line: {rss} MiB now, {hwm} MiB peak")
        flood(port, f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Big: ".encode(), args.mib, 4)
        rss, hwm = memory(proc.pid)
        print(f"after a {args.mib} MiB header line: {rss} MiB now, {hwm} MiB peak")
        refused_bodies(port, 16, 63)
        rss, hwm = memory(proc.pid)
        print(f"after 16 refused bodies of 63 MiB: {rss} MiB now, {hwm} MiB peak")
        slowest, failed = dribble(port, 40, 8)
        rss, hwm = memory(proc.pid)
        print(f"40 connections sending a byte a second for 8 s: slowest real request {slowest * 1000:.0f} ms, "
              f"{failed} failed; {rss} MiB now, {hwm} MiB peak")
    keyed_clients(args.binary, args.seconds)


if __name__ == "__main__":
    sys.exit(main())
