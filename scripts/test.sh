#!/usr/bin/env bash
# Installs, builds and runs every test: C++ (ctest), then the page's unit and browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)") || status=1
if [ -f package.json ] && grep -q '"test"' package.json; then
  npm run --silent test || status=1
fi
exit $status
