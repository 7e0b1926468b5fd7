#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/check-format.sh"
exec ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
