#!/bin/bash
# module_symbols.sh MODULE PROGRAM: every symbol MODULE leaves undefined is
# defined by PROGRAM (which exports its own) or by a library that one of
# them loads. A module that takes the program's code from the executable
# would otherwise fail only when it is first opened.
set -euo pipefail
module=$1 program=$2
libraries() { ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'; }
defined=$( (nm -D --defined-only "$program"
  for lib in $(libraries "$module") $(libraries "$program"); do nm -D --defined-only "$lib"; done) |
  awk '{print $NF}' | sed 's/@.*//' | sort -u)
undefined=$(nm -D --undefined-only "$module" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(printf '%s\n' "$undefined") <(printf '%s\n' "$defined"))
if [ -n "$missing" ]; then
  echo "$(basename "$module") needs symbols that neither $(basename "$program") nor its libraries define:" >&2
  printf '%s\n' "$missing" | c++filt >&2
  exit 1
fi
[ -n "$undefined" ] || { echo "no undefined symbols read from $module" >&2; exit 1; }
echo "$(basename "$module"): $(printf '%s\n' "$undefined" | wc -l) symbols, all defined"
