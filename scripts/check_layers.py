#!/usr/bin/env python3
"""Checks that dependencies point one way: core <- store <- records <- books <- (backup, pdf, mail) <- app.

A source of one layer may include headers of its own layer and of the layers below it only. Above
books (pdf, mail, app) no source runs SQL of its own: they reach the database through books, so
neither store's query helpers nor SQLite itself appear there (tests may seed and inspect tables
directly).
Prints each offending line and exits 1, so ctest fails when an arrow is turned round.
`--self-test` runs the check over the small tree in scripts/layers_fixture and fails unless it
refuses exactly the files there that turn an arrow."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
# Layer of each header folder under include/tally/, and which folders each layer may include.
rank = {"core": 0, "store": 1, "records": 2, "books": 3, "backup": 4, "pdf": 4, "mail": 4, "app": 5, "host": 5}
homes = {
    "packages/tally-core": "core",
    "packages/tally-store": "store",
    "packages/tally-records": "records",
    "packages/tally-books": "books",
    "packages/tally-backup": "backup",
    "packages/tally-pdf": "pdf",
    "packages/tally-mail": "mail",
    "apps/desktop/native": "app",
}
include = re.compile(r'^\s*#\s*include\s*[<"]tally/(\w+)/')
# What only books (and store below it) may use: SQL helpers and the SQLite C API.
sql_use = re.compile(r'^\s*#\s*include\s*[<"](?:tally/store/query\.hpp|sqlite3\.h)[>"]|\bsqlite3_\w+')


def is_test(path):
    return path.name.endswith("_test.cpp") or "test_support" in path.name


def offences(tree):
    """(file:line, what is wrong, the line) of each offending include or SQL use in the layered
    folders under `tree`."""
    bad = []
    for home, layer in homes.items():
        for path in sorted((tree / home).rglob("*.[ch]pp")):
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if rank[layer] > rank["books"] and not is_test(path) and sql_use.search(line):
                    what = f"{layer} runs SQL of its own (move it into books)"
                    bad.append((f"{path.relative_to(tree)}:{n}", what, line.strip()))
                m = include.match(line)
                if not m or m.group(1) not in rank:
                    continue
                used = m.group(1)
                # backup, pdf and mail sit side by side: none may use another.
                if rank[used] > rank[layer] or (rank[used] == rank[layer] and used != layer and layer != "app"):
                    bad.append((f"{path.relative_to(tree)}:{n}", f"{layer} includes {used}", line.strip()))
    return bad


# The fixture's refusals, by file and line; its other files must pass.
FIXTURE_REFUSED = [
    "packages/tally-store/src/turned_arrow.cpp:3: store includes books",
    "packages/tally-pdf/src/sideways.cpp:3: pdf includes mail",
    "apps/desktop/native/src/own_sql.cpp:3: app runs SQL of its own (move it into books)",
]


def self_test():
    got = [f"{where}: {what}" for where, what, _ in offences(root / "scripts" / "layers_fixture")]
    if got != FIXTURE_REFUSED:
        print(f"self-test: refused {got}, expected {FIXTURE_REFUSED}")
        return 1
    return 0


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    bad = offences(root)
    for where, what, line in bad:
        print(f"{where}: {what}: {line}")
    return 1 if bad else 0


sys.exit(main(sys.argv[1:]))
