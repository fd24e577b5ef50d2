#!/usr/bin/env bash
# Runs every fuzz target built in the fuzz build folder for the given seconds each, one after another,
# starting from its seeds in fuzz/corpus/<name>/ and the saved regressions in fuzz/regressions/<name>/ (either
# may be missing: git keeps no empty folder). New inputs the fuzzer finds go to <build>/corpus/<name>/; inputs
# that break a target are written to <build>/findings/<name>/. A target that fails does not stop the others;
# the run then ends with 1 and names it.
set -uo pipefail
build="${1:-build-fuzz}"
seconds="${2:-60}"
cd "$(dirname "$0")/.." || exit 1
ran=0
failed=()
for binary in "$build"/fuzz_*; do
    [ -x "$binary" ] || continue
    name="${binary##*/fuzz_}"
    mkdir -p "$build/corpus/$name" "$build/findings/$name" || exit 1
    folders=("$build/corpus/$name")
    for folder in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
        [ -d "$folder" ] && folders+=("$folder")
    done
    echo "== $name: ${seconds}s"
    ran=$((ran + 1))
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name/" "${folders[@]}" || failed+=("$name")
done
if [ "$ran" -eq 0 ]; then
    echo "no fuzz target in $build/ (build them with make fuzz)" >&2
    exit 1
fi
if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]} (inputs in $build/findings/)" >&2
    exit 1
fi
echo "all $ran fuzz targets ran"
