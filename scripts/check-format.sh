#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what .clang-format makes of
# it, and names the files. Reformat with: clang-format-14 -i $(git ls-files '*.h' '*.cc')
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang-format-14
mapfile -t files < <(git ls-files '*.h' '*.cc')
bad=$(clang-format-14 --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "not formatted as .clang-format says (clang-format-14 -i FILE):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "format: every C++ file as .clang-format says"
