#!/usr/bin/env bash
# Runs the test program as an ordinary machine may run it: under a TMPDIR whose path is at least LENGTH characters
# long (with the folders the tests make below it, a socket's path there passes the 108 bytes of a socket address,
# which the program and the tests must reach through the folder's descriptor) and under an open-files limit of
# LIMIT, soft and hard, as `ulimit -n LIMIT` sets it.
# Arguments: the test program, a folder for the TMPDIR (made anew below it), LENGTH, LIMIT, then the arguments of
# the test program (GTEST_FILTER in the environment picks the tests).
set -euo pipefail
[ "$#" -ge 4 ] || { echo "usage: $0 PROGRAM FOLDER LENGTH LIMIT [ARGS...]" >&2; exit 2; }
program="$1"
folder="${2%/}"
length="$3"
limit="$4"
shift 4
tmp="$folder/t"
# Segments fill the path up to its length (a folder deep already gives one longer); none passes 200 characters.
while [ "${#tmp}" -lt "$length" ]; do
    pad=$((length - ${#tmp} - 1))
    [ "$pad" -lt 1 ] && pad=1
    [ "$pad" -gt 200 ] && pad=200
    tmp="$tmp/$(printf '%*s' "$pad" '' | tr ' ' 't')"
done
rm -rf "$folder"
mkdir -p "$tmp"
ulimit -n "$limit"
echo "TMPDIR of ${#tmp} characters, open files at most $(ulimit -n) (hard $(ulimit -Hn))"
export TMPDIR="$tmp"
exec "$program" "$@"
