#!/usr/bin/env bash
# Builds ringfetch and runs every test, then the sanitizer runs. Expects the packages of
# debian-packages.txt (scripts/install-deps.sh, or .ci/run, installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
# A compiler cache, where there is one, rebuilds only what changed since the last run on this
# machine, whichever folder the tree was cloned into.
if command -v ccache > /dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
# The GoogleTest programs run their tests in a shuffled order, twice, so that no test leans on
# what another left behind; a failure prints the seed that --gtest_random_seed takes to repeat it.
GTEST_SHUFFLE=1 GTEST_REPEAT=2 ctest --test-dir build --output-on-failure -j"$jobs" | tee -a "$log"

# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer, over the tests
# labelled for them.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for san in asan:address,undefined tsan:thread; do
  label=${san%%:*}
  flags=${san#*:}
  cmake -S . -B "build-$label" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRINGFETCH_BENCH=OFF \
        -DRINGFETCH_SANITIZE="$flags"
  cmake --build "build-$label" -j"$jobs" --target "rf_${label}_tests"
  ctest --test-dir "build-$label" --output-on-failure -j"$jobs" -L "^${label}\$" | tee -a "$log"
done

# The fuzz targets (clang, ASan+UBSan), a few seconds each from their seed corpora; each
# target counts as one test below, and a crash fails the script.
JOBS="$jobs" bash fuzz/smoke.sh build-fuzz 8 | tee -a "$log"

# One line for all runs.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $4 }
     END { printf "all runs: %d passed, %d failed\n", total - failed, failed }' "$log"
