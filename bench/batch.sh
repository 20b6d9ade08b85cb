#!/usr/bin/env bash
# Batch benchmark: 20 sounds of one demo-site category through the real window, at a 1 s and
# a 3 s interval: every row is downloaded at both, within the sum over rows of
# max(interval, the row's time in flight) + 3 s, and the PSS of the program and its browser
# processes when the list has ended.
# Then 100 sounds at 1 s where every tenth answers 503 with Retry-After: 1 once: all 100 saved
# within the same bound (each row's interval as it stood when the row started: a 503 lengthens
# it for the rest of the run) plus the waits the server asked; the PSS of the program and its browser
# processes at the start and the end of the run. Then the same 100 rows started again: each
# settles as a duplicate from the download record, with no sound page or audio request, within
# 5 s.
# Last, 100 sounds at 1 s where the middle one always answers 429 with Retry-After: 86400: that
# row fails at once, the other 99 are saved, and the run keeps within the sum over rows of
# max(the user's interval, time in flight) + 3 s, as if the refused wait had not been asked.
# Usage: bench/batch.sh [build-dir] [rows]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-20}
cmake --build "$build" -j"${JOBS:-2}" --target rf_batch_bench >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
for interval in 1 3; do
  echo "== interval ${interval} s"
  "$build/bench/rf_batch_bench" "$interval" "$rows" 2>/dev/null
done
echo "== interval 1 s, 100 sounds, every tenth busy once; then the same list again"
"$build/bench/rf_batch_bench" 1 100 busy 2>/dev/null
echo "== interval 1 s, 100 sounds, the middle one asks for a day's wait"
"$build/bench/rf_batch_bench" 1 100 askaday 2>/dev/null
