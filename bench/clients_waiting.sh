#!/usr/bin/env bash
# Many clients side by side, each waiting on one coordinator: how long COUNT clients started at once take until all
# have started, what they write on standard error, their CPU at rest, whether a server started after them still
# watches the pipe folder, and how many are told when the coordinator they wait on is killed.
#
#     bench/clients_waiting.sh [QVL] [COUNT...]      (defaults: build/qvl, 10 50 100)
#
# For each count, in a scratch folder of its own (HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, TMPDIR): main and b as
# servers, then COUNT runs of `qvl -N wK -o 3600000 -f w.qvs -r qvl:///net.quorvalen.coordinator.b/default` started at
# once, whose script on b writes `started` and yields for an hour (longer than any start takes, however slow). Figures:
#   started   seconds from the first start until every client has printed `started` (looked at every 0.1 s), of
#             which the shell took the first part to start the processes; the CPU the clients used until then, per
#             client, and that of main and of b since they started
#   stderr    the clients that wrote anything on standard error, and how many of those lines say "cannot watch"
#   rest      clock ticks (/proc/<pid>/stat, utime + stime) over REST_SECONDS (5) after SETTLE seconds (2), of all
#             clients together, per client, and of main and of b (scaled to REST_SECONDS when the reads took longer);
#             the read calls and the wake-ups (voluntary context switches) a client a second meanwhile, which the
#             machine's load does not change
#   server    whether `qvl -N late -s`, started after the clients, holds a folder watch (an inotify descriptor)
#   told      with KILL=1 (the default): b killed with SIGKILL, the clients that ended with "ended before answering"
#             within TOLD_WAIT seconds (60), the seconds until the last of them was told (its standard error written)
#             and until the last of them ended; with BUSY=N, N busy loops run beside them from just before the kill
#             until the last has ended (the clients told beside other load)
# CPUS=LIST (taskset's list, e.g. 0-3) pins everything to those processors, as on a machine of that many cores: this
# script, main, b, the clients and the busy loops (the script runs itself again under taskset); the line of figures
# then says so.
# The user's inotify instances are per user namespace: INOTIFY_INSTANCES=128 (the common default) runs the script
# again in a user namespace of its own with that limit (unshare -Ur; the limit in force is printed first). Many clients need descriptors and processes: main holds two connections a
# client (`ulimit -n`), and every client is a process (`ulimit -u`). Only the processes this script started are
# ended, with SIGKILL, at the end of each count.
set -u
QVL=${1:-build/qvl}
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -eq 0 ] && COUNTS=(10 50 100)
SETTLE=${SETTLE:-2}
REST_SECONDS=${REST_SECONDS:-5}
KILL=${KILL:-1}
TOLD_WAIT=${TOLD_WAIT:-60}
START_WAIT=${START_WAIT:-300}
BUSY=${BUSY:-0}
[ -x "$QVL" ] || { echo "no $QVL: build it with 'make build'" >&2; exit 1; }
QVL=$(cd "$(dirname "$QVL")" && pwd)/$(basename "$QVL")
if [ -n "${CPUS:-}" ] && [ "${CLIENTS_WAITING_PINNED:-}" != "$CPUS" ]; then
    export CLIENTS_WAITING_PINNED=$CPUS
    exec taskset -c "$CPUS" "$0" "$QVL" "${COUNTS[@]}"
fi
if [ -n "${INOTIFY_INSTANCES:-}" ] && [ "$(cat /proc/sys/user/max_inotify_instances)" != "$INOTIFY_INSTANCES" ]; then
    exec unshare -Ur sh -c 'echo "$INOTIFY_INSTANCES" > /proc/sys/user/max_inotify_instances && exec "$0" "$@"' \
        "$0" "$QVL" "${COUNTS[@]}"
fi
hz=$(getconf CLK_TCK)
B=net.quorvalen.coordinator.b

echo "inotify instances a user: $(cat /proc/sys/user/max_inotify_instances); ulimit -n $(ulimit -n), -u $(ulimit -u);" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors${CPUS:+ (pinned to $CPUS)};" \
     "$BUSY busy loops while b is killed"

scratch=
pids=()
base=${TMPDIR:-/tmp}
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
    [ -n "$scratch" ] && rm -rf "$scratch"
    scratch=
}
trap cleanup EXIT

# utime + stime of the processes given, in clock ticks (an ended one counts 0): one read of them all.
ticks() {
    local files=() pid
    for pid in "$@"; do [ -r "/proc/$pid/stat" ] && files+=("/proc/$pid/stat"); done
    [ ${#files[@]} -eq 0 ] && { echo 0; return; }
    awk '{ sum += $14 + $15 } END { print sum + 0 }' "${files[@]}" 2>/dev/null
}

# The read calls (/proc/<pid>/io) and the voluntary context switches (each sleep that ended counts one) of the
# processes given, summed: figures of what a process does at rest that the machine's load does not change.
reads() {
    local files=() pid
    for pid in "$@"; do [ -r "/proc/$pid/io" ] && files+=("/proc/$pid/io"); done
    [ ${#files[@]} -eq 0 ] && { echo 0; return; }
    awk '/^syscr:/ { sum += $2 } END { print sum + 0 }' "${files[@]}" 2>/dev/null
}
wakeups() {
    local files=() pid
    for pid in "$@"; do [ -r "/proc/$pid/status" ] && files+=("/proc/$pid/status"); done
    [ ${#files[@]} -eq 0 ] && { echo 0; return; }
    awk '/^voluntary_ctxt_switches:/ { sum += $2 } END { print sum + 0 }' "${files[@]}" 2>/dev/null
}

# Waits until the proxy file of that coordinator is there (at most 30 s).
published() {
    local i
    for i in $(seq 300); do
        [ -e "$XDG_DATA_HOME/net.quorvalen/NamedPipes/$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Whether the process holds an inotify descriptor.
watches() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q 'anon_inode:inotify'; }

run_count() {
    local count=$1 i
    scratch=$(mktemp -d "$base/clients_waiting.XXXXXX")
    export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run TMPDIR=$scratch/tmp
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$scratch/out" "$scratch/err"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf 'stdOut("started\\n")\nyield(3600000)\n' > "$scratch/w.qvs"

    "$QVL" -s >/dev/null 2>"$scratch/main.err" </dev/null &
    local main=$!
    pids+=("$main")
    published net.quorvalen.coordinator.main || { echo "main did not start" >&2; cleanup; return 1; }
    "$QVL" -N b -s >/dev/null 2>"$scratch/b.err" </dev/null &
    local b=$!
    pids+=("$b")
    published "$B" || { echo "b did not start" >&2; cleanup; return 1; }

    local clients=()
    local start end
    start=$(date +%s.%N)
    for i in $(seq "$count"); do
        "$QVL" -N "w$i" -o 3600000 -f "$scratch/w.qvs" -r "qvl:///$B/default" \
            >"$scratch/out/$i" 2>"$scratch/err/$i" </dev/null &
        clients+=($!)
        pids+=($!)
    done
    # The shell's own starts of the processes take a share of the time until all have started.
    local spawnSeconds
    spawnSeconds=$(echo "$(date +%s.%N) - $start" | bc)
    local started=0 deadline
    deadline=$(echo "$start + $START_WAIT" | bc)
    while :; do
        started=$(cat "$scratch"/out/* 2>/dev/null | grep -c '^started$')
        [ "$started" -ge "$count" ] && break
        [ "$(echo "$(date +%s.%N) > $deadline" | bc)" = 1 ] && break
        sleep 0.1
    done
    end=$(date +%s.%N)
    local startSeconds startTicks
    startSeconds=$(echo "$end - $start" | bc)
    # What the clients used to start, all of them together: the same for each client whatever their number, unless
    # each one's start costs more for the others.
    startTicks=$(ticks "${clients[@]}")
    local mainStartTicks bStartTicks
    mainStartTicks=$(ticks "$main"); bStartTicks=$(ticks "$b")

    sleep "$SETTLE"
    local c0 m0 b0 c1 m1 b1 t0 t1 window
    local r0 r1 w0 w1
    t0=$(date +%s.%N); c0=$(ticks "${clients[@]}"); m0=$(ticks "$main"); b0=$(ticks "$b")
    r0=$(reads "${clients[@]}"); w0=$(wakeups "${clients[@]}")
    sleep "$REST_SECONDS"
    r1=$(reads "${clients[@]}"); w1=$(wakeups "${clients[@]}")
    c1=$(ticks "${clients[@]}"); m1=$(ticks "$main"); b1=$(ticks "$b"); t1=$(date +%s.%N)
    # The ticks are given per REST_SECONDS: the reads themselves take a moment on a loaded machine.
    window=$(echo "$t1 - $t0" | bc -l)
    scale() { printf '%.0f' "$(echo "$1 * $REST_SECONDS / $window" | bc -l)"; }
    c1=$((c0 + $(scale $((c1 - c0))))); m1=$((m0 + $(scale $((m1 - m0))))); b1=$((b0 + $(scale $((b1 - b0)))))

    local noisy watchWarnings
    noisy=$(find "$scratch/err" -type f -size +0 | wc -l)
    watchWarnings=$(cat "$scratch"/err/* 2>/dev/null | grep -c 'cannot watch')

    "$QVL" -N late -s >/dev/null 2>"$scratch/late.err" </dev/null &
    local late=$!
    pids+=("$late")
    local lateWatch="no"
    if published net.quorvalen.coordinator.late && watches "$late"; then lateWatch="yes"; fi
    local lateWarnings
    lateWarnings=$(grep -c 'cannot watch' "$scratch/late.err")

    printf '%5d clients: started %6.2f s (%d of %d; the shell started them in %.2f s), CPU %.3f s a client, ' \
        "$count" "$startSeconds" "$started" "$count" "$spawnSeconds" "$(echo "$startTicks / $hz / $count" | bc -l)"
    printf 'main %.2f s, b %.2f s; ' \
        "$(echo "$mainStartTicks / $hz" | bc -l)" "$(echo "$bStartTicks / $hz" | bc -l)"
    printf 'stderr: %d clients, %d "cannot watch" lines; ' "$noisy" "$watchWarnings"
    printf 'rest %ss: clients %d ticks (%.2f each), main %d, b %d; a client a second: %.1f reads, %.1f wake-ups; ' \
        "$REST_SECONDS" "$((c1 - c0))" "$(echo "($c1 - $c0) / $count" | bc -l)" "$((m1 - m0))" "$((b1 - b0))" \
        "$(echo "($r1 - $r0) / $count / $window" | bc -l)" "$(echo "($w1 - $w0) / $count / $window" | bc -l)"
    printf 'server after them watches: %s (%d warnings)\n' "$lateWatch" "$lateWarnings"
    # What the clients wrote on standard error, the time stamp and place cut off: the most frequent lines.
    cat "$scratch"/err/* 2>/dev/null | sed 's/^[0-9 :-]*//; s/in [^(]*([^)]*) //' | sort | uniq -c | sort -rn | head -4 |
        sed 's/^/                 stderr /' 

    if [ "$KILL" = 1 ]; then
        local killedAt told=0 alive lastEnd busy=()
        for i in $(seq "$BUSY"); do
            sh -c 'while :; do :; done' &
            busy+=($!)
            pids+=($!)
        done
        killedAt=$(date +%s.%N)
        kill -KILL "$b"
        wait "$b" 2>/dev/null
        deadline=$(echo "$killedAt + $TOLD_WAIT" | bc)
        while :; do
            alive=0
            for i in "${clients[@]}"; do kill -0 "$i" 2>/dev/null && alive=$((alive + 1)); done
            [ "$alive" -eq 0 ] && break
            [ "$(echo "$(date +%s.%N) > $deadline" | bc)" = 1 ] && break
            sleep 0.1
        done
        lastEnd=$(echo "$(date +%s.%N) - $killedAt" | bc)
        for i in "${busy[@]}"; do kill -KILL "$i"; wait "$i" 2>/dev/null; done
        told=$(grep -l 'ended before answering' "$scratch"/err/* 2>/dev/null | wc -l)
        # When the last of them was told: its standard error was written then.
        local lastTold
        lastTold=$(grep -l 'ended before answering' "$scratch"/err/* 2>/dev/null | xargs -r stat -c '%.9Y' |
                   sort -n | tail -1)
        printf '               b killed%s: %d of %d told "ended before answering" (the last after %.2f s), %d still ' \
            "$([ "$BUSY" -gt 0 ] && echo " beside $BUSY busy loops")" "$told" "$count" \
            "$(echo "${lastTold:-$killedAt} - $killedAt" | bc)" "$alive"
        printf 'waiting, all ended after %.2f s\n' "$lastEnd"
        # What the others wrote instead, the first line of each with the time stamp and place cut off.
        grep -L 'ended before answering' "$scratch"/err/* 2>/dev/null | while read -r f; do
            head -1 "$f" | sed 's/^.*) //'
        done | sort | uniq -c | sed 's/^/                 /' | head -5
    fi
    cleanup
}

for count in "${COUNTS[@]}"; do run_count "$count"; done
