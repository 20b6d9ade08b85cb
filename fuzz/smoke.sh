#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a few seconds, starting from its seed corpus
# (every seed, regression inputs included, runs first). Reports in ctest's words, one line
# per target and a closing count, so the test script counts the targets with its tests.
# Exits non-zero when a target crashed, hung or broke a property.
# Usage: fuzz/smoke.sh [build directory, default build-fuzz] [seconds per target, default 8]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-8}

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >/dev/null || exit 1
cmake --build "$build" -j"${JOBS:-2}" >/dev/null || { cmake --build "$build" -j1; exit 1; }

mapfile -t targets < "$build/fuzz_targets.txt"
total=${#targets[@]}
failed=0
n=0
for target in "${targets[@]}"; do
  n=$((n + 1))
  work="$build/smoke/$target"
  rm -rf "$work"
  mkdir -p "$work/found"
  # New inputs go to the scratch folder first named, never into the tree's corpus.
  start=${EPOCHREALTIME/./}
  # A fixed seed makes the run the same prefix of one mutation sequence each time, so a CI
  # result can be reproduced; longer runs with other seeds are for fuzzing by hand.
  "$build/$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" \
      "$work/found" "fuzz/corpus/$target" >"$work/log" 2>&1
  rc=$?
  micros=$(( ${EPOCHREALTIME/./} - start ))
  took=$(printf '%d.%02d' $((micros / 1000000)) $((micros % 1000000 / 10000)))
  if [ "$rc" -eq 0 ]; then
    printf '%3d/%d Test #%d: %s %s   Passed  %6s sec\n' "$n" "$total" "$n" "$target" \
        "$(printf '%*s' $((40 - ${#target})) '' | tr ' ' .)" "$took"
  else
    failed=$((failed + 1))
    printf '%3d/%d Test #%d: %s %s***Failed  %6s sec\n' "$n" "$total" "$n" "$target" \
        "$(printf '%*s' $((40 - ${#target})) '' | tr ' ' .)" "$took"
    grep -E 'property failed|ERROR: |SUMMARY|Test unit written' "$work/log" | sed 's/^/    /'
  fi
done
echo
echo "$(( (total - failed) * 100 / (total > 0 ? total : 1) ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
