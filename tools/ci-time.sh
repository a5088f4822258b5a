#!/usr/bin/env bash
# Times what CI runs (./setup.sh test) as a new user would: a fresh clone of
# this repository, with an empty or a warm compiler cache.
#   tools/ci-time.sh empty     a cache of its own, empty at the start
#   tools/ci-time.sh warm      the user's cache (~/.cache/ccache), the clone in
#                              the same folder as the run before (as a CI
#                              workspace or a user who clones again finds it)
#   tools/ci-time.sh elsewhere the user's cache, the clone in a new folder
# Prints the date, the load before the start, each step's start and the total.
# Run warm twice: the first run fills the cache.
set -euo pipefail
cache=${1:-warm}
repo=$(cd "$(dirname "$0")/.." && pwd)
case "$cache" in
  empty|elsewhere) work=$(mktemp -d "${TMPDIR:-/tmp}/portrika-ci-time.XXXXXX") ;;
  warm) work=${TMPDIR:-/tmp}/portrika-ci-time; rm -rf "$work"; mkdir -p "$work" ;;
  *) echo "use empty, warm or elsewhere" >&2; exit 2 ;;
esac
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/portrika"
[ "$cache" = empty ] && export CCACHE_DIR="$work/ccache"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), load before: $(cut -d' ' -f1-3 /proc/loadavg)," \
     "$(nproc) cores, cache: $cache, commit $(git -C "$repo" rev-parse --short HEAD)"
start=$(date +%s)
set +e
(cd "$work/portrika" && ./setup.sh test) 2>&1 | tee "$work/setup.log" | while IFS= read -r line; do
  case "$line" in
    "==== "*) printf '%5ds %s\n' $(( $(date +%s) - start )) "$line" ;;
  esac
done
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" -ne 0 ]; then
  echo "--- the end of what setup.sh printed:"
  tail -80 "$work/setup.log"
fi
total=$(( $(date +%s) - start ))
printf 'total: %dm%02ds, exit status %d, load after: %s\n' $((total / 60)) $((total % 60)) "$rc" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
exit "$rc"
