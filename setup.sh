#!/usr/bin/env bash
# Sets up a Debian 12 machine for Portrika and builds it in Release.
#   ./setup.sh          install missing packages, configure, build
#   ./setup.sh run      ... and start the program
#   ./setup.sh test     what CI runs: format check, build with warnings as
#                       errors, all tests, then a clang build with address and
#                       undefined-behaviour sanitizers running all tests again
#                       and each fuzz target briefly. Stops at the first failure.
# Run again on a set-up machine it only builds what changed.
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-build}
build_dir=${PORTRIKA_BUILD_DIR:-build}
asan_dir=${build_dir}-asan
jobs=$(nproc)

case "$mode" in
  build|run|test) ;;
  *) echo "unknown mode: $mode (use run, test or nothing)" >&2; exit 2 ;;
esac

step() { printf '\n==== %s ====\n' "$*"; }

step "Packages"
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
else
  echo "All installed."
fi

if [ "$mode" = test ]; then
  step "Format check (clang-format)"
  find src tests bench tools -name '*.cpp' -o -name '*.h' | sort |
    xargs clang-format --dry-run --Werror
  echo "Formatted."
fi

step "Release build"
werror=()
# CI's build: warnings are errors, and the benchmarks (built in a developer's
# build) are left out.
[ "$mode" = test ] && werror=(-DPORTRIKA_WERROR=ON -DPORTRIKA_BUILD_BENCH=OFF)
if [ ! -f "$build_dir/build.ninja" ] || [ ${#werror[@]} -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${werror[@]}"
fi
cmake --build "$build_dir" --parallel "$jobs"

case "$mode" in
  run)
    exec "$build_dir/src/portrika" ;;
  build)
    exit 0 ;;
esac

# Tests must not leave their temporary directories behind. Each is named
# portrika-test-<process id>-<random>; one whose test program has ended is a
# leftover (test programs still running elsewhere on the machine are not).
tmp=${TMPDIR:-/tmp}
leftovers() {
  local d pid
  for d in "$tmp"/portrika-test-[0-9]*-*; do
    [ -d "$d" ] || continue
    pid=${d##*/portrika-test-}
    pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null || echo "$d"
  done | sort
}
before=$(leftovers)
check_leftovers() {
  local new
  new=$(comm -13 <(echo "$before") <(leftovers))
  if [ -n "$new" ]; then
    echo "Tests left these behind:" >&2
    echo "$new" >&2
    exit 1
  fi
}

step "Tests"
(cd "$build_dir" && ctest --output-on-failure --parallel "$jobs")
check_leftovers

step "Sanitizer build (clang, address + undefined behaviour, fuzz targets)"
cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPORTRIKA_FUZZ=ON -DPORTRIKA_WERROR=ON -DPORTRIKA_BUILD_BENCH=OFF
cmake --build "$asan_dir" --parallel "$jobs"

step "Tests with sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
# The server and process tests (CUPS, the batch command, the PostgreSQL rows)
# ran in the Release build; here the program's own code is checked.
(cd "$asan_dir" && PORTRIKA_SERVER_TESTS=elsewhere ctest --output-on-failure --parallel "$jobs" -LE server)
check_leftovers

step "Fuzzing (seeds, then a few seconds per target)"
tests/fuzz/run.sh "$asan_dir" "${PORTRIKA_FUZZ_SECONDS:-5}"

step "All passed"
