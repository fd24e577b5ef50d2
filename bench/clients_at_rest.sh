#!/usr/bin/env bash
# What a main coordinator keeps of short-lived clients once they have ended: its open descriptors, its CPU at
# rest and its resident memory after a number of `qvl -N c<i> -f x.qvs -r qvl:///net.quorvalen.coordinator.main/default`
# runs, each client of a name of its own.
#
#     bench/clients_at_rest.sh [QVL] [COUNT...]      (defaults: build/qvl, 300 600 1000)
#
# The counts are cumulative: the figures are taken after each. Before each measurement main rests REST seconds
# (default 35: the event loop sleeps its longest only 30 s after the last activity), then its CPU is read from
# /proc/<pid>/stat over 5 s. Everything runs in a scratch folder of its own (HOME, XDG_DATA_HOME,
# XDG_RUNTIME_DIR, TMPDIR); main is ended with SIGTERM at the end.
set -u
QVL=${1:-build/qvl}
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -eq 0 ] && COUNTS=(300 600 1000)
REST=${REST:-35}
[ -x "$QVL" ] || { echo "no $QVL: build it with 'make build'" >&2; exit 1; }
QVL=$(cd "$(dirname "$QVL")" && pwd)/$(basename "$QVL")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run TMPDIR=$scratch/tmp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo 'x = 1' > "$scratch/x.qvs"

"$QVL" -s >/dev/null 2>"$scratch/main.err" &
main=$!
for _ in $(seq 100); do [ -e "$XDG_DATA_HOME/net.quorvalen/NamedPipes/net.quorvalen.coordinator.main" ] && break; sleep 0.1; done
hz=$(getconf CLK_TCK)

measure() {
    sleep "$REST"
    local fds ticks0 ticks1
    fds=$(ls "/proc/$main/fd" | wc -l)
    ticks0=$(awk '{print $14 + $15}' "/proc/$main/stat")
    sleep 5
    ticks1=$(awk '{print $14 + $15}' "/proc/$main/stat")
    printf 'clients %5d: %4d descriptors, CPU at rest %5.1f %%, resident %6d kB\n' "$1" "$fds" \
        "$(echo "($ticks1 - $ticks0) * 100 / $hz / 5" | bc -l)" "$(awk '/VmRSS/{print $2}' "/proc/$main/status")"
}

measure 0
served=0
for count in "${COUNTS[@]}"; do
    while [ "$served" -lt "$count" ]; do
        "$QVL" -N "c$served" -f "$scratch/x.qvs" -r qvl:///net.quorvalen.coordinator.main/default >/dev/null 2>&1 ||
            echo "client $served failed" >&2
        served=$((served + 1))
    done
    measure "$served"
done
kill "$main"
wait "$main"
echo "main's log: $(wc -l < "$scratch/main.err") lines"
