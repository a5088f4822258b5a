#!/usr/bin/env bash
# Times what CI runs (./setup.sh test) as a new user would: a fresh clone of
# this repository in a temporary folder, with an empty or a warm compiler cache.
#   tools/ci-time.sh empty   a cache of its own, empty at the start
#   tools/ci-time.sh warm    the user's cache (~/.cache/ccache), as a second run finds it
# Prints the date, the load before the start, each step's start and the total.
set -euo pipefail
cache=${1:-warm}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/portrika-ci-time.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/portrika"
# Paths below the clone count as relative, so that a warm cache serves a
# clone in another folder as it serves a second run in the same one.
export CCACHE_BASEDIR="$work"
case "$cache" in
  empty) export CCACHE_DIR="$work/ccache" ;;
  warm) ;;
  *) echo "use empty or warm" >&2; exit 2 ;;
esac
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
