#!/usr/bin/env bash
# Installs, builds and starts the application window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/apps/desktop/native/tallyvane
