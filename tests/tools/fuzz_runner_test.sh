#!/usr/bin/env bash
# Checks the fuzz runner (fuzz/run.sh) on this clone as it is: every target has seeds, the runner passes each
# target only folders that exist (git keeps no empty regressions folder), and one failing target stops neither
# the others nor the final status. The targets are stand-ins that check their arguments as libFuzzer would.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-fuzz-runner.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

names=()
for source in "$repo"/fuzz/*_fuzz.cpp; do
    name="${source##*/}"
    name="${name%_fuzz.cpp}"
    names+=("$name")
    seeds="$repo/fuzz/corpus/$name"
    [ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ] || fail "fuzz target $name has no seeds in fuzz/corpus/$name/"
done
[ "${#names[@]}" -gt 0 ] || fail "no fuzz targets in $repo/fuzz/"

# A stand-in target: records its name, fails as libFuzzer does on an input folder that does not exist, and
# fails on purpose when it is the one named in FAIL_TARGET.
make_targets() {
    local build="$1"
    mkdir -p "$build"
    for name in "${names[@]}"; do
        cat > "$build/fuzz_$name" <<SCRIPT
#!/usr/bin/env bash
echo "$name" >> "$build/ran"
for argument in "\$@"; do
    case "\$argument" in -*) continue ;; esac
    [ -d "\$argument" ] || { echo "\$argument: No such file or directory" >&2; exit 1; }
done
[ "\${FAIL_TARGET:-}" != "$name" ]
SCRIPT
        chmod +x "$build/fuzz_$name"
    done
}

make_targets "$work/all"
"$repo/fuzz/run.sh" "$work/all" 1 > "$work/all.out" 2>&1 || { cat "$work/all.out"; fail "the runner failed"; }
[ "$(wc -l < "$work/all/ran")" -eq "${#names[@]}" ] || fail "not every target ran: $(tr '\n' ' ' < "$work/all/ran")"

make_targets "$work/one-fails"
FAIL_TARGET="${names[0]}" "$repo/fuzz/run.sh" "$work/one-fails" 1 > "$work/one-fails.out" 2>&1 \
    && fail "a failing target left the runner's status 0"
[ "$(wc -l < "$work/one-fails/ran")" -eq "${#names[@]}" ] || fail "a failing target stopped the others"
grep -q "failed: ${names[0]}" "$work/one-fails.out" || fail "the runner did not name the failing target"

mkdir -p "$work/empty"
"$repo/fuzz/run.sh" "$work/empty" 1 > /dev/null 2>&1 && fail "a build folder without targets left the status 0"
echo "fuzz runner: ${#names[@]} targets"
