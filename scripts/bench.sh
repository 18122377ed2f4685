#!/usr/bin/env bash
# Builds and runs every benchmark program in build/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_path.sh
bash scripts/setup.sh
BUILD_TYPE=Release bash scripts/build.sh
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
# Start-up of the window: process start to the page's first bootstrap reply, median of 5 runs.
echo "== window start-up (Xvfb)"
sh apps/desktop/native/shell/tests/xvfb.sh python3 apps/desktop/native/shell/tests/window_e2e.py build/apps/desktop/native/tallyvane --runs 5 ||
  echo "(not measured: see the line above)"
