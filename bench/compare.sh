#!/usr/bin/env bash
# Instructions per operation of the interpreter workloads of qvl_bench, and of the same scripts in Lua 5.4
# (compare.lua) and Tcl 8.6 (compare.tcl, at the top level and in a proc), with the ratios.
#
#     bench/compare.sh [BUILD_DIR]        (default: build; `make bench` or the qvl_bench target builds it)
#
# Every figure is counted by callgrind at two sizes: (instructions of the larger run − instructions of the
# smaller) / (operations of the larger − operations of the smaller), so start-up and set-up cancel out. qvl_bench
# runs each workload twice (a warm-up and one measured run) in one process: its operations count both. The
# reference query counts only the query (the walk), not the build of its tree. Lua and Tcl are tools of the
# comparison only: an interpreter that is missing is skipped with a message. Environment: CPUS (the cores to
# run on, default 2-7), JOBS (callgrind runs at the same time, default 3), LUA and TCL (the interpreters,
# default lua5.4 and tclsh8.6).
set -u
BUILD_DIR=${1:-build}
BENCH=$BUILD_DIR/qvl_bench
HERE=$(cd "$(dirname "$0")" && pwd)
CPUS=${CPUS:-2-7}
JOBS=${JOBS:-3}
LUA=${LUA:-lua5.4}
TCL=${TCL:-tclsh8.6}

command -v valgrind >/dev/null || { echo "compare.sh needs valgrind" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "no $BENCH: build it with 'make bench' or 'cmake --build $BUILD_DIR --target qvl_bench'" >&2; exit 1; }
haveLua=1; command -v $LUA >/dev/null || { haveLua=0; echo "$LUA is not installed: its column is left empty" >&2; }
haveTcl=1; command -v $TCL >/dev/null || { haveTcl=0; echo "$TCL is not installed: its columns are left empty" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure ID OPERATIONS [callgrind options --] COMMAND...: counts the command's instructions into $work/ID.ir
# and its standard output into $work/ID.out; OPERATIONS "-" takes them from the qvl_bench line.
measure() {
    local id=$1 ops=$2
    shift 2
    local options=()
    if [ "${1:-}" = "--toggle-collect" ]; then options=("--toggle-collect=$2"); shift 3; fi
    taskset -c "$CPUS" valgrind --tool=callgrind "${options[@]}" --callgrind-out-file="$work/$id.cg" "$@" \
        >"$work/$id.out" 2>"$work/$id.err"
    local status=$?
    awk '/^(summary|totals):/ { print $2; exit }' "$work/$id.cg" >"$work/$id.ir"
    if [ "$ops" = "-" ]; then
        # "... (2.00 MB, 2097152 bytes)" or "... per call (1973)": the operations of one run, two runs a process.
        ops=$(sed -nE 's/.*, ([0-9]+) bytes\)$/\1/p; s/.* \(([0-9]+)\)$/\1/p' "$work/$id.out" | tail -1)
        [ -n "$ops" ] && ops=$((2 * ops))
    fi
    echo "$ops" >"$work/$id.ops"
    if [ $status -ne 0 ]; then
        echo "failed: $id" >&2
        cat "$work/$id.err" >&2
    fi
}

# The runs, JOBS at a time.
runs=()
queue() { runs+=("$*"); }

SMALL=0.01 LARGE=0.02
for w in "while loop" "string appends" "literal document parse" "function calls"; do
    id=qvl-${w// /-}
    queue "measure $id-1 - $BENCH --runs 1 --scale $SMALL '$w'"
    queue "measure $id-2 - $BENCH --runs 1 --scale $LARGE '$w'"
done
queue "measure qvl-fib-recursion-1 - $BENCH --runs 1 --scale $SMALL --fib 15 'fib recursion'"
queue "measure qvl-fib-recursion-2 - $BENCH --runs 1 --scale $SMALL --fib 17 'fib recursion'"
queue "measure qvl-reference-query-1 - --toggle-collect '*walkReference_yielding*' -- $BENCH --runs 1 --scale $SMALL 'reference query'"
queue "measure qvl-reference-query-2 - --toggle-collect '*walkReference_yielding*' -- $BENCH --runs 1 --scale $LARGE 'reference query'"

# fib(n) makes 2 fib(n + 1) − 1 calls.
fibCalls() { local a=0 b=1 k; for ((k = 0; k < $1; k++)); do local t=$b; b=$((a + b)); a=$t; done; echo $((2 * b - 1)); }

# Sizes: operations enough that the difference dwarfs the noise, few enough that each run is quick.
if [ $haveLua = 1 ]; then
    queue "measure lua-while-1 200000 $LUA $HERE/compare.lua while 200000"
    queue "measure lua-while-2 400000 $LUA $HERE/compare.lua while 400000"
    queue "measure lua-fib-1 $(fibCalls 22) $LUA $HERE/compare.lua fib 22"
    queue "measure lua-fib-2 $(fibCalls 24) $LUA $HERE/compare.lua fib 24"
    queue "measure lua-calls-1 50000 $LUA $HERE/compare.lua calls 50000"
    queue "measure lua-calls-2 100000 $LUA $HERE/compare.lua calls 100000"
    # The appends copy the growing text: the same sizes as qvl_bench's (1,000 and 2,000).
    queue "measure lua-appends-1 1000 $LUA $HERE/compare.lua appends 1000"
    queue "measure lua-appends-2 2000 $LUA $HERE/compare.lua appends 2000"
fi
if [ $haveTcl = 1 ]; then
    for where in top proc; do
        queue "measure tcl-$where-while-1 50000 $TCL $HERE/compare.tcl while 50000 $where"
        queue "measure tcl-$where-while-2 100000 $TCL $HERE/compare.tcl while 100000 $where"
        queue "measure tcl-$where-calls-1 20000 $TCL $HERE/compare.tcl calls 20000 $where"
        queue "measure tcl-$where-calls-2 40000 $TCL $HERE/compare.tcl calls 40000 $where"
        queue "measure tcl-$where-appends-1 1000 $TCL $HERE/compare.tcl appends 1000 $where"
        queue "measure tcl-$where-appends-2 2000 $TCL $HERE/compare.tcl appends 2000 $where"
    done
    # fib is a proc called from the top level: one figure for both columns.
    queue "measure tcl-fib-1 $(fibCalls 18) $TCL $HERE/compare.tcl fib 18"
    queue "measure tcl-fib-2 $(fibCalls 20) $TCL $HERE/compare.tcl fib 20"
fi

start=$SECONDS
for run in "${runs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
    eval "$run" &
done
wait

# perOp ID: (instructions 2 − instructions 1) / (operations 2 − operations 1), empty when a run is missing.
perOp() {
    local f=$work/$1
    [ -s "$f-1.ir" ] && [ -s "$f-2.ir" ] && [ -s "$f-1.ops" ] && [ -s "$f-2.ops" ] || return
    awk -v i1="$(cat "$f-1.ir")" -v i2="$(cat "$f-2.ir")" -v o1="$(cat "$f-1.ops")" -v o2="$(cat "$f-2.ops")" \
        'BEGIN { if (o2 > o1) printf "%.0f", (i2 - i1) / (o2 - o1) }'
}
# Thousands separated by commas; "—" for nothing.
grouped() { [ -n "$1" ] && echo "$1" | sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' || echo "—"; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f×", a / b }' || echo "—"; }

echo "Instructions per operation (callgrind, the difference of two sizes); ratio = qvl / other"
echo
echo "| workload | qvl | Lua 5.4 | Tcl 8.6 top level | Tcl 8.6 proc | qvl / Lua | qvl / Tcl top | qvl / Tcl proc |"
echo "|---|---|---|---|---|---|---|---|"
row() {  # label qvl-id lua-id tcl-top-id tcl-proc-id
    local q l t p
    q=$(perOp "$2"); l=$(perOp "$3"); t=$(perOp "$4"); p=$(perOp "$5")
    echo "| $1 | $(grouped "$q") | $(grouped "$l") | $(grouped "$t") | $(grouped "$p") | $(ratio "$q" "$l") | $(ratio "$q" "$t") | $(ratio "$q" "$p") |"
}
row "while loop, one iteration" qvl-while-loop lua-while tcl-top-while tcl-proc-while
row "fib recursion, one call" qvl-fib-recursion lua-fib tcl-fib tcl-fib
row "add(a, b) in a loop, one call" qvl-function-calls lua-calls tcl-top-calls tcl-proc-calls
row "string append, one (1,000 to 2,000)" qvl-string-appends lua-appends tcl-top-appends tcl-proc-appends
row "literal document parse, one byte" qvl-literal-document-parse none none none
row "reference query \`t/*.+/x\`, one node (query only)" qvl-reference-query none none none
echo
echo "($((SECONDS - start)) s; qvl_bench: $BENCH, scales $SMALL and $LARGE, fib(15) and fib(17))"
