#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every source file of src/
# (the programs and their libraries; the tests and benches are not checked),
# using the build's compile_commands.json. Any finding fails the run.
#
#   scripts/tidy.sh                 all of src/, two files at a time
#   scripts/tidy.sh src/link/       only the files whose path matches
#   KELVARA_JOBS=4 scripts/tidy.sh  more at once
#
# Needs a configured build/ (scripts/setup.sh makes one); the generated
# sources (moc, version header) must exist, so build first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KELVARA_BUILD_DIR:-build}
jobs=${KELVARA_JOBS:-2}

if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; run scripts/setup.sh first" >&2
  exit 2
fi
filter="$root/${1:-src/}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$SECONDS
# run-clang-tidy takes regular expressions: the path matched from its start.
# GCC's flags clang does not know are not findings.
status=0
run-clang-tidy -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option \
  -header-filter="^$root/src/" "^$filter.*\\.cpp\$" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?
# Only the findings and what clang could not compile; not the progress lines.
grep -E '(warning|error):' "$log" | sort -u || true
findings=$(grep -cE '(warning|error):' "$log" || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "tidy: $findings findings (exit $status) in $((SECONDS - start)) s" >&2
  [ "$findings" -eq 0 ] && tail -20 "$log" >&2
  exit 1
fi
echo "tidy: no findings in $filter ($((SECONDS - start)) s)"
