#!/usr/bin/env bash
# Bounded fuzz run of every target in a fuzz build: FUZZ_SECONDS each, starting from the committed corpus.
# New inputs go to a scratch folder; a crash fails the run and leaves its input in fuzz/work/.
set -euo pipefail
build=${1:?usage: run-fuzzers.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-30}
top=$(cd "$(dirname "$0")/.." && pwd)
work="$top/fuzz/work"
mkdir -p "$work"

status=0
for binary in "$build"/fuzz/fuzz_*; do
    name=$(basename "$binary")
    target=${name#fuzz_}
    scratch="$work/$target"
    mkdir -p "$scratch"
    echo "fuzz: $target for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions="$top/fuzz/lsan-suppressions.txt" \
        "$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 -max_len=8192 \
            -artifact_prefix="$work/$target-" -print_final_stats=1 \
            "$scratch" "$top/fuzz/corpus/$target" > "$work/$target.log" 2>&1; then
        echo "fuzz: $target FAILED, see $work/$target.log"
        tail -n 40 "$work/$target.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target.log" | tr '\n' ' '
        echo
    fi
done
exit $status
