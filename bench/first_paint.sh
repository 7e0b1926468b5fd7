#!/bin/bash
# The whole process's time to its window on the screen: a bare Qt window
# (and, for what any window with texts pays, the same with a menu and a
# tree) beside Kelvara with 8 and with 247 drives (every panel open, the drives
# on the in-process SIM port), in turn, ROUNDS times, on a private Xvfb
# display. Each time is from the start of the process to the X server's
# mapping of its window (map_watch); medians and ratios are printed.
#
#   bench/first_paint.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-11}
for tool in startup_bench bare_window map_watch kelvara; do
  [ -x "$build/bin/$tool" ] || { echo "first_paint.sh: $build/bin/$tool is missing (cmake --build $build --target $tool)" >&2; exit 1; }
done
command -v xvfb-run > /dev/null || { echo "first_paint.sh: xvfb-run is missing (scripts/setup.sh installs it)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 8 247; do QT_QPA_PLATFORM=offscreen "$build/bin/startup_bench" --make "$work/$n" "$n" 2> /dev/null; done

cat > "$work/run.sh" <<RUN
set -e
for r in \$(seq $rounds); do
  echo "bare \$("$build/bin/map_watch" "$build/bin/bare_window")"
  echo "chrome \$("$build/bin/map_watch" "$build/bin/bare_window" --menu-and-tree)"
  for n in 8 247; do
    echo "k\$n \$(KELVARA_HOME="$work/\$n" "$build/bin/map_watch" "$build/bin/kelvara")"
  done
done
RUN
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/run.sh" 2> /dev/null > "$work/times"

median() { grep "^$1 " "$work/times" | cut -d' ' -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bare=$(median bare)
printf "window on the screen, whole process, %d rounds (median), Xvfb:\n" "$rounds"
printf "  bare Qt main window             %7.1f ms\n" "$bare"
awk -v k="$(median chrome)" -v b="$bare" 'BEGIN { printf "  the same with a menu and a tree %7.1f ms = %.2fx bare (what texts cost)\n", k, k / b }'
for n in 8 247; do
  k=$(median "k$n")
  awk -v n="$n" -v k="$k" -v b="$bare" 'BEGIN { printf "  kelvara, %3d drives, panels open %7.1f ms = %.2fx bare\n", n, k, k / b }'
done
