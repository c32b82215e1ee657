#!/usr/bin/env bash
# Runs every benchmark; each prints its ratio against a baseline measured in the same run.
set -euo pipefail
build=${1:?usage: bench.sh BUILD_DIR}
# Five repetitions each; the ratios use the medians, which a busy machine disturbs least.
exec "$build/bench/kestrin_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
