#!/usr/bin/env bash
# A restart storm: many clients send one request after another to b, which main launches for them, while b is killed
# again and again. It counts how each request ended and what main and the clients logged as a peer's fault.
#
#     bench/restart_storm.sh [QVL] [CLIENTS] [KILLS]      (defaults: build/qvl, 20, 150)
#
# In a scratch folder of its own (HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, TMPDIR): main as a server, configured to launch
# b; CLIENTS loops, each running `qvl -N cK -r qvl:///net.quorvalen.coordinator.b/default -f s.qvs` one after another,
# whose script writes LINES (1) lines and answers 1; meanwhile b (the holder of its pid file, a child of main) is killed with
# SIGKILL KILLS times, at PAUSE_MS (100) to twice that apart; STORM_CONFIG adds lines to the configuration (the log
# level of a coordinator, say). Figures:
#   requests     all requests made, and how they ended: answered (exit 0, every line), told ended (exit 1, "ended before
#                answering"), timed out ("timed out"), other (anything else, kept in the scratch folder's odd.txt)
#   told late    requests told ended whose answer came afterwards (the client logged it as one that "answers no
#                request of this run that waits"): an answer that came must end its request whole
#   forged       lines in main's log that dropped a message or a notice as not its writer's, and lines in the clients'
#                logs that did: the program's own processes write nothing that is dropped so
# The requests wait longer than the storm lasts for an answer (-o), so that a time-out is a lost answer. KEEP=1 keeps
# the scratch folder (every request's output and log, main's log) and names it. Only the
# processes this script started, and the b's that its main launched (holders of the scratch folder's pid file whose
# program is QVL), are ended, with SIGKILL.
set -u
QVL=${1:-build/qvl}
CLIENTS=${2:-20}
KILLS=${3:-150}
PAUSE_MS=${PAUSE_MS:-100}
[ -x "$QVL" ] || { echo "no $QVL: build it with 'make build'" >&2; exit 1; }
QVL=$(cd "$(dirname "$QVL")" && pwd)/$(basename "$QVL")
B=net.quorvalen.coordinator.b
scratch=$(mktemp -d)
mkdir -p "$scratch/data/net.quorvalen/SysConfig" "$scratch/run" "$scratch/tmp" "$scratch/out"
chmod 700 "$scratch/run"
export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run TMPDIR=$scratch/tmp
data=$scratch/data/net.quorvalen
cat > "$data/SysConfig/config.ini" <<EOF
[config]
remoteTimeoutMicroseconds = 600000000
[config.$B]
appPath = "$QVL", "-N", "b", "-s"
${STORM_CONFIG:-}
EOF
LINES=${LINES:-1}
printf "i = 0\nwhile (i < %d) { stdOut('line ' + i + '\\\\n'); i = i + 1 }\n1\n" "$LINES" > "$scratch/s.qvs"
expected=$(for ((i = 0; i < LINES; i++)); do printf 'line %d|' "$i"; done)
stop=$scratch/stop
pids=()
main=
cleanup() {
    # Main's children first (the b it launched last), by their ids: once main has gone, they would run on.
    for pid in $(ps -o pid= --ppid "$main" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ "${KEEP:-0}" = 1 ] || rm -rf "$scratch"
}
trap cleanup EXIT

"$QVL" -s > "$scratch/main.out" 2> "$scratch/main.err" &
main=$!
pids+=("$main")
until [ -e "$data/NamedPipes/net.quorvalen.coordinator.main" ]; do sleep 0.05; done

# One client loop: its requests one after another, one line each: exit status, output, the request's log.
client() {
    local k=$1 n=0
    while [ ! -e "$stop" ]; do
        n=$((n + 1))
        local base=$scratch/out/c$k.$n
        "$QVL" -N "c$k" -o 600000 -r "qvl:///$B/default" -f "$scratch/s.qvs" > "$base.out" 2> "$base.err"
        echo "$?" > "$base.status"
    done
}
for k in $(seq "$CLIENTS"); do
    client "$k" &
    pids+=("$!")
done

started=$(date +%s.%N)
killed=0
while [ "$killed" -lt "$KILLS" ]; do
    sleep "$(awk -v p="$PAUSE_MS" -v r="$RANDOM" 'BEGIN { printf "%.3f", (p + p * r / 32768) / 1000 }')"
    pid=$(cat "$data/SessionData/$B.pid" 2>/dev/null)
    [ -n "$pid" ] || continue
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$QVL" ] || continue
    [ "$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null)" = "$main" ] || continue
    kill -KILL "$pid" 2>/dev/null && killed=$((killed + 1))
done
touch "$stop"
for pid in "${pids[@]:1}"; do wait "$pid"; done
elapsed=$(awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')

# One pass over the requests' files: the status, the output and the lines of each request's log that tell its end.
read -r total answered told timedout odd late clientForged < <(cd "$scratch/out" && awk -v expected="$expected" '
    FNR == 1 { name = FILENAME; base = name; sub(/\.[a-z]+$/, "", base); kind = name; sub(/.*\./, "", kind); seen[base] = 1 }
    kind == "status" { status[base] = $0 }
    kind == "out" { out[base] = out[base] $0 "|" }
    kind == "err" && /ended before answering/ { ended[base] = 1 }
    kind == "err" && /answers no request of this run that waits/ { late[base] = 1 }
    kind == "err" && /timed out/ { timed[base] = 1 }
    kind == "err" && /dropped a (message|notice)/ { forged++ }
    END {
        for (b in seen) {
            total++
            if (b in late) nlate++
            if (status[b] == "0" && out[b] == expected) answered++
            else if (status[b] == "1" && (b in ended)) told++
            else if (b in timed) timedout++
            else { odd++; print b ": status " status[b] > "../odd.txt" }
        }
        printf "%d %d %d %d %d %d %d\n", total, answered, told, timedout, odd, nlate, forged
    }' *)
mainForged=$(grep -c "dropped a \(message\|notice\)" "$scratch/main.err")
echo "$CLIENTS clients, b killed $killed times in $elapsed s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "requests $total: answered $answered, told ended $told, timed out $timedout, other $odd"
echo "told late $late; forged: main $mainForged lines, clients $clientForged lines"
grep "dropped a \(message\|notice\)" "$scratch/main.err" | head -3
[ "${KEEP:-0}" = 1 ] && echo "scratch folder: $scratch"
