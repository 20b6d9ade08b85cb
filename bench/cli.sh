#!/usr/bin/env bash
# ringfetch-cli against the window over the same 20 sounds at 1 s, in one run: both within the
# sum over rows of max(interval, time in flight) + 3 s, and the PSS of each with its browser
# processes (and the in-process demo site, in both) when its last row has ended; then the
# nightly case: 100 sounds saved before plus 5 new, --skip-recorded, against 5 intervals + 5 s.
# Usage: bench/cli.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j"${JOBS:-2}" --target rf_cli_bench rf_batch_bench ringfetch-cli >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
cli=$build/src/cli/ringfetch-cli
echo "== window, 20 sounds at 1 s"
window=$("$build/bench/rf_batch_bench" 1 20 2>/dev/null | tee /dev/stderr)
echo "== ringfetch-cli, 20 sounds at 1 s"
line=$("$build/bench/rf_cli_bench" "$cli" batch 2>/dev/null | tee /dev/stderr)
wpss=$(sed -n 's/^pss_end_kib \([0-9]*\).*/\1/p' <<<"$window")
cpss=$(sed -n 's/.*pss_end_kib \([0-9]*\).*/\1/p' <<<"$line")
if [ -n "$wpss" ] && [ -n "$cpss" ]; then
  awk -v c="$cpss" -v w="$wpss" 'BEGIN { printf "pss_end cli/window %.2f (goal <= 0.80)\n", c / w }'
fi
echo "== ringfetch-cli, nightly: 100 saved + 5 new, --skip-recorded at 1 s"
"$build/bench/rf_cli_bench" "$cli" nightly 2>/dev/null
