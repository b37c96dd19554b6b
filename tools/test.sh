#!/usr/bin/env bash
# Builds everything and runs every test: a plain build with warnings as errors,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# short run of each fuzz target.
set -euo pipefail
# Set ORVANE_FUZZ_SECONDS to change how long each fuzz target runs (0 skips them).
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)

echo "== build and test (warnings are errors)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WERROR=ON -DORVANE_BENCH=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure | tee build/release-ctest.log

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_WERROR=ON -DORVANE_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize -j "$jobs" --output-on-failure | tee build/sanitize-ctest.log

seconds=${ORVANE_FUZZ_SECONDS:-60}
fuzz_runs=0
if [ "$seconds" -gt 0 ]; then
echo "== fuzz targets (short runs)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_WERROR=ON -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF
cmake --build build/fuzz -j "$jobs"
for target in build/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus-$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
  # The PGN readers also start from the bundled PGN fixtures.
  case "$name" in fuzz_scanner | fuzz_import | fuzz_threads) seeds+=(tests/data/import) ;; esac
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" > "$corpus.log" 2>&1 \
    || { tail -n 60 "$corpus.log"; echo "$name found a fault"; exit 1; }
  grep -E "^(Done|stat::number_of_executed_units|stat::new_units_added)" "$corpus.log" || true
  fuzz_runs=$((fuzz_runs + 1))
done
fi

# One closing line for the whole run: the tests of both builds, plus the fuzz runs.
passed=0
failed=0
for log in build/release-ctest.log build/sanitize-ctest.log; do
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -n 1)
  total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
echo "fuzz targets run: $fuzz_runs"
echo "tests: $passed passed, $failed failed"
