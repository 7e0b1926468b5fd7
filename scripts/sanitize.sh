#!/usr/bin/env bash
# Builds the test suites with sanitizers in a tree of their own and runs
# them; any report fails the run.
#
#   scripts/sanitize.sh            AddressSanitizer + UndefinedBehaviorSanitizer
#                                  (build-asan): every suite but the package's
#   scripts/sanitize.sh thread     ThreadSanitizer (build-tsan): the suites of
#                                  the work that runs beside the UI thread (the
#                                  journal writer, the history writer and its
#                                  reads, the telemetry publisher's network
#                                  thread, the exports, the recorder)
#
# Extra arguments go to ctest (-R journal, --gtest...). It takes long on two
# cores: run it under nice, and once the tree is built only what changed is
# rebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=address
if [ "${1:-}" = thread ] || [ "${1:-}" = address ]; then
  mode=$1
  shift
fi
jobs=${KELVARA_JOBS:-2}

if [ "$mode" = address ]; then
  build=build-asan
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # Everything but the package: it is made from release binaries.
  targets=(all)
  select=(-LE install)
  # Stop at the first report; a child process (the simulator, kelvara-cli)
  # that reports exits with an error its test sees.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/lsan.supp:print_suppressions=0"
else
  build=build-tsan
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  targets=(journal_tests journal_child recorder_tests history_tests telemetry_tests ui_tests)
  # Qt is not built with ThreadSanitizer: the hand-overs its own locks order
  # inside its library are suppressed, each with its reason, in tsan.supp.
  # Qt's own event loop rather than GLib's: GLib's functions have no names
  # in the reports, so its hand-overs could only be hidden wholesale.
  export QT_NO_GLIB=1
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitize/tsan.supp:print_suppressions=0"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

if [ "$mode" = address ]; then
  exec ctest --test-dir "$build" --output-on-failure -j "$jobs" "${select[@]}" "$@"
fi
# The journal writer's thread; the recorder; the history writer and the
# trend's reads; the telemetry publisher (libmosquitto's own thread); the
# windows whose work runs on a thread of their own (the oscilloscope's CSV,
# the report's PDF, the trend's reads, the telemetry status).
# Each test case runs in a process of its own, as ctest runs them: after a
# case that starts a child process (QProcess), ThreadSanitizer reports
# races in the later cases of the same process that it does not report when
# they run alone, which would hide a real report among false ones.
failed=0
run() {
  echo "== $*"
  "$@" || failed=1
}
each_case() {
  local binary=$1
  shift
  local cases
  cases=$("$binary" --gtest_list_tests "$@" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
  for c in $cases; do
    run "$binary" "$@" --gtest_filter="$c"
  done
}
for suite in journal_tests recorder_tests history_tests telemetry_tests; do
  each_case "$build/bin/$suite" "$@"
done
for suite in scope journal trend telemetry; do
  QT_QPA_PLATFORM=offscreen run "$build/bin/ui_tests" "$suite"
done
exit $failed
