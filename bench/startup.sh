#!/usr/bin/env bash
# Start-up benchmark: the program against the demo site. Per run: time from process start to
# the window's first paint, and the proportional memory (PSS) of the program and its
# QtWebEngineProcess children at start (statistics and player pages loaded) and after a first
# batch of three sounds; then the click-to-rows time of a 1 MiB sound page. Medians at the end.
# Usage: bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cmake --build "$build" -j"${JOBS:-2}" --target rf_startup_bench ringfetch-demo-site >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tools/demo-site/ringfetch-demo-site" --port "$port" >/dev/null &
site=$!
results=$(mktemp)
trap 'kill "$site" 2>/dev/null || true; rm -f "$results"' EXIT
until curl -fsS -o /dev/null "http://127.0.0.1:$port/ls/ver.txt"; do sleep 0.1; done

median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "-"}'; }

for run in $(seq 1 "$runs"); do
  out=$("$build/bench/rf_startup_bench" startup "http://127.0.0.1:$port" 2>/dev/null || true)
  line="run $run:"
  for key in shown_ms pss_start_mib pss_after_batch_mib; do
    value=$(awk -v k="$key" '$1==k {print $2}' <<<"$out")
    line="$line  $key ${value:--}"
    [ -n "$value" ] && echo "$key $value" >>"$results"
  done
  echo "$line"
done
for key in shown_ms pss_start_mib pss_after_batch_mib; do
  echo "median_$key $(awk -v k="$key" '$1==k {print $2}' "$results" | median)"
done

"$build/bench/rf_startup_bench" sound-page "http://127.0.0.1:$port" 2>/dev/null
