#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root) and builds Kelvara into
# build/: the targets given as arguments, or everything (tests, benches and
# fuzzers too) without any. Safe to run again: it only installs what is
# missing and rebuilds what changed. KELVARA_WERROR=ON (as ./test.sh sets
# it) makes every compiler warning an error in build/; OFF turns that off
# again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build ccache pkg-config sqlite3 clang-format clang-tidy
  qt6-base-dev libfontconfig-dev qt6-serialport-dev libqt6sql6-sqlite libsqlite3-dev qt6-translations-l10n libzip-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev tzdata
  fonts-wqy-microhei fonts-dejavu-core
  mbpoll socat python3 python3-openpyxl python3-pymodbus python3-serial python3-serial-asyncio
  poppler-utils
  xvfb xauth libxcb1-dev
  dpkg-dev lintian man-db
  libqcustomplot-dev libqcustomplot2.1-qt6
  libmosquitto-dev mosquitto mosquitto-clients
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing; run as root (or install them with sudo apt-get install ${missing[*]})." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

werror=()
[ -n "${KELVARA_WERROR:-}" ] && werror=(-DKELVARA_WERROR="$KELVARA_WERROR")
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}"
elif [ ${#werror[@]} -gt 0 ]; then
  cmake -S . -B build "${werror[@]}" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
