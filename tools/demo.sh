#!/usr/bin/env bash
# Builds orvane32, imports the bundled example games into a new ChessBase
# database under build/demo/ and exports that database back to PGN.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh

echo "== build"
cmake -S . -B build/demo-build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=OFF >/dev/null
cmake --build build/demo-build --target orvane32 -j "$(nproc)"
orvane32=build/demo-build/orvane32

demo=build/demo
mkdir -p "$demo"
# Import appends to an existing database: start from a new one each time.
rm -f "$demo/example.cbf" "$demo/example.cbi" "$demo/example.pgn"

echo "== import tests/data/example.pgn into $demo/example"
# -l keeps the long comments of the example whole.
"$orvane32" -i -l tests/data/example.pgn "$demo/example"
echo

echo "== export $demo/example back to PGN"
"$orvane32" -e "$demo/example.pgn" "$demo/example"
echo

echo "== files"
echo "  text imported:  tests/data/example.pgn"
echo "  database:       $demo/example.cbf (games), $demo/example.cbi (index)"
echo "  text exported:  $demo/example.pgn"
ls -l "$demo/example.cbf" "$demo/example.cbi" "$demo/example.pgn"
