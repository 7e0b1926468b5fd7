#!/usr/bin/env bash
# Makes the Debian package from the finished build, unpacks it into a scratch
# root with dpkg-deb and starts the tools from there with a fresh home:
# - the package holds the executables, the program folder, the desktop entry
#   and the icon, and depends on what Qt loads at run time;
# - kelvara-cli finds the shipped folder as ../share/kelvara, fills the
#   user's folder from it and lists the three demo drives; a second start
#   keeps what the user changed and writes nothing into the shipped folder;
# - KELVARA_HOME still wins, and a copied portable folder is used in place;
# - kelvara-drivesim serves the drives of the same folder;
# - the three programs answer --help and --version without a display, the
#   package has their manual pages (kelvara-cli's shows every command with an
#   example) and /usr/share/doc/kelvara, and lintian, where installed, finds
#   no error in it;
# - kelvara-cli needs no Qt GUI library and maps none while it polls; its
#   report's PDF module is found from the package and from an installed
#   tree, and a portable copy without it says so.
# usage: install_test.sh BUILD_DIR CPACK
set -euo pipefail
build=$1
cpack=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $scratch/pkg"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share/kelvara
for f in usr/bin/kelvara usr/bin/kelvara-cli usr/bin/kelvara-drivesim \
  usr/share/kelvara/Lst/{SysSet.dll,dJSON.dll,InverterD.jpg,help.txt,helpE.txt,help.jpg,OscillRec.dll} \
  usr/share/kelvara/Lst/{parametersStyle.bin,animat1.gif,animat2.gif,animat3.gif,animat4.gif,animat5.gif} \
  usr/share/applications/kelvara.desktop usr/share/icons/hicolor/scalable/apps/kelvara.svg; do
  [ -f "$root/$f" ] || fail "the package has no /$f"
done
[ -d "$share/Data" ] || fail "the package has no /usr/share/kelvara/Data"
grep -qx 'Exec=kelvara' "$root/usr/share/applications/kelvara.desktop" || fail "the desktop entry does not start kelvara"
grep -qx 'Icon=kelvara' "$root/usr/share/applications/kelvara.desktop" || fail "the desktop entry has not our icon"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6core6 libqt6widgets6 libqt6serialport6 libqt6sql6-sqlite; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "Depends lacks $p: $depends"
done

shipped() { (cd "$share" && find . -printf '%p %s %T@\n' | sort); }
shipped_before=$(shipped)
home=$scratch/home
mkdir "$home"
as_user() { env -u KELVARA_HOME -u XDG_DATA_HOME HOME="$home" "$@"; }
user=$home/.local/share/kelvara
stations() { printf '%s\n' "$1" | cut -f1 | paste -sd' '; }

# First start.
out=$(as_user "$root/usr/bin/kelvara-cli" devices) || fail "kelvara-cli devices: $out"
[ "$(stations "$out")" = "1 2 3" ] || fail "not the three demo drives: $out"
diff <(cd "$share" && find . | sort) <(cd "$user" && find . | sort) >&2 || fail "the user's folder is not the shipped one"
cmp -s "$share/Lst/InverterD.jpg" "$user/Lst/InverterD.jpg" || fail "the user's database differs from the shipped one"
out=$(as_user "$root/usr/bin/kelvara-cli" get SIM 1 V7111 P0.08) || fail "kelvara-cli get SIM: $out"
[[ $out == P0.08$'\t'* ]] || fail "the demo drive does not answer P0.08: $out"

# Second start, after the user renamed a drive and lost a help file.
sed -i 's/1号变频器 V7111/Line 1 fan/' "$user/Lst/dJSON.dll"
rm "$user/Lst/help.txt"
out=$(as_user "$root/usr/bin/kelvara-cli" devices) || fail "kelvara-cli devices, second start: $out"
grep -q $'^1\tLine 1 fan\t' <<<"$out" || fail "the user's device list was overwritten: $out"
[ -f "$user/Lst/help.txt" ] || fail "a file missing from the user's folder was not copied again"
[ "$(shipped)" = "$shipped_before" ] || fail "the shipped folder was written to"

# KELVARA_HOME wins over the user's folder.
mkdir -p "$scratch/khome/Lst"
cp "$share/Lst/dJSON.dll" "$scratch/khome/Lst/"
sed -i 's/2号水泵 MV411X/Home pump/' "$scratch/khome/Lst/dJSON.dll"
out=$(HOME="$home" KELVARA_HOME="$scratch/khome" "$root/usr/bin/kelvara-cli" devices) || fail "with KELVARA_HOME: $out"
grep -q $'^2\tHome pump\t' <<<"$out" || fail "KELVARA_HOME was not used: $out"

# A portable copy: the executable beside a writable Lst/ uses it in place.
portable=$scratch/portable
mkdir -p "$portable"
cp "$root/usr/bin/kelvara-cli" "$portable/"
cp -r "$share/Lst" "$share/Data" "$portable/"
sed -i 's/3号空压机 RW911X/Portable air/' "$portable/Lst/dJSON.dll"
mkdir "$scratch/home2"
out=$(env -u KELVARA_HOME -u XDG_DATA_HOME HOME="$scratch/home2" "$portable/kelvara-cli" devices) ||
  fail "portable: $out"
grep -q $'^3\tPortable air\t' <<<"$out" || fail "the portable folder was not used: $out"
[ ! -e "$scratch/home2/.local/share/kelvara" ] || fail "a portable start filled a user folder"

# The simulator serves the drives of the user's folder.
as_user timeout -s TERM 2 "$root/usr/bin/kelvara-drivesim" >"$scratch/sim.out" 2>"$scratch/sim.err" || true
grep -q 'station 3, type RW911X' "$scratch/sim.err" || fail "kelvara-drivesim: $(cat "$scratch/sim.err")"
# The report's PDF is drawn by a module of its own, which only report --pdf
# loads: kelvara-cli itself needs no Qt GUI library, and a running command
# other than that maps none; from the package and from an installed tree
# the module is found and the PDF written.
modules=$(cd "$root" && find usr -name 'kelvara-pdf.so')
[ "$(printf '%s\n' "$modules" | grep -c .)" = 1 ] || fail "expected one kelvara-pdf.so in the package: $modules"
[[ $modules == usr/lib/* ]] || fail "the PDF module is not under /usr/lib: $modules"
# (Here-strings, not pipes, into grep -q: it stops at the first match, and
# under pipefail the writer's broken pipe would fail the line.)
if grep -q 'NEEDED.*libQt6Gui' <<<"$(readelf -d "$root/usr/bin/kelvara-cli")"; then
  fail "kelvara-cli needs libQt6Gui: $(readelf -d "$root/usr/bin/kelvara-cli" | grep NEEDED)"
fi
report_pdf() { # PROGRAM PDF: the report of the demo drives on the simulated line, checked
  out=$(as_user "$1" report SIM 1,2,3 --pdf "$2" --english 2>&1) || fail "$1 report --pdf: $out"
  [ "$(head -c 5 "$2")" = "%PDF-" ] || fail "$1 report --pdf wrote no PDF"
  if command -v pdftotext >/dev/null; then
    text=$(pdftotext "$2" -)
    for said in "(station 1)" "(station 3)" "page 1 of" "Signatures"; do
      [[ $text == *"$said"* ]] || fail "the PDF of $1 lacks \"$said\""
    done
  fi
}
report_pdf "$root/usr/bin/kelvara-cli" "$scratch/package.pdf"
# Network ports, workbooks, MQTT and the chart windows are modules too,
# loaded when first used: no program needs their libraries, and the
# installed kelvara-cli finds them.
for m in kelvara-net.so kelvara-workbook.so kelvara-mqtt.so kelvara-charts.so; do
  found=$(cd "$root" && find usr -name "$m")
  [ "$(printf '%s\n' "$found" | grep -c .)" = 1 ] || fail "expected one $m in the package: $found"
  [[ $found == usr/lib/* ]] || fail "$m is not under /usr/lib: $found"
done
for program in kelvara kelvara-cli kelvara-drivesim; do
  needed=$(readelf -d "$root/usr/bin/$program" | grep NEEDED)
  for lib in libQt6Network libzip libpugixml libmosquitto libQCustomPlot libQt6PrintSupport; do
    [[ $needed != *"$lib"* ]] || fail "$program needs $lib: $needed"
  done
done
out=$(as_user "$root/usr/bin/kelvara-cli" backup SIM 1 V7111 "$scratch/package.xlsx" 2>&1) ||
  fail "kelvara-cli backup to a workbook: $out"
[ "$(head -c 2 "$scratch/package.xlsx")" = "PK" ] || fail "the backup wrote no workbook"
# env runs the program in its own process: $! is the program's.
env -u KELVARA_HOME -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/kelvara-cli" poll SIM 1 0xF008 --times 1000000 \
  >"$scratch/poll.out" 2>&1 &
poll=$!
for _ in $(seq 100); do [ -s "$scratch/poll.out" ] && break; sleep 0.1; done
[ -s "$scratch/poll.out" ] || fail "kelvara-cli poll printed nothing"
maps=$(cat "/proc/$poll/maps")
kill "$poll"
wait "$poll" 2>/dev/null || true
[[ $maps == *libQt6Core* ]] || fail "the maps of kelvara-cli poll were not read"
[[ $maps != *libQt6Gui* ]] || fail "kelvara-cli poll maps libQt6Gui"
cmake --install "$build" --prefix "$scratch/installed" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
}
report_pdf "$scratch/installed/bin/kelvara-cli" "$scratch/installed.pdf"
# The portable copy has no module beside it: a PDF is refused, and said so.
out=$(env -u KELVARA_HOME -u XDG_DATA_HOME HOME="$scratch/home2" "$portable/kelvara-cli" report SIM 1 --pdf "$scratch/p.pdf" --english 2>&1) &&
  fail "a PDF without the module: $out"
[[ $out == *"the drawing module"*"is missing"* ]] || fail "no word of the missing module: $out"

# Help without a display, and the manual.
for p in kelvara kelvara-cli kelvara-drivesim; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$p" --version) || fail "$p --version: $out"
  [[ $out == "$p "[0-9]* ]] || fail "$p --version says: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$p" --help) || fail "$p --help failed"
  [[ $out == *usage:* ]] || fail "$p --help has no usage: $out"
  [ -f "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
for f in README.md CONTRIBUTING.md docs/user/program.md docs/cli.md copyright changelog.gz; do
  [ -f "$root/usr/share/doc/kelvara/$f" ] || fail "the package has no /usr/share/doc/kelvara/$f"
done
if command -v man >/dev/null; then
  manual=$(MANWIDTH=120 man -l "$root/usr/share/man/man1/kelvara-cli.1.gz" 2>"$scratch/man.err") || fail "man: $(cat "$scratch/man.err")"
  [ ! -s "$scratch/man.err" ] || fail "the manual page has errors: $(cat "$scratch/man.err")"
  for c in ports devices params read poll write write32 raw get set backup restore diff record faults explain help; do
    grep -Eq "^ +\\$ kelvara-cli $c( |$)" <<<"$manual" || fail "man kelvara-cli shows no example of $c"
  done
fi
if command -v lintian >/dev/null; then
  lintian --allow-root --fail-on error "$deb" >"$scratch/lintian.out" 2>&1 || {
    cat "$scratch/lintian.out" >&2
    fail "lintian found errors in the package"
  }
  cat "$scratch/lintian.out"
fi

echo "installed package works"
