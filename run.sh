#!/usr/bin/env bash
# Installs what is missing, builds, and runs kelvara-cli with the arguments
# given, e.g.  ./run.sh read /dev/ttyUSB0 1 0xF002
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh" >&2
if [ $# -eq 0 ]; then
  exec "$here/build/bin/kelvara-cli" --help
fi
exec "$here/build/bin/kelvara-cli" "$@"
