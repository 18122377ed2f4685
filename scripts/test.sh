#!/usr/bin/env bash
# Installs, builds and runs every test: C++ (ctest, with the window smoke test), then the page's
# hooks lint, unit tests and browser walks against the dev bridge.
# The last line sums them up as "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_path.sh
bash scripts/setup.sh
bash scripts/build.sh

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0

(cd build && ctest --output-on-failure --parallel "$(nproc)") 2>&1 | tee "$logs/ctest.log" || status=1
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
if [ -f package.json ] && grep -q '"test"' package.json; then
  npm run --silent test 2>&1 | tee "$logs/npm.log" || status=1
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
fi

python3 - "$logs" <<'PY'
import pathlib, re, sys
passed = failed = 0
logs = pathlib.Path(sys.argv[1])
text = (logs / "ctest.log").read_text(errors="replace")
m = re.search(r"(\d+) tests failed out of (\d+)", text)
if m:
    failed += int(m.group(1)); passed += int(m.group(2)) - int(m.group(1))
npm = logs / "npm.log"
if npm.exists():
    plain = re.sub(r"\x1b\[[0-9;]*m", "", npm.read_text(errors="replace"))
    # Vitest: "Tests  3 failed | 40 passed (43)"; each browser walk: "8 passed, 1 failed, 2 skipped"
    # (the skipped steps come after a failure, which already counts); ESLint, silent when clean:
    # "✖ 11 problems (11 errors, 0 warnings)", each error a failure.
    for line in plain.splitlines():
        line = line.strip()
        walk = re.fullmatch(r"(\d+) passed, (\d+) failed(, \d+ skipped)?", line)
        lint = re.search(r"\d+ problems? \((\d+) errors?, \d+ warnings?\)", line)
        if lint:
            failed += int(lint.group(1))
        elif line.startswith("Tests "):
            for n, word in re.findall(r"(\d+) (passed|failed)", line):
                if word == "passed": passed += int(n)
                else: failed += int(n)
        elif walk:
            passed += int(walk.group(1)); failed += int(walk.group(2))
print(f"{passed} passed, {failed} failed")
PY
exit $status
