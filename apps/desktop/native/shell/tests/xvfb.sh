#!/bin/sh
# Runs a command under a virtual X display of its own and returns the command's exit code. Xvfb
# picks a free display itself (-displayfd), so parallel runs never race for one.
Xvfb_bin=$(command -v Xvfb) || { echo "xvfb.sh: Xvfb is not installed (package xvfb)" >&2; exit 1; }
display_file=$(mktemp)
"$Xvfb_bin" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$display_file" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "xvfb.sh: Xvfb did not start" >&2
    rm -f "$display_file"
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(cat "$display_file")" "$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
rm -f "$display_file"
exit $status
