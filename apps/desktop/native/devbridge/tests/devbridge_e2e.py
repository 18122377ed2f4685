#!/usr/bin/env python3
"""Starts the real `tallyvane-devbridge` on a fresh data folder and a free loopback port, and talks
to it over HTTP as a script or a browser would: bootstrap, the 403 guards, the one-time address
that hands a browser its cookie, a request nested too deeply, and file writing scoped to what a
(queued) save dialog returned. When the embedded page is the fallback page, it is also loaded in
headless Chromium, whose scripts must reach bootstrap through the start script.

Exit 0: passed; 1: failed; 77: skipped (the back end lacks the commands this needs)."""
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile

KEY = "e2e-key-" + os.urandom(12).hex()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


class Bridge:
    """One tallyvane-devbridge process: started, read from its first two lines, stopped."""

    def __init__(self, exe, data, for_tests=True):
        env = dict(os.environ, TALLYVANE_DATA_DIR=data, TALLYVANE_BRIDGE_PORT="0", TALLYVANE_BRIDGE_KEY=KEY,
                   TALLYVANE_BRIDGE_TEST="1" if for_tests else "0")
        self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().strip()
        second = self.proc.stdout.readline().strip()
        if not first.startswith("listening on http://127.0.0.1:") or not second.startswith("open http://127.0.0.1:"):
            self.proc.kill()
            raise SystemExit(f"FAILED: first lines {first!r}, {second!r}; stderr: {self.proc.stderr.read()}")
        self.port = int(first.rsplit(":", 1)[1])
        self.origin = f"http://127.0.0.1:{self.port}"
        self.browser_url = second[len("open "):]

    def request(self, method, path, body=None, headers=None, host=None):
        """`body` is sent as JSON, or as it is when given as bytes (as no JSON library would write it)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host or f"127.0.0.1:{self.port}")
        data = b"" if body is None else body if isinstance(body, bytes) else json.dumps(body).encode()
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if method == "POST":
            conn.putheader("Content-Type", "application/json")
            conn.putheader("Content-Length", str(len(data)))
        conn.endheaders(data if method == "POST" else None)
        res = conn.getresponse()
        text = res.read().decode()
        self.last_headers = res.headers
        conn.close()
        return res.status, text

    def invoke(self, name, args=None):
        status, text = self.request("POST", "/invoke/" + name, args or {}, {"X-Tallyvane-Key": KEY})
        if status != 200:
            raise SystemExit(f"FAILED: {name} answered HTTP {status}: {text}")
        return json.loads(text)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def main():
    exe = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tallyvane-bridge-")
    try:
        bridge = Bridge(exe, os.path.join(tmp, "data"))
        try:
            result = run(bridge, tmp)
        finally:
            bridge.close()
        # Started without TALLYVANE_BRIDGE_TEST=1, nobody can queue the dialog answer that would
        # make any path count as chosen by the user.
        plain = Bridge(exe, os.path.join(tmp, "data"), for_tests=False)
        try:
            status, _ = plain.request("POST", "/test/dialog", {"kind": "save", "value": "/etc/passwd"},
                                      {"X-Tallyvane-Key": KEY})
            check(status == 404, f"/test/dialog without TALLYVANE_BRIDGE_TEST=1 answers {status}")
        finally:
            plain.close()
        return 1 if failures else result
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(bridge, tmp):
    boot = bridge.invoke("bootstrap")
    if boot.get("error") == "Command bootstrap not found":
        print("SKIPPED: the back end has no bootstrap command yet")
        return 77
    check(boot.get("ok") is True and boot["value"].get("businesses") == [] and boot["value"].get("platform") == "linux",
          f"bootstrap on a fresh data folder: {boot}")
    check(os.path.isfile(os.path.join(tmp, "data", "tallyvane.db")), "the set-up step made tallyvane.db")

    key = {"X-Tallyvane-Key": KEY}
    for what, kwargs in [
        ("missing key", {}),
        ("wrong key", {"headers": {"X-Tallyvane-Key": KEY[:-1] + "x"}}),
        ("foreign Origin", {"headers": dict(key, Origin="http://evil.example")}),
        ("foreign Host", {"headers": key, "host": "evil.example"}),
        ("rebound Host with our port", {"headers": key, "host": f"evil.example:{bridge.port}"}),
    ]:
        status, _ = bridge.request("POST", "/invoke/bootstrap", {}, **kwargs)
        check(status == 403, f"{what} gets 403, got {status}")
    status, _ = bridge.request("POST", "/invoke/bootstrap", {}, dict(key, Origin=bridge.origin))
    check(status == 200, f"the bridge's own Origin is accepted, got {status}")

    target = os.path.join(tmp, "export.csv")
    refused = bridge.invoke("write_text_file", {"path": target, "contents": "a,b\n"})
    if refused.get("error") == "Command write_text_file not found":
        print("SKIPPED: the back end has no write_text_file command yet")
        return 77
    check(refused.get("ok") is False and not os.path.exists(target),
          f"write_text_file to a path no dialog returned is refused: {refused}")
    status, _ = bridge.request("POST", "/test/dialog", {"kind": "save", "value": target}, key)
    check(status == 200, "a save-dialog answer is queued")
    saved = bridge.invoke("plugin:dialog|save", {"defaultPath": "export.csv"})
    check(saved == {"ok": True, "value": target}, f"plugin:dialog|save answers the queued path: {saved}")
    written = bridge.invoke("write_text_file", {"path": target, "contents": "a,b\n"})
    check(written == {"ok": True, "value": None}, f"the same write succeeds after the dialog: {written}")
    check(os.path.exists(target) and open(target, encoding="utf-8").read() == "a,b\n", "the file holds the text")

    # A local process that merely asks for the page gets neither the page nor the key.
    status, page = bridge.request("GET", "/")
    check(status == 403 and KEY not in page, f"the page without the one-time token: {status}")
    chromium = shutil.which("chromium")
    if chromium and bridge.request("GET", "/fallback.js")[0] == 200:
        # The fallback page's own script calls bootstrap through window.__TALLYVANE__ (fetch).
        dom = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                              "--disable-component-update", "--disable-sync", f"--user-data-dir={tmp}/chromium",
                              "--virtual-time-budget=5000", "--dump-dom", bridge.browser_url],
                             capture_output=True, text=True, timeout=60).stdout
        check('data-bootstrap="ok"' in dom, "in Chromium, the page reached bootstrap through the bridge:\n" + dom[-600:])
    else:
        # What Chromium does, by hand: the one-time address gives the cookie once, the cookie the page.
        path = bridge.browser_url[len(bridge.origin):]
        status, _ = bridge.request("GET", path)
        cookie = (bridge.last_headers.get("Set-Cookie") or "").split(";")[0]
        check(status == 303 and cookie.startswith("tallyvane_session="), f"the one-time address answers {status} {cookie!r}")
        status, _ = bridge.request("GET", path)
        check(status == 403, f"the one-time address works once, got {status}")
        status, page = bridge.request("GET", "/", headers={"Cookie": cookie})
        check(status == 200 and KEY not in page and "__TALLYVANE__" in page, f"the cookie opens the page, got {status}")
        status, _ = bridge.request("POST", "/invoke/bootstrap", {}, {"Cookie": cookie})
        check(status == 200, f"the cookie stands for the key, got {status}")

    # A value thousands of levels deep once overflowed the stack and ended the process.
    deep = b'{"key":"x","value":' + b"[" * 300000 + b"]" * 300000 + b"}"
    status, text = bridge.request("POST", "/invoke/set_app_setting", deep, key)
    check(status == 400 and "nested more than 128 levels" in text, f"a deep value is refused: {status} {text[:200]}")
    check(bridge.proc.poll() is None and bridge.invoke("bootstrap").get("ok") is True, "the bridge lives on")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
