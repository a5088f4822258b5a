#!/usr/bin/env bash
# Replays each fuzz target's seeds, then fuzzes it for a few seconds.
#   tests/fuzz/run.sh <build folder> [seconds per target]
# A crash, a sanitizer report or a failed check stops with the input that
# caused it in <build folder>/fuzz/<target>/.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
seconds=${2:-10}
src_dir=$(cd "$(dirname "$0")" && pwd)
out="$build_dir/fuzz"
mkdir -p "$out"
# Our own temporary folder, in memory where possible: the targets save files
# through the program's safe writer, and syncing each to disk would slow the
# run to a crawl.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$out
export TMPDIR
TMPDIR=$(mktemp -d "$shm/portrika-fuzz.XXXXXX")
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src_dir/../lsan.supp:print_suppressions=0}

# One target: seeds, replay, fuzz. Its report goes to its own folder, so
# that two targets can run at once (one per core).
fuzz_one() {
  local target=$1 name dir
  name=$(basename "$target")
  dir="$out/$name"
  rm -rf "$dir"
  mkdir -p "$dir/seeds" "$dir/corpus"
  PORTRIKA_FUZZ_WRITE_SEEDS="$dir/seeds" "$target" >"$dir/seeds.log" 2>&1 ||
    { echo "$name: writing the seeds failed"; tail -40 "$dir/seeds.log"; return 1; }
  echo "-- $name: $(ls "$dir/seeds" | wc -l) seeds, ${seconds} s"
  # Replay, then fuzz; new inputs go to corpus/, findings to the folder.
  (cd "$dir" && "$target" -runs=0 seeds >replay.log 2>&1) ||
    { echo "$name: a seed fails"; tail -60 "$dir/replay.log"; return 1; }
  (cd "$dir" && "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
      -timeout=30 -print_final_stats=1 corpus seeds >fuzz.log 2>&1) ||
    { echo "$name: finding, input kept in $dir"; tail -60 "$dir/fuzz.log"; return 1; }
  grep -E '^stat::number_of_executed_units' "$dir/fuzz.log" | sed 's/^stat::/   /'
}

jobs=${PORTRIKA_FUZZ_JOBS:-$(nproc)}
failed=0
running=0
for target in "$build_dir"/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  (rc=0
   fuzz_one "$target" >"$out/$(basename "$target").report" 2>&1 || rc=$?
   cat "$out/$(basename "$target").report"
   exit $rc) &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
  echo "Fuzzing found a problem (see above)." >&2
  exit 1
fi
