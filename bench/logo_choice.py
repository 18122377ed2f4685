#!/usr/bin/python3
"""Choosing a logo whose header understates its decoding, timed; prints figures, asserts nothing.

    /usr/bin/python3 bench/logo_choice.py build/apps/desktop/native/tallyvane-devbridge [--cap 300]
        [--only NAME]

For each file of bench/hostile_logos.py (made here, into a temporary folder), twice on a bridge of
its own over a fresh data folder (one business, one backup archive):

1. `set_business_logo` alone: its wall time, the bridge's CPU time while it ran (user + system, from
   /proc), and the bridge's peak resident memory (VmHWM) before and after;
2. the same choice, and 0.5 s into it `restore_backup` of the archive: how long the restore took and
   what it answered.

A choice still running after --cap seconds is given up, and so is one still running 5 s after the
restore answered: the bridge is ended and the row says "no answer".
"""
import argparse
import json
import os
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_logos  # noqa: E402
from logo_routes import KEY, Bridge  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(bridge):
    fields = open(f"/proc/{bridge.proc.pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_mb(bridge):
    for line in open(f"/proc/{bridge.proc.pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def invoke(bridge, command, args, timeout):
    """A command with its own time limit: a choice may take minutes."""
    reply = bridge_post(bridge, f"/invoke/{command}", args, timeout)
    if not reply.get("ok"):
        raise RuntimeError(reply.get("error"))
    return reply["value"]


def bridge_post(bridge, path, body, timeout):
    req = urllib.request.Request(f"http://127.0.0.1:{bridge.port}{path}", data=json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", "X-Tallyvane-Key": KEY})
    with urllib.request.urlopen(req, timeout=timeout) as res:
        return json.loads(res.read())


def files():
    yield "jpeg-2000-scans.jpg", hostile_logos.progressive_jpeg(5000, 5000, 2000)
    yield "jpeg-5mb-of-scans.jpg", hostile_logos.progressive_jpeg(5000, 5000, 100_000)
    yield "jpeg-100-scans.jpg", hostile_logos.progressive_jpeg(5000, 5000, 98)
    yield "png-1mb-idat.png", hostile_logos.lying_png(1 << 20)
    yield "png-4.9mb-idat.png", hostile_logos.lying_png(4_900_000)
    yield "gif-1mb-lzw.gif", hostile_logos.lzw_gif(1024)
    yield "svg-entities.svg", hostile_logos.entity_svg()
    yield "svg-namespace.svg", hostile_logos.namespace_svg()


def attempt(binary, logo, cap, restore_after):
    """One choice of `logo` on a fresh bridge; with restore_after, a restore asked that many seconds in."""
    with tempfile.TemporaryDirectory() as data_dir, tempfile.TemporaryDirectory() as work:
        bridge = Bridge(binary, data_dir)
        try:
            bid = bridge.invoke("create_business", {"input": {"name": "Logo Works"}, "apply_preset": False})
            archive = bridge.invoke("backup_now", {"folder": bridge.choose("open", work)})
            archive = bridge.choose("open", archive)
            source = bridge.choose("open", logo)
            peak_before = peak_mb(bridge)
            cpu_before = cpu_seconds(bridge)
            result = {}

            def choose():
                started = time.monotonic()
                try:
                    invoke(bridge, "set_business_logo", {"business_id": bid, "source_path": source}, cap)
                    result["answer"] = "accepted"
                except RuntimeError as e:
                    result["answer"] = f"refused: {e}"
                except Exception:  # the cap, or the bridge ended under it
                    result["answer"] = "no answer"
                result["seconds"] = time.monotonic() - started
                result["cpu"] = cpu_seconds(bridge) - cpu_before
                result["peak"] = peak_mb(bridge)

            thread = threading.Thread(target=choose)
            thread.start()
            if restore_after is not None:
                time.sleep(restore_after)
                started = time.monotonic()
                try:
                    invoke(bridge, "restore_backup", {"path": archive}, cap)
                    result["restore"] = "restored"
                except RuntimeError as e:
                    result["restore"] = f"refused: {e}"
                except Exception:
                    result["restore"] = f"no answer within {cap} s"
                result["restore_seconds"] = time.monotonic() - started
                # The restore's answer is the figure here: a choice still decoding is not waited for.
                thread.join(timeout=5)
                if thread.is_alive():
                    bridge.proc.kill()
            thread.join()
            result["peak_before"] = peak_before
            return result
        finally:
            # Killed, not asked: a choice may still be decoding.
            bridge.proc.kill()
            bridge.proc.wait(timeout=30)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bridge")
    ap.add_argument("--cap", type=float, default=300)
    ap.add_argument("--only")
    opts = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        for name, data in files():
            if opts.only and opts.only not in name:
                continue
            path = os.path.join(folder, name)
            open(path, "wb").write(data)
            alone = attempt(opts.bridge, path, opts.cap, None)
            print(f"{name} ({len(data):,} bytes)")
            print(f"  choice: {alone['seconds']:.2f} s, CPU {alone['cpu']:.2f} s, peak memory "
                  f"{alone['peak_before']:.0f} MB before, {alone['peak']:.0f} MB after; {alone['answer'][:110]}",
                  flush=True)
            meanwhile = attempt(opts.bridge, path, opts.cap, 0.5)
            print(f"  restore asked 0.5 s into the choice: {meanwhile['restore_seconds']:.2f} s, "
                  f"{meanwhile['restore'][:140]} (the choice: {meanwhile['seconds']:.2f} s, "
                  f"{meanwhile['answer'][:60]})", flush=True)


if __name__ == "__main__":
    main()
