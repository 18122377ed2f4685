#!/usr/bin/env bash
# Builds and runs every benchmark: the programs in build/bench/, then the page's (Chromium against
# the dev bridge, and the real window under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node_path.sh
bash scripts/setup.sh
# The optimiser finds warnings of its own that the checked build does not; they must not stop a measurement.
BUILD_TYPE=Release bash scripts/build.sh -DTALLY_WARNINGS_AS_ERRORS=OFF
for b in build/bench/*_bench; do
  [ -x "$b" ] || continue
  # The tables below run these two themselves: each figure beside its floor.
  case "$(basename "$b")" in lists_bench | reports_bench) continue ;; esac
  echo "== $(basename "$b")"
  "$b" "$@"
done
# The dev bridge: a page load as a browser asks for it, its memory under hostile clients, and the
# keyed clients' answers and latency beside them.
echo "== dev bridge (page files, hostile clients)"
python3 bench/bridge_limits.py build/apps/desktop/native/tallyvane-devbridge --runs 5
# Every road of a logo into a document (previews, saved PDFs, statement, e-mail, design sample) with a
# logo whose filter is slow to typeset large, two that are slow for a reader to draw, an ordinary
# drop shadow and the largest picture allowed, each at 40 mm, and another business's preview beside it.
for kind in filter dashes patterns shadow picture; do
  echo "== logo roads ($kind, 40 mm)"
  /usr/bin/python3 bench/logo_routes.py build/apps/desktop/native/tallyvane-devbridge --kind "$kind"
done
# Choosing logos whose headers understate their decoding, and a restore asked meanwhile.
echo "== logo choice (files whose data lies)"
/usr/bin/python3 bench/logo_choice.py build/apps/desktop/native/tallyvane-devbridge
# The reports and the dashboard, each beside its floor.
echo "== reports and dashboard"
node bench/books_report.mjs build 5
# Start-up of the window: process start to the page's first bootstrap reply, median of 5 runs.
echo "== window start-up (Xvfb)"
sh apps/desktop/native/shell/tests/xvfb.sh python3 apps/desktop/native/shell/tests/window_e2e.py build/apps/desktop/native/tallyvane --runs 5 ||
  echo "(not measured: see the line above)"
# The page: each screen on the 100,000-invoice business, then the long lists' table.
echo "== page screens (Chromium)"
node bench/page_render.mjs 5
echo "== long lists"
node bench/lists_report.mjs build 5
