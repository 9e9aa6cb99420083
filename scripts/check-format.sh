#!/bin/sh
# Lists the C++ files that clang-format (with the repository's .clang-format)
# would change, and exits 1 when there is one. With no arguments it checks
# every tracked header and source file under source/, tests/, bench/ and
# fuzz/; otherwise the files given. Nothing is rewritten: to apply the style
# to a file, run `clang-format-14 -i FILE`.
# CLANG_FORMAT names another clang-format binary.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
clang_format="${CLANG_FORMAT:-clang-format-14}"
command -v "$clang_format" >/dev/null 2>&1 || {
    echo "$clang_format is missing (scripts/install-deps.sh --test installs it)" >&2
    exit 2
}

list=$(mktemp)
trap 'rm -f "$list"' EXIT INT TERM
if [ $# -gt 0 ]; then
    printf '%s\n' "$@" >"$list"
else
    git ls-files -- 'source/*.h' 'source/*.cpp' 'tests/*.h' 'tests/*.cpp' \
                    'bench/*.h' 'bench/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp' >"$list"
fi

status=0
while IFS= read -r file; do
    [ -n "$file" ] || continue
    if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
        echo "$file"
        status=1
    fi
done <"$list"
exit $status
