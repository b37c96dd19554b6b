#!/usr/bin/env bash
# The side-by-side table of bench/README.md: this project on one core and on
# every core, Scid on one core, pgn-extract, and the floor that reading the
# file costs (cat), on one PGN file, whole processes timed with hyperfine,
# peak memory from /usr/bin/time -v.
#
#   bash bench/peers.sh [pgn-file]      (default: ../shared/corpus/bench/bench-1.pgn)
#
# Peers that are not installed are left out of the table (Debian: apt-get
# install scid pgn-extract hyperfine time). Prints the table in Markdown with
# the date and the commit; nothing is written outside build/peers.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
pgn=$(realpath "${1:-../shared/corpus/bench/bench-1.pgn}")
[ -f "$pgn" ] || { echo "no PGN file at $pgn" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }
runs=${PEERS_RUNS:-5}

cmake -S . -B build/peers -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF >/dev/null
cmake --build build/peers -j "$(nproc)" >/dev/null
bin=$(realpath build/peers/orvane32)
work=$(realpath build/peers)/work
rm -rf "$work"
mkdir -p "$work"
games=$(grep -c '^\[Event ' "$pgn" || true)
cpus=$(nproc)
scid=$(command -v tkscid || ls /usr/games/tkscid 2>/dev/null || true)
scid_dir=$(dirname "${scid:-/usr/games/tkscid}")
pgn_extract=$(command -v pgn-extract || ls /usr/games/pgn-extract 2>/dev/null || true)

# A database for the exports, and one for Scid's export.
"$bin" -q -i "$pgn" "$work/base" >/dev/null
cat > "$work/create.tcl" <<'EOF'
sc_base create [lindex $argv 0]
exit 0
EOF
if [ -n "$scid" ]; then
  (cd "$work" && "$scid" create.tcl scidbase >/dev/null)
  (cd "$work" && "$scid" "$scid_dir/sc_import" scidbase "$pgn" >/dev/null 2>&1)
fi

rows=()
# One measured command: its label, what it does, a preparation to run before
# each run (or ""), and the command.
measure() {
  local label=$1 what=$2 prepare=$3 command=$4
  local json=$work/run.json
  local args=(--warmup 1 --runs "$runs" --export-json "$json" -N)
  if [ -n "$prepare" ]; then args+=(--prepare "$prepare"); fi
  hyperfine "${args[@]}" "$command" >/dev/null 2>&1 || { echo "failed: $command" >&2; return; }
  local mean
  mean=$(python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' "$json")
  [ -n "$prepare" ] && sh -c "$prepare"
  local rss
  /usr/bin/time -v -o "$work/time.txt" sh -c "exec $command" >/dev/null 2>&1 || true
  rss=$(awk '/Maximum resident/ {print $6}' "$work/time.txt")
  rows+=("$label|$what|$mean|$(( (rss + 512) / 1024 ))")
  echo "  $label, $what: $mean s" >&2
}

one="taskset -c 0"
# The import makes its database safe on disk before it ends; the disk's
# writing back of the run before, or of the database made above, would
# otherwise fall into the next timed run. Each run starts after a sync.
# (hyperfine runs the commands and their preparations without a shell;
# those that need one start it.)
sync
fresh="sh -c 'rm -f $work/db.cbf $work/db.cbi && sync'"
measure "orvane32, one core" import "$fresh" "$one $bin -q -i $pgn $work/db"
measure "orvane32, $cpus cores" import "$fresh" "$bin -q -i $pgn $work/db"
if [ -n "$scid" ]; then
  measure "Scid 4 one core (sc_import)" import \
    "sh -c 'rm -f $work/s.si4 $work/s.sn4 $work/s.sg4 && sync && cd $work && $scid create.tcl s >/dev/null'" \
    "$one $scid $scid_dir/sc_import $work/s $pgn"
fi
if [ -n "$pgn_extract" ]; then
  measure "pgn-extract (checks moves, writes PGN)" import "" "$one $pgn_extract -s -o /dev/null $pgn"
fi
measure "orvane32, one core" export "" "$one $bin -q -e $work/out.pgn $work/base"
measure "orvane32, $cpus cores" export "" "$bin -q -e $work/out.pgn $work/base"
if [ -n "$scid" ]; then
  measure "Scid 4 one core (scidpgn)" export "" "$one sh -c '$scid $scid_dir/scidpgn $work/scidbase > $work/scid.pgn'"
fi
measure "cat (the floor)" read "" "$one sh -c 'cat $pgn > /dev/null'"

scid_time() {  # Scid's mean for `what`, or nothing
  for row in "${rows[@]}"; do
    IFS='|' read -r label what mean _ <<<"$row"
    [[ $label == Scid* && $what == "$1" ]] && echo "$mean"
  done
  return 0
}

echo
echo "$(date -u +%Y-%m-%d), commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' (changed)'), $(basename "$pgn") ($games games), $cpus CPUs, mean of $runs runs"
echo
echo "| program | task | seconds | games/s | vs Scid one core | peak memory (MB) |"
echo "|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
  IFS='|' read -r label what mean rss <<<"$row"
  base=$(scid_time "$what")
  ratio="-"
  [ -n "$base" ] && ratio=$(awk -v b="$base" -v m="$mean" 'BEGIN { printf "%.2fx", b / m }')
  rate=$(awk -v g="$games" -v m="$mean" 'BEGIN { printf "%d", g / m }')
  echo "| $label | $what | $mean | $rate | $ratio | $rss |"
done
