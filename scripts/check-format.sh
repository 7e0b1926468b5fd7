#!/usr/bin/env bash
# Fails when a source file differs from .clang-format; names the files.
# Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${files[@]}" >/dev/null 2>/tmp/kelvara-format.$$; then
  grep -oE '^[^ :]+\.(cpp|h):[0-9]+:' /tmp/kelvara-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/kelvara-format.$$
  echo "Run: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
  exit 1
fi
rm -f /tmp/kelvara-format.$$
echo "format: ${#files[@]} files match .clang-format"
