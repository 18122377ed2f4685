#!/usr/bin/env python3
"""The dev bridge under its own page and under hostile clients; prints figures, asserts nothing.

    python3 bench/bridge_limits.py build/apps/desktop/native/tallyvane-devbridge [--runs 5] [--mib 512]

1. Page load: the one-time address, then index.html and every script and style sheet it names,
   fetched as a browser asks for them (Accept-Encoding: gzip, deflate, br); the median of --runs
   loads, with the bytes that came over the wire.
2. Memory (VmRSS now, VmHWM peak, from /proc) after each hostile client, with no key:
   - a request line of --mib MiB without a line end, over 4 connections;
   - a header line of --mib MiB, over 4 connections;
   - 16 refused bodies of 63 MiB each (Content-Length announced, body sent regardless);
   - 40 connections sending one byte a second for 8 s, while a real request is timed each second.
"""
import argparse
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mib", type=int, default=512)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as data_dir:
        proc, port, token_path = start(args.binary, data_dir)
        try:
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
        finally:
            proc.terminate()
            proc.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
