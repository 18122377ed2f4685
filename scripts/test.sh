#!/usr/bin/env bash
# Installs, builds and runs every test: C++ (ctest), then the page's unit and browser tests.
# The last line sums them up as "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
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
    # Vitest: "Tests  3 failed | 40 passed (43)"; Playwright: "12 passed", "1 failed".
    for line in plain.splitlines():
        line = line.strip()
        if line.startswith("Tests "):
            for n, word in re.findall(r"(\d+) (passed|failed)", line):
                if word == "passed": passed += int(n)
                else: failed += int(n)
        elif re.fullmatch(r"\d+ (passed|failed)( \(.*\))?", line):
            n, word = line.split()[:2]
            if word == "passed": passed += int(n)
            else: failed += int(n)
print(f"{passed} passed, {failed} failed")
PY
exit $status
