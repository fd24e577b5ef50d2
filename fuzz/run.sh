#!/usr/bin/env bash
# Runs every fuzz target built in the fuzz build folder for the given seconds each, one after another,
# starting from its seeds in fuzz/corpus/<name>/ and the saved regressions. New inputs the fuzzer finds go
# to <build>/corpus/<name>/; inputs that break a target are written to <build>/findings/<name>/.
set -euo pipefail
build="${1:-build-fuzz}"
seconds="${2:-60}"
cd "$(dirname "$0")/.."
for binary in "$build"/fuzz_*; do
    [ -x "$binary" ] || continue
    name="${binary##*/fuzz_}"
    mkdir -p "$build/corpus/$name" "$build/findings/$name"
    echo "== $name: ${seconds}s"
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name/" \
        "$build/corpus/$name" "fuzz/corpus/$name" "fuzz/regressions/$name"
done
