#!/usr/bin/env bash
# Installs, builds and starts the application window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_path.sh
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/apps/desktop/native/tallyvane
