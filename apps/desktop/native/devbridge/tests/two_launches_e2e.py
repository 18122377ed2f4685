#!/usr/bin/env python3
"""Two launches on one data folder, as a user may start the program twice: two real
`tallyvane-devbridge` processes started together on a new folder, 200 invoices saved through both
at once, then the recurring job run by both at the same moment.

Every save must succeed (the processes wait for each other through SQLite's busy timeout instead
of failing with "database is locked"), the numbers must run without gap or repeat, and every due
occurrence must be issued exactly once.

Exit 0: passed; 1: failed; 77: skipped (the back end lacks the commands this needs)."""
import datetime
import os
import shutil
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

from devbridge_e2e import Bridge, check, failures

SAVES = 200
WEEKS = 60


def main():
    exe = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tallyvane-two-")
    data = os.path.join(tmp, "data")
    bridges = []
    try:
        # Both start on the new folder at once: both create and migrate the same database.
        with ThreadPoolExecutor(2) as pool:
            bridges = list(pool.map(lambda _: Bridge(exe, data), range(2)))
        return run(*bridges)
    finally:
        for b in bridges:
            b.close()
        shutil.rmtree(tmp, ignore_errors=True)


def ok(bridge, name, args):
    reply = bridge.invoke(name, args)
    if reply.get("error") == f"Command {name} not found":
        raise SkipTest(name)
    if reply.get("ok") is not True:
        raise SystemExit(f"FAILED: {name}: {reply}")
    return reply["value"]


class SkipTest(Exception):
    pass


def run(a, b):
    try:
        business = ok(a, "create_business", {"input": {"name": "Acme", "currency": "EUR", "locale": "en-IE"},
                                             "apply_preset": False})
        customer = ok(b, "save_customer", {"business_id": business, "input": {"name": "Ada"}})
    except SkipTest as e:
        print(f"SKIPPED: the back end has no {e} command yet")
        return 77

    today = datetime.date.today().isoformat()
    invoice = {"kind": "invoice", "customer_id": customer, "issue_date": today, "currency": "EUR",
               "lines": [{"name": "Work", "quantity": "1", "unit_price": "10.00"}]}

    def save(i):
        return (a if i % 2 else b).invoke("save_document", {"business_id": business, "input": invoice})

    with ThreadPoolExecutor(16) as pool:
        replies = list(pool.map(save, range(SAVES)))
    refused = [r for r in replies if r.get("ok") is not True]
    check(not refused, f"{len(refused)} of {SAVES} saves across two processes were refused, e.g. {refused[:3]}")
    docs = ok(a, "list_documents", {"business_id": business, "filter": {"kind": "invoice", "limit": 1000}})
    numbers = sorted(d["number"] for d in docs)
    check(numbers == [f"INV-{n:04d}" for n in range(1, SAVES + 1)],
          f"the {len(numbers)} invoices are numbered INV-0001 to INV-{SAVES:04d} without gap or repeat")

    # A weekly profile WEEKS weeks behind: both processes run the job at the same moment.
    start = (datetime.date.today() - datetime.timedelta(weeks=WEEKS)).isoformat()
    profile = ok(a, "save_recurring", {"business_id": business, "input": {
        "customer_id": customer, "name": "Weekly", "frequency": "weekly", "interval": 1, "start_date": start,
        "due_days": 14, "active": True, "template": dict(invoice, issue_date=start)}})
    go = threading.Barrier(2)

    def run_job(bridge):
        go.wait()
        return bridge.invoke("run_recurring_now", {})

    with ThreadPoolExecutor(2) as pool:
        runs = list(pool.map(run_job, [a, b]))
    check(all(r.get("ok") is True for r in runs), f"both runs answered: {runs}")
    made = sum(r["value"] for r in runs if r.get("ok") is True)
    check(made == WEEKS + 1, f"the two runs made {made} invoices together, not {WEEKS + 1}: {runs}")
    issued = ok(b, "get_recurring", {"business_id": business, "id": profile})["runs"]
    dates = [r["occurrence_date"] for r in issued]
    check(len(dates) == WEEKS + 1 and len(set(dates)) == len(dates), f"{len(dates)} runs recorded, dates unique")
    check(all(r["error"] is None and r["document_id"] is not None for r in issued),
          f"no occurrence failed: {[r for r in issued if r['error'] is not None][:3]}")
    docs = ok(a, "list_documents", {"business_id": business, "filter": {"kind": "invoice", "limit": 1000}})
    recurring = [d for d in docs if d.get("recurring_profile_id") == profile]
    check(len(recurring) == WEEKS + 1 and len({d["issue_date"] for d in recurring}) == WEEKS + 1,
          f"{len(recurring)} recurring invoices, one per occurrence date")
    check(len({d["number"] for d in docs}) == len(docs), "no invoice number is used twice")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
