#!/usr/bin/env bash
# The demo without hardware: the shipped demo drives (kelvara-drivesim, on a
# pseudo-terminal with the timing of a 9600 baud line) answering kelvara-cli.
set -euo pipefail
bin="$(cd "$(dirname "$0")/.." && pwd)/build/bin"
cli="$bin/kelvara-cli"
link="${TMPDIR:-/tmp}/kelvara-demo-$$"

"$bin/kelvara-drivesim" --line-timing --baud 9600 --link "$link" < /dev/null > "$link.out" 2> "$link.err" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$link.out" "$link.err"' EXIT
for _ in $(seq 50); do [ -s "$link.out" ] && break; sleep 0.1; done
[ -s "$link.out" ] || { cat "$link.err" >&2; exit 1; }

step() { printf '\n== %s\n' "$*"; }

step "Demo drives of the installation ($bin/Lst/dJSON.dll): station, name, type, polled"
"$cli" devices
step "Serving them on $link; the command source of drive 1 (P0.02) and its maximum frequency (P0.12):"
"$cli" read "$link" 1 0xF002
"$cli" read "$link" 1 0xF00C
step "Drive 1 (V7111): ramp times 2.0 s, set point 80 % of 50 Hz, run forward"
"$cli" write "$link" 1 0xF011 20
"$cli" write "$link" 1 0xF012 20
"$cli" write "$link" 1 0x1000 8000
"$cli" write "$link" 1 0x2000 1
step "Polling running frequency, set frequency, bus voltage (0.1 V), output voltage, current (0.01 A), power (0.1 kW)"
"$cli" poll "$link" 1 0x7000 6 --times 12 --period-ms 250
step "Stop; the drive ramps down, its state (0x3000) goes from 1 (running) to 3 (stopped)"
"$cli" write "$link" 1 0x2000 6
"$cli" poll "$link" 1 0x7000 1 --times 8 --period-ms 250
"$cli" read "$link" 1 0x3000
step "Drive 2 (MV411X pump): run, then watch set frequency, running frequency and current"
"$cli" write "$link" 2 0x2000 10
"$cli" poll "$link" 2 1 3 --times 8 --period-ms 500
"$cli" write "$link" 2 0x2000 1
step "A value outside its limits is refused by the drive"
"$cli" write "$link" 1 0xF00C 40000 || true
step "Done. Try it yourself: build/bin/kelvara-drivesim --link /tmp/ttyDemo, then build/bin/kelvara-cli read /tmp/ttyDemo 1 0x7000 6"
