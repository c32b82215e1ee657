#!/usr/bin/env bash
# Runs a command on a display of its own: starts Xvfb on a free display number (Xvfb picks it and
# reports it), runs the command with DISPLAY set, then stops that Xvfb by its process id.
set -u
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
xvfb=$!

for _ in $(seq 1 100); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
done
display=$(head -n 1 "$number_file")
rm -f "$number_file"
if [ -z "$display" ]; then
    echo "with-xvfb: Xvfb did not start" >&2
    kill "$xvfb" 2>/dev/null
    exit 1
fi

DISPLAY=":$display" "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
