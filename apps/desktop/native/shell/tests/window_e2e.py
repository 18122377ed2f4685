#!/usr/bin/env python3
"""Starts the real `tallyvane` on a fresh data folder (under an X display, e.g. xvfb-run) and waits
until its page has called `bootstrap` through the real bridge; checks the reply, the screenshot
and the data folder. With --runs N it also prints the start-up time of each run and the median:
process start to the page's first bootstrap reply.

With --business-via DEVBRIDGE a business is first created in the data folder through the dev
bridge (as the onboarding would), and the window must then show the application frame with that
business in its switcher, not the onboarding. --keep-shot PATH keeps the window's screenshot.

Exit 0: passed; 1: failed; 77: skipped (the back end has no `bootstrap` command yet)."""
import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

PREFIX = "tallyvane: first bootstrap reply "
BUSINESS = "Northwind Studio"
FRAME_MARKER = '[data-testid="business-switcher"]'


def create_business(devbridge, data):
    """Creates a business and makes it the active one, through the dev bridge on the same data folder."""
    key = "window-e2e-" + os.urandom(12).hex()
    env = dict(os.environ, TALLYVANE_DATA_DIR=data, TALLYVANE_BRIDGE_PORT="0", TALLYVANE_BRIDGE_KEY=key)
    proc = subprocess.Popen([devbridge], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = proc.stdout.readline().strip()
        if not first.startswith("listening on http://127.0.0.1:"):
            raise RuntimeError(f"the dev bridge did not start: {first!r} {proc.stderr.read() if proc.poll() is not None else ''}")
        origin = first.split("listening on ", 1)[1]

        def invoke(name, args):
            req = urllib.request.Request(f"{origin}/invoke/{name}", data=json.dumps(args).encode(), method="POST",
                                         headers={"Content-Type": "application/json", "X-Tallyvane-Key": key})
            with urllib.request.urlopen(req, timeout=30) as res:
                body = json.loads(res.read())
            if not body.get("ok"):
                raise RuntimeError(f"{name} failed: {body}")
            return body["value"]

        fields = ["email", "phone", "website", "address_line1", "address_line2", "city", "region", "postal_code",
                  "tax_id", "payment_details"]
        business = dict({f: "" for f in fields}, name=BUSINESS, country="ES", currency="EUR", locale="es-ES",
                        tax_id_label="NIF")
        business_id = invoke("create_business", {"input": business, "apply_preset": True})
        invoke("set_app_setting", {"key": "active_business_id", "value": business_id})
        invoke("set_app_setting", {"key": "ui_language", "value": "en"})
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def run_once(exe, timeout, devbridge=None, keep_shot=None):
    with tempfile.TemporaryDirectory(prefix="tallyvane-window-") as tmp:
        data = os.path.join(tmp, "data")
        shot = os.path.join(tmp, "window.png")
        env = dict(os.environ, TALLYVANE_DATA_DIR=data, TALLYVANE_TEST_EXIT_AFTER_BOOTSTRAP="1",
                   TALLYVANE_TEST_SNAPSHOT=shot)
        if devbridge:
            try:
                create_business(devbridge, data)
            except (RuntimeError, OSError) as e:
                return {"error": f"setting up the business failed: {e}"}
            env["TALLYVANE_TEST_WAIT_FOR"] = FRAME_MARKER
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
            if keep_shot:
                os.makedirs(os.path.dirname(os.path.abspath(keep_shot)), exist_ok=True)
                shutil.copyfile(shot, keep_shot)
        result["db"] = os.path.isfile(os.path.join(data, "tallyvane.db")) and os.path.isdir(os.path.join(data, "files"))
        return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--business-via", metavar="DEVBRIDGE")
    parser.add_argument("--keep-shot", metavar="PATH")
    args = parser.parse_args()

    times = []
    for i in range(args.runs):
        r = run_once(args.exe, args.timeout, args.business_via, args.keep_shot)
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
        elif args.business_via:
            names = [b.get("name") for b in env["value"].get("businesses", [])]
            if names != [BUSINESS]:
                failures.append(f"bootstrap does not answer the business created before: {names}")
            if "tallyvane: test marker found: " + FRAME_MARKER not in r["stderr"]:
                failures.append("the window did not show the application frame (no business switcher)")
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
