#!/usr/bin/env bash
# The demo: the deck-server simulator in the background and the viewer in front; closing the viewer
# (or Ctrl-C) stops both. Without an X display the console monitor stands in for the window.
set -uo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
log="$build/simulator.log"

"$build/kestrin-simulator" --quiet "${@:2}" > "$log" 2>&1 &
simulator=$!
stop() { kill -INT "$simulator" 2>/dev/null; wait "$simulator" 2>/dev/null; }
trap stop EXIT
trap 'exit 0' INT TERM

sleep 0.3
if ! kill -0 "$simulator" 2>/dev/null; then
    echo "demo: the simulator did not start:" >&2
    cat "$log" >&2
    exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
    echo "demo: simulator running (log: $log); close the viewer's window or press Ctrl-C to stop both."
    "$build/KestrinViewerLite"
else
    echo "demo: no X display, so the console monitor shows the decks; Ctrl-C stops it and the simulator."
    "$build/kestrin-monitor"
fi
