#!/usr/bin/env python3
"""Starts the real `tallyvane` on a fresh data folder (under an X display, e.g. xvfb-run) and waits
until its page has called `bootstrap` through the real bridge; checks the reply, the screenshot
and the data folder. With --runs N it also prints the start-up time of each run and the median:
process start to the page's first bootstrap reply.

Exit 0: passed; 1: failed; 77: skipped (the back end has no `bootstrap` command yet)."""
import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PREFIX = "tallyvane: first bootstrap reply "


def run_once(exe, timeout):
    with tempfile.TemporaryDirectory(prefix="tallyvane-window-") as tmp:
        data = os.path.join(tmp, "data")
        shot = os.path.join(tmp, "window.png")
        env = dict(os.environ, TALLYVANE_DATA_DIR=data, TALLYVANE_TEST_EXIT_AFTER_BOOTSTRAP="1",
                   TALLYVANE_TEST_SNAPSHOT=shot)
        started = time.monotonic()
        proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        reply_at, line, lines = None, None, []
        deadline = started + timeout
        for text in proc.stderr:
            lines.append(text)
            if text.startswith(PREFIX) and reply_at is None:
                reply_at, line = time.monotonic(), text
            if time.monotonic() > deadline:
                break
        try:
            code = proc.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            return {"error": "timed out; stderr:\n" + "".join(lines)}
        if line is None:
            return {"error": f"the page never reached the back end (exit {code}); stderr:\n" + "".join(lines)}
        envelope = json.loads(line.split("process start: ", 1)[1])
        result = {"ms": (reply_at - started) * 1000, "envelope": envelope, "code": code, "stderr": "".join(lines)}
        if os.path.exists(shot):
            with open(shot, "rb") as f:
                head = f.read(24)
            result["png"] = head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24])
        result["db"] = os.path.isfile(os.path.join(data, "tallyvane.db")) and os.path.isdir(os.path.join(data, "files"))
        return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    times = []
    for i in range(args.runs):
        r = run_once(args.exe, args.timeout)
        if "error" in r:
            print("FAILED:", r["error"])
            return 1
        env = r["envelope"]
        if not env.get("ok") and "Command bootstrap not found" in str(env.get("error")):
            print("SKIPPED: the back end has no bootstrap command yet")
            return 77
        failures = []
        if not env.get("ok"):
            failures.append(f"bootstrap failed: {env.get('error')}")
        elif env["value"].get("platform") != "linux" or env["value"].get("businesses") != []:
            failures.append(f"unexpected bootstrap reply on a fresh data folder: {env['value']}")
        if r["code"] != 0:
            failures.append(f"exit code {r['code']}")
        if r.get("png") != (1280, 820):
            failures.append(f"screenshot of the 1280x820 window missing or wrong: {r.get('png')}")
        if not r["db"]:
            failures.append("the data folder was not set up (tallyvane.db, files/)")
        if failures:
            print("FAILED:\n  " + "\n  ".join(failures) + "\nstderr:\n" + r["stderr"])
            return 1
        times.append(r["ms"])
        print(f"run {i + 1}: first bootstrap reply after {r['ms']:.0f} ms")
    if args.runs > 1:
        print(f"start-up, process start to first bootstrap reply: median {statistics.median(times):.0f} ms "
              f"of {args.runs} runs (min {min(times):.0f}, max {max(times):.0f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
