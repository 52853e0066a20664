#!/usr/bin/env bash
# Usage: scripts/check-format.sh [--fix | -h | --help]
# Checks that every C++ source of the project is laid out as .clang-format
# says; prints the files that are not and fails. Build trees are left out.
#   scripts/check-format.sh        check
#   scripts/check-format.sh --fix  rewrite the files in place
#   -h, --help                     this text; no file is read or written
case ${1:-} in -h | --help) . "$(dirname "$0")/tools.sh"; tavo_help "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("${f#./}")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format.sh: not formatted (run scripts/check-format.sh --fix): ${bad[*]}" >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} files formatted"
