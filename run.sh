#!/usr/bin/env bash
# Installs what is missing and builds the programs and their program folder
# (not the tests: ./test.sh builds everything); then, without arguments, starts
# Kelvara on the demo program folder (build/bin), whose drives are simulated
# inside the program (port "SIM"); with arguments, runs kelvara-cli with
# them, e.g.  ./run.sh read /dev/ttyUSB0 1 0xF002
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh" kelvara kelvara-cli kelvara-drivesim kelvara_program_folder >&2
if [ $# -gt 0 ]; then
  exec "$here/build/bin/kelvara-cli" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show Kelvara on. Start ./run.sh from a desktop session," >&2
  echo "or see the virtual drives answer kelvara-cli with: scripts/demo.sh" >&2
  exit 1
fi
exec "$here/build/bin/kelvara"
