#!/usr/bin/env bash
# Installs what is missing and builds; then, without arguments, runs the demo
# (virtual drives answering kelvara-cli); with arguments, runs kelvara-cli
# with them, e.g.  ./run.sh read /dev/ttyUSB0 1 0xF002
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh" >&2
if [ $# -eq 0 ]; then
  exec "$here/scripts/demo.sh"
fi
exec "$here/build/bin/kelvara-cli" "$@"
