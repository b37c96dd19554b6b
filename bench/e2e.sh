#!/usr/bin/env bash
# Times a whole import and a whole export of the large real PGN file with
# hyperfine (from Debian), on a Release build. Usage: bash bench/e2e.sh [pgn-file]
set -euo pipefail
cd "$(dirname "$0")/.."
pgn=${1:-../shared/corpus/bench/bench-1.pgn}
[ -f "$pgn" ] || { echo "no PGN file at $pgn"; exit 1; }
command -v hyperfine >/dev/null || { apt-get update -q && apt-get install -y -q hyperfine; }
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)"
bin=build/bench/orvane32
work=build/bench/e2e
mkdir -p "$work"
games=$(grep -c '^\[Event ' "$pgn" || true)
echo "$pgn: $games games"
# Import always appends, so each timed run starts from a new database.
hyperfine --warmup 1 --runs 5 --prepare "rm -f $work/db.cbf $work/db.cbi" \
  "$bin -i -q -I $pgn $work/db"
hyperfine --warmup 1 --runs 5 "$bin -e -q $work/out.pgn $work/db"
hyperfine --warmup 1 --runs 5 "$bin -i -q -I -t $pgn $work/scratch"
