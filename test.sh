#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, checks the
# format and clang-tidy's findings, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
KELVARA_WERROR=ON "$here/scripts/setup.sh"
"$here/scripts/check-format.sh"
"$here/scripts/tidy.sh"
exec ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
