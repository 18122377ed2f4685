#!/usr/bin/env python3
"""Backups through the real `tallyvane-devbridge` on a real data folder: make data, back up, change
and delete data, restore, and every row and file is back. Then the process is killed (SIGKILL) at
several moments of a backup and of a restore: each time the database must pass SQLite's integrity
check and hold either the data from before or the data of the archive, never a mix.

Exit 0: passed; 1: failed."""
import http.client
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

KEY = "backup-e2e-" + os.urandom(12).hex()
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class Bridge:
    def __init__(self, exe, data, tmp):
        env = dict(os.environ, TALLYVANE_DATA_DIR=data, TALLYVANE_BRIDGE_PORT="0", TALLYVANE_BRIDGE_KEY=KEY,
                   TALLYVANE_BRIDGE_TEST="1", TMPDIR=tmp)
        self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline().strip()
        if not first.startswith("listening on http://127.0.0.1:"):
            self.proc.kill()
            raise SystemExit(f"FAILED: first line {first!r}")
        self.port = int(first.rsplit(":", 1)[1])

    def post(self, path, body):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        data = json.dumps(body).encode()
        conn.request("POST", path, data, {"Host": f"127.0.0.1:{self.port}", "X-Tallyvane-Key": KEY,
                                          "Content-Type": "application/json"})
        res = conn.getresponse()
        text = res.read().decode()
        conn.close()
        if res.status != 200:
            raise RuntimeError(f"{path} answered HTTP {res.status}: {text}")
        return json.loads(text)

    def invoke(self, name, args=None):
        reply = self.post("/invoke/" + name, args or {})
        if not reply.get("ok"):
            raise RuntimeError(f"{name} failed: {reply.get('error')}")
        return reply["value"]

    def choose(self, path, directory):
        """Answers the next open dialog with `path`, as the user would pick it."""
        self.post("/test/dialog", {"kind": "open", "value": path})
        return self.invoke("plugin:dialog|open", {"directory": directory, "multiple": False})

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=30)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def state(data):
    """(integrity, customers, businesses) of the database, read as the next start would find it."""
    conn = sqlite3.connect(os.path.join(data, "tallyvane.db"))
    try:
        integrity = conn.execute("PRAGMA integrity_check").fetchone()[0]
        customers = conn.execute("SELECT count(*) FROM customers").fetchone()[0]
        businesses = conn.execute("SELECT count(*) FROM businesses").fetchone()[0]
        return integrity, customers, businesses
    finally:
        conn.close()


def fill(data, count):
    """Customers with a few KiB of notes each, so that backups and restores take a while."""
    conn = sqlite3.connect(os.path.join(data, "tallyvane.db"), timeout=30)
    conn.executemany("INSERT INTO customers (business_id, name, notes) VALUES (1, ?, ?)",
                     ((f"Bulk customer {i}", os.urandom(1500).hex()) for i in range(count)))
    conn.commit()
    conn.close()


def thin_out(data):
    """The changes after the backup: half the customers deleted, one more business."""
    conn = sqlite3.connect(os.path.join(data, "tallyvane.db"), timeout=30)
    conn.execute("DELETE FROM customers WHERE id % 2 = 0")
    conn.execute("INSERT INTO businesses (name) VALUES ('Made later')")
    conn.commit()
    conn.close()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def call_in_background(bridge, name, args):
    def run():
        try:
            bridge.invoke(name, args)
        except Exception:  # the process is killed under it
            pass
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def main():
    exe = sys.argv[1]
    root = tempfile.mkdtemp(prefix="tallyvane-backup-e2e-")
    try:
        return run(exe, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run(exe, root):
    data, tmp, folder = (os.path.join(root, d) for d in ("data", "tmp", "backups"))
    os.makedirs(tmp)
    os.makedirs(folder)
    bridge = Bridge(exe, data, tmp)

    # Data of every kind the archive carries: rows, settings, stored files.
    bridge.invoke("create_business", {"input": {"name": "Acme"}, "apply_preset": False})
    for name in ("Alice", "Bob", "Carol"):
        bridge.invoke("save_customer", {"business_id": 1, "input": {"name": name}})
    fill(data, 12000)
    os.makedirs(os.path.join(data, "files", "logos"), exist_ok=True)
    os.makedirs(os.path.join(data, "files", "receipts", "2026"), exist_ok=True)
    logo, receipt = os.urandom(5000), os.urandom(300_000)
    with open(os.path.join(data, "files", "logos", "logo.png"), "wb") as f:
        f.write(logo)
    with open(os.path.join(data, "files", "receipts", "2026", "r1.pdf"), "wb") as f:
        f.write(receipt)
    before = state(data)

    check(bridge.choose(folder, True) == folder, "the folder comes from the (queued) folder dialog")
    bridge.invoke("save_backup_config", {"config": {"enabled": True, "folder": folder, "frequency": "daily", "keep": 14}})
    archive = bridge.invoke("backup_now", {"folder": None})
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        check(z.testzip() is None, "the archive's members all check out")
    check(names[:2] == ["manifest.json", "tallyvane.db"] and "files/logos/logo.png" in names
          and "files/receipts/2026/r1.pdf" in names, f"the archive holds the snapshot and the files: {names}")
    listed = bridge.invoke("get_backup_config")["backups"]
    check([b["path"] for b in listed] == [archive], "get_backup_config lists the new archive")

    # Change and delete data, then restore.
    thin_out(data)
    bridge.invoke("save_customer", {"business_id": 1, "input": {"name": "Dave, added later"}})
    os.remove(os.path.join(data, "files", "logos", "logo.png"))
    with open(os.path.join(data, "files", "receipts", "2026", "r1.pdf"), "wb") as f:
        f.write(b"changed")
    with open(os.path.join(data, "files", "receipts", "2026", "r2.pdf"), "wb") as f:
        f.write(b"only in the data folder")
    changed = state(data)
    check(changed != before, f"the data changed: {before} -> {changed}")
    safety = bridge.invoke("restore_backup", {"path": archive})
    check(state(data) == before, f"every row is back: {state(data)} (want {before})")
    check(read(os.path.join(data, "files", "logos", "logo.png")) == logo, "the deleted logo is back")
    check(read(os.path.join(data, "files", "receipts", "2026", "r1.pdf")) == receipt, "the changed receipt is back")
    check(read(os.path.join(data, "files", "receipts", "2026", "r2.pdf")) == b"only in the data folder",
          "a file only the data folder had stays")
    check(os.path.dirname(safety) == os.path.join(os.path.abspath(data), "safety-backups"),
          f"the safety archive lies in the data folder: {safety}")
    customers = bridge.invoke("list_customers", {"business_id": 1, "search": "Dave"})
    check(not any(c.get("name") == "Dave, added later" for c in customers), "the back end itself reads the restored data")
    check(os.listdir(tmp) == [], f"no snapshot or staging folder stays behind: {os.listdir(tmp)}")

    # SIGKILL during backups: the data is untouched and no listed archive is a partial one.
    rng = random.Random(7)
    for delay in (0.05, 0.3, 0.8, 1.5, rng.uniform(0.1, 2.0)):
        expected = state(data)
        call_in_background(bridge, "backup_now", {"folder": None})
        time.sleep(delay)
        bridge.kill()
        after = state(data)
        check(after == expected, f"killed {delay:.2f} s into a backup: {after} (want {expected})")
        for entry in os.listdir(folder):
            if entry.startswith("Tallyvane-backup-") and entry.endswith(".zip"):
                with zipfile.ZipFile(os.path.join(folder, entry)) as z:
                    check(z.testzip() is None, f"listed archive {entry} is complete")
        bridge = Bridge(exe, data, tmp)

    # SIGKILL during restores: the old data or the archive's, never a mix.
    seen = set()
    for delay in (0.1, 0.6, 1.2, 1.8, 2.5, 3.5, rng.uniform(0.2, 3.0)):
        bridge.kill()
        if state(data) == before:
            thin_out(data)
        old = state(data)
        bridge = Bridge(exe, data, tmp)
        call_in_background(bridge, "restore_backup", {"path": archive})
        time.sleep(delay)
        bridge.kill()
        after = state(data)
        outcome = "old" if after == old else "restored" if after == before else "MIXED"
        seen.add(outcome)
        check(outcome != "MIXED", f"killed {delay:.2f} s into a restore: {outcome} {after}")
        bridge = Bridge(exe, data, tmp)
        check(bridge.invoke("bootstrap")["businesses"] != [], "the program starts again on that data")
    print("restore outcomes seen:", sorted(seen))
    bridge.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
