#!/usr/bin/env bash
# Soak benchmark: a long batch through the whole program (500 sounds at a 1 s interval by
# default) against a demo site in a process of its own, on an X11 display (an Xvfb of its own
# when there is no DISPLAY). Prints the PSS of the program and its browser processes every 50
# rows, each row's time in flight, and at the end the growth from row 50 to the last row and
# the median time in flight of the last 50 rows against the first 50.
# Usage: bench/soak.sh [build-dir] [rows] [interval]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-500}
interval=${3:-1}
cmake --build "$build" -j"${JOBS:-2}" --target rf_soak_bench ringfetch-demo-site >/dev/null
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
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tools/demo-site/ringfetch-demo-site" --port "$port" --long-category "$rows" >/dev/null &
site=$!
trap 'kill "$site" 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
until curl -fsS -o /dev/null "http://127.0.0.1:$port/ls/ver.txt"; do sleep 0.1; done

"$build/bench/rf_soak_bench" "http://127.0.0.1:$port" "$rows" "$interval" 2>/dev/null
