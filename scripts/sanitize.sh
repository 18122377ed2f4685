#!/usr/bin/env bash
# Installs what scripts/test.sh installs and builds the page, then builds every C++ target with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs ctest there, leak
# checking on; any report of either sanitizer fails the run. Leaks that belong to system libraries (GTK, WebKitGTK,
# GLib, fontconfig, JavaScriptCore) are suppressed by scripts/sanitizers/lsan.supp; anything else fails
# the test it shows in. Not part of scripts/test.sh: a sanitized build takes several times longer.
# Usage: scripts/sanitize.sh [ctest arguments...]   (JOBS=n sets the build and ctest parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/node_path.sh
jobs=${JOBS:-$(nproc)}

# The same start as scripts/test.sh: packages and node_modules, then the page, which the
# executables embed (the window's smoke test needs the real page, not the fallback).
bash scripts/setup.sh
if [ -f package.json ] && grep -q '"build"' package.json; then
  npm run --silent build
fi

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# Both runtimes linked statically: GCC's shared libasan and libubsan each carry the common
# sanitizer code and bind to each other's copy, and UBSan's reports then go to stderr alone,
# whatever log_path says. Statically there is one copy, and both kinds of report reach the logs.
link="-fsanitize=address,undefined -static-libasan -static-libubsan"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLY_BUILD_BENCH=OFF "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan --parallel "$jobs"

# Every report goes to a file of its own as well as failing its process, so a report from a child
# process whose exit status a test does not look at (the executables the end-to-end tests start)
# is still seen. The fast unwinder stops at the first system-library frame (no frame pointers
# there), and the suppressions need the whole stack.
logs=$root/build-asan/sanitizer-logs
rm -rf "$logs" && mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:fast_unwind_on_malloc=0:log_path=$logs/asan"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
# The tests that wait for a reply wait this many times longer: the sanitized build is slower.
export TALLY_TEST_TIME_SCALE=5
status=0
(cd build-asan && ctest --output-on-failure --parallel "$jobs" "$@") || status=1
reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
  for report in "${reports[@]}"; do
    echo "==== $report"
    cat "$report"
  done
  echo "sanitize.sh: ${#reports[@]} sanitizer report(s), listed above" >&2
  status=1
fi
exit $status
