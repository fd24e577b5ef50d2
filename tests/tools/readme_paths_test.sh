#!/usr/bin/env bash
# Checks that every file and folder README.md names exists in this clone: the paths below src/, tests/, fuzz/,
# bench/ and scripts/ (a pattern with * must match at least one), the `Folder/File` names relative to src/, and the
# bare `Qvl*.h` / `Qvl*.cpp` names somewhere below src/, tests/, fuzz/ or bench/. A renamed or removed file leaves
# the README naming one that is gone; this names each such path and fails.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$repo" || exit 1
readme=README.md
[ -f "$readme" ] || { echo "FAIL: no $readme in $repo" >&2; exit 1; }
checked=0
missing=0
gone() { echo "FAIL: $readme names $1, which is not in $repo" >&2; missing=1; }

# Paths from the top folders, as written (a trailing full stop, comma, colon or slash is the sentence's); a name
# with a placeholder such as <name> stands for many and is left out.
while IFS= read -r path; do
    case "$path" in *'<'*) continue ;; esac
    path="${path%[.,:/]}"
    checked=$((checked + 1))
    compgen -G "$path" >/dev/null || gone "$path"
done < <(grep -oE '(^|[^A-Za-z0-9_./-])(src|tests|fuzz|bench|scripts)/[A-Za-z0-9_./*<>-]*' "$readme" |
         sed -E 's#^[^a-z]##' | sort -u)

# `QvlFolder/QvlFile.h`: a header or source relative to src/, as the includes name them.
while IFS= read -r path; do
    checked=$((checked + 1))
    compgen -G "src/$path" >/dev/null || gone "src/$path"
done < <(grep -oE '`Qvl[A-Za-z]+/[A-Za-z0-9_.*]+`' "$readme" | tr -d '`' | sort -u)

# `QvlFile.cpp`: a file of that name (or pattern) somewhere in the sources or tests.
while IFS= read -r name; do
    checked=$((checked + 1))
    [ -n "$(find src tests fuzz bench -name "$name" -print -quit)" ] || gone "$name"
done < <(grep -oE '`Qvl[A-Za-z0-9_*]+\.(h|cpp)`' "$readme" | tr -d '`' | sort -u)

[ "$checked" -gt 0 ] || { echo "FAIL: no paths found in $readme" >&2; exit 1; }
[ "$missing" -eq 0 ] || exit 1
echo "$checked paths named in $readme exist"
