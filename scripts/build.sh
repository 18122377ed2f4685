#!/usr/bin/env bash
# Builds the page (when present) and every C++ target into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_path.sh
if [ -f package.json ] && grep -q '"build"' package.json; then
  npm run --silent build
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DTALLY_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
