#!/usr/bin/env bash
# Start-up benchmark: the program against the demo site, on an X11 display as a user runs it
# (an Xvfb of its own when there is no DISPLAY). Per run: time from process start to the
# window's first paint; the proportional memory (PSS) of the program and every browser process
# it started, at start (statistics and player pages loaded), a second after a first batch of
# three sounds and a minute after that batch; and, in the same run, the PSS of a bare reference:
# a Qt window with one QWebEngineView showing a one-line page. Medians and ratios to the
# reference at the end, then the click-to-rows time of a 1 MiB sound page (CLICKS clicks, 25
# unless set; the first ones warm caches, so the median is the figure).
# Chromium switches to compare go in QTWEBENGINE_CHROMIUM_FLAGS (they reach both programs).
# Usage: bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
cmake --build "$build" -j"${JOBS:-2}" --target rf_startup_bench rf_reference_view ringfetch-demo-site >/dev/null
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

xvfb=
if [ -z "${DISPLAY:-}" ]; then
  number=90
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  until [ -e "/tmp/.X11-unix/X$number" ]; do sleep 0.1; done
  export DISPLAY=":$number"
fi
export QT_QPA_PLATFORM=xcb

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tools/demo-site/ringfetch-demo-site" --port "$port" >/dev/null &
site=$!
results=$(mktemp)
trap 'kill "$site" 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -f "$results"' EXIT
until curl -fsS -o /dev/null "http://127.0.0.1:$port/ls/ver.txt"; do sleep 0.1; done

median() { sort -n | awk '{v[NR]=$1} END {if (NR) print v[int((NR+1)/2)]; else print "-"}'; }
keys="pss_reference_mib shown_ms pss_start_mib pss_after_batch_mib pss_minute_after_mib"
echo "display $DISPLAY  chromium flags: ${QTWEBENGINE_CHROMIUM_FLAGS:-none}"
for run in $(seq 1 "$runs"); do
  out=$("$build/bench/rf_reference_view" 2>/dev/null || true)
  out+=$'\n'$("$build/bench/rf_startup_bench" startup "http://127.0.0.1:$port" 2>/dev/null || true)
  line="run $run:"
  for key in $keys; do
    value=$(awk -v k="$key" '$1==k {print $2}' <<<"$out")
    procs=$(awk -v k="$key" '$1==k && NF>3 {print "/" $3 "p/dirty " $4}' <<<"$out")
    line="$line  $key ${value:--}$procs"
    [ -n "$value" ] && echo "$key $value" >>"$results"
  done
  echo "$line"
done
reference=$(awk '$1=="pss_reference_mib" {print $2}' "$results" | median)
for key in $keys; do
  value=$(awk -v k="$key" '$1==k {print $2}' "$results" | median)
  ratio=
  if [[ $key == pss_* && $key != pss_reference_mib && $value != - && $reference != - ]]; then
    ratio=$(awk -v a="$value" -v b="$reference" 'BEGIN {printf "  (%.2fx the reference)", a / b}')
  fi
  echo "median_$key $value$ratio"
done

"$build/bench/rf_startup_bench" sound-page "http://127.0.0.1:$port" "${CLICKS:-25}" 2>/dev/null
