#!/usr/bin/env bash
# Runs every benchmark; each prints its ratio against a baseline measured in the same run.
set -euo pipefail
build=${1:?usage: bench.sh BUILD_DIR}
# Five repetitions each; the ratios use the medians, which a busy machine disturbs least. The OpenGL
# benchmarks need an X display: without one they get an Xvfb display of their own.
top=$(cd "$(dirname "$0")/.." && pwd)
run=("$build/bench/kestrin_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}")
if [ -z "${DISPLAY:-}" ]; then
    exec "$top/tests/support/with-xvfb.sh" "${run[@]}"
fi
exec "${run[@]}"
