#!/usr/bin/env bash
# Runs the viewer from a build folder. Until the window exists, the console monitor stands in for it.
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
exec "$build/kestrin-monitor"
