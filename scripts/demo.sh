#!/usr/bin/env bash
# The demo: the deck-server simulator in the background and the viewer in front; Ctrl-C (or closing
# the viewer) stops both. Until the window exists, the console monitor stands in for the viewer.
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
echo "demo: simulator running (log: $log); the viewer follows. Ctrl-C stops both."
"$build/kestrin-monitor"
