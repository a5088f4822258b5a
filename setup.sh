#!/usr/bin/env bash
# Sets up a Debian 12 machine for Portrika and builds it in Release.
#   ./setup.sh          install missing packages, configure, build
#   ./setup.sh run      ... and start the program
#   ./setup.sh test     ... and run all tests
# Run again on a set-up machine it only builds what changed.
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-build}
build_dir=${PORTRIKA_BUILD_DIR:-build}

wanted=$(grep -v -E '^\s*(#|$)' packages.txt)
missing=()
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --parallel "$(nproc)"

case "$mode" in
  run)
    exec "$build_dir/portrika" ;;
  test)
    cd "$build_dir"
    exec ctest --output-on-failure --parallel "$(nproc)" ;;
  build) ;;
  *) echo "unknown mode: $mode (use run, test or nothing)" >&2; exit 2 ;;
esac
