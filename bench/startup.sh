#!/usr/bin/env bash
# Start-up benchmark: the program against the demo site, time to the window's first paint and
# peak memory (RSS and PSS summed over the program and its QtWebEngineProcess children),
# then the click-to-rows time of a 1 MiB sound page. Usage: bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
cmake --build "$build" -j"${JOBS:-2}" --target rf_startup_bench ringfetch-demo-site >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tools/demo-site/ringfetch-demo-site" --port "$port" >/dev/null &
site=$!
trap 'kill "$site" 2>/dev/null || true' EXIT
until curl -fsS -o /dev/null "http://127.0.0.1:$port/ls/ver.txt"; do sleep 0.1; done

# Sum of a field (Rss or Pss, kB) over a process and all its descendants.
tree_kb() {
  local field=$1 root=$2 total=0 pids
  pids=$(ps -o pid= --ppid "$root" 2>/dev/null; echo "$root")
  for p in $pids $(for c in $(ps -o pid= --ppid "$root" 2>/dev/null); do ps -o pid= --ppid "$c" 2>/dev/null; done); do
    v=$(awk -v f="$field:" '$1==f {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

for run in $(seq 1 "$runs"); do
  out=$(mktemp)
  "$build/bench/rf_startup_bench" startup "http://127.0.0.1:$port" >"$out" 2>/dev/null &
  pid=$!
  peak_rss=0 peak_pss=0
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(tree_kb Rss "$pid"); pss=$(tree_kb Pss "$pid")
    [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
    [ "$pss" -gt "$peak_pss" ] && peak_pss=$pss
    sleep 0.1
  done
  wait "$pid" || true
  echo "run $run: $(grep shown_ms "$out")  peak_rss_mib $((peak_rss / 1024))  peak_pss_mib $((peak_pss / 1024))"
  rm -f "$out"
done

"$build/bench/rf_startup_bench" sound-page "http://127.0.0.1:$port" 2>/dev/null
