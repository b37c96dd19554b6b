#!/usr/bin/env bash
# Times two builds of orvane32 against each other on one core, runs of the
# two taking turns, so that the drift of a shared machine (10-25% between
# minutes) falls on both alike. Prints the minimum and the median of user +
# system seconds for a whole import and a whole export by each, and the
# median of B's time over A's within a run.
#
#   bash bench/alternate.sh A/orvane32 B/orvane32 [file.pgn] [runs]
#
# Default file: ../shared/corpus/bench/bench-1.pgn; default runs: 9. Both
# import the file into a new database of their own (-q -j 1) and export one
# database made once by A (-q -j 1); outputs are compared once, so that a
# speed-up that changes a byte is not taken for one.
set -euo pipefail
export LC_ALL=C
[ $# -ge 2 ] || { echo "usage: bash bench/alternate.sh A/orvane32 B/orvane32 [file.pgn] [runs]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
a=$(readlink -f "$1")
b=$(readlink -f "$2")
pgn=$(readlink -f "${3:-$root/../shared/corpus/bench/bench-1.pgn}")
runs=${4:-9}
[ -x "$a" ] && [ -x "$b" ] && [ -f "$pgn" ] || { echo "alternate: missing binary or text" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "alternate: runs must be a positive number" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
pin=()
command -v taskset > /dev/null && pin=(taskset -c 0)

"$a" -i -q -j 1 "$pgn" ref > /dev/null
for side in a b; do
  bin=${!side}
  "$bin" -i -q -j 1 "$pgn" "check-$side" > /dev/null
  "$bin" -e -q -j 1 "check-$side.pgn" ref > /dev/null
done
for file in check-X.cbf check-X.cbi check-X.pgn; do
  cmp -s "${file/X/a}" "${file/X/b}" || echo "alternate: warning: ${file/X/a} and ${file/X/b} differ" >&2
done

# seconds COMMAND...: user + system seconds of one run.
seconds() {
  local TIMEFORMAT='%3U %3S' times
  times=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f\n", $1 + $2 }' <<< "$times"
}

declare -A taken
for ((run = 1; run <= runs; run++)); do
  for side in a b; do
    bin=${!side}
    rm -f "db-$side.cbf" "db-$side.cbi"
    taken[import-$side]+="$(seconds "${pin[@]}" "$bin" -i -q -j 1 "$pgn" "db-$side") "
    taken[export-$side]+="$(seconds "${pin[@]}" "$bin" -e -q -j 1 "out-$side.pgn" ref) "
    rm -f "out-$side.pgn"
  done
done

# times_of KEY: the seconds taken for KEY, one a line, in the order of the runs.
times_of() { tr ' ' '\n' <<< "${taken[$1]}" | grep .; }

echo "alternate: $runs runs each, one core, user + system seconds"
for task in import export; do
  for side in a b; do
    times_of "$task-$side" | sort -n |
      awk -v label="$task ${!side}" '{ v[NR] = $1 } END { printf "  %-60s min %.3f  median %.3f\n", label, v[1], v[int((NR + 1) / 2)] }'
  done
  # B's time over A's within each run, where the two ran a second apart: the
  # drift between runs cancels, and a difference of 1% shows in 30 runs.
  paste <(times_of "$task-b") <(times_of "$task-a") |
    awk '$2 > 0 { print $1 / $2 }' | sort -g |
    awk -v task="$task" '{ v[NR] = $1 } END { if (NR) printf "  %s B/A within a run: median %.4f (%d runs)\n", task, v[int((NR + 1) / 2)], NR }'
done
