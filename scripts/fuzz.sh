#!/usr/bin/env bash
# Fuzzes every reader and the receive path: builds the fuzzing tree
# build-fuzz (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each harness for SECONDS (default 60) over its corpus
# fuzz/corpus/<harness>/. Inputs that reach new code are added, then the
# corpus is merged down to a minimal set reaching the same edges (inputs
# named finding-* are kept whatever the merge says: they are reproducers of
# fixed faults). A crash, a failed check, a leak or a hang leaves its input
# as fuzz/findings/<harness>-<kind>-<hash>, and the script exits 1. At the
# end: runs and coverage of each harness, from libFuzzer's final lines.
#
# Usage: scripts/fuzz.sh [SECONDS] [HARNESS...]     (all harnesses by default)
# Reproduce a finding: build-fuzz/bin/fuzz_<harness> fuzz/findings/<file>
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [HARNESS...]" >&2
  exit 2
fi
mapfile -t all < <(grep -oE '^ *"[a-z_]+:' fuzz/CMakeLists.txt | tr -d ' ":')
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=("${all[@]}")

build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DKELVARA_FUZZ=ON -DKELVARA_BUILD_TESTS=OFF -DKELVARA_BUILD_BENCH=OFF || exit 1
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
# The machine is shared: two compile jobs at most.
cmake --build "$build" --parallel 2 --target "${targets[@]}" || exit 1

mkdir -p fuzz/findings "$build/logs"
found=0
summary=()
for h in "${harnesses[@]}"; do
  bin="$root/$build/bin/fuzz_$h"
  corpus="$root/fuzz/corpus/$h"
  log="$root/$build/logs/$h.log"
  mkdir -p "$corpus"
  fresh=$(mktemp -d)
  echo "== $h: $seconds s"
  # New inputs go to the first folder; the corpus is read as seeds.
  "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/$h-" "$fresh" "$corpus" >"$log" 2>&1
  status=$?
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  result=ok
  if [ $status -ne 0 ]; then
    result="FOUND (exit $status, see $build/logs/$h.log)"
    found=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*runtime error)' "$log" | head -3 | sed 's/^/   /'
  fi
  # Minimal again: the old corpus and the new inputs merged into a new set
  # that reaches every edge reached so far (hit counts aside, which would
  # keep thousands of files).
  merged=$(mktemp -d)
  if "$bin" -merge=1 -use_counters=0 -timeout=10 "$merged" "$corpus" "$fresh" >>"$log" 2>&1; then
    find "$corpus" -maxdepth 1 -type f -name 'finding-*' -exec cp {} "$merged"/ \;
    find "$corpus" -maxdepth 1 -type f -delete
    cp "$merged"/* "$corpus"/ 2>/dev/null
  else
    echo "   merge failed; the corpus keeps its inputs and the new ones"
    cp "$fresh"/* "$corpus"/ 2>/dev/null
  fi
  rm -rf "$fresh" "$merged"
  files=$(find "$corpus" -maxdepth 1 -type f | wc -l)
  summary+=("$(printf '%-16s %9s  %-22s %6s  %s' "$h" "${runs:-?}" "${cov:-cov: ?}" "$files" "$result")")
done

echo
printf '%-16s %9s  %-22s %6s  %s\n' harness runs coverage inputs result
printf '%s\n' "${summary[@]}"
exit $found
