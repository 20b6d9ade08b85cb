#!/usr/bin/env bash
# Takes the README's picture: starts the demo site and the program under a private X server
# (Xvfb) at the window's first size, loads a category, runs a short batch and writes
# docs/screenshot.png. Needs a build in build/ (it builds the two programs it runs), Xvfb,
# xdotool and ImageMagick.
#   bash scripts/screenshot.sh [--display :N] [--port N] [--out FILE]
set -euo pipefail
cd "$(dirname "$0")/.."

display=:99
port=18080
out=docs/screenshot.png
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--display :N] [--port N] [--out FILE]" >&2; exit 2 ;;
  esac
done
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (Debian: xvfb, xdotool, imagemagick)" >&2; exit 1; }
done

cmake --build build -j"${JOBS:-2}" --target ringfetch ringfetch-demo-site >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
build/tools/demo-site/ringfetch-demo-site --port "$port" >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 100); do
  if xdpyinfo >/dev/null 2>&1 || xdotool getmouselocation >/dev/null 2>&1; then break; fi
  sleep 0.1
done
for _ in $(seq 1 100); do
  if curl -fsS -o /dev/null "http://127.0.0.1:$port/ls/ver.txt"; then break; fi
  sleep 0.1
done

# A home of its own: the save folder, Data.ini and the window's place start fresh.
HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  QT_QPA_PLATFORM=xcb LANG=zh_CN.UTF-8 \
  build/src/main/ringfetch --site "http://127.0.0.1:$port" >/dev/null 2>&1 &
pids+=($!)

# The main window: the visible ringfetch window of the form's width (Qt makes short-lived
# helper windows too).
main_window() {
  for id in $(xdotool search --onlyvisible --name 'ringfetch .*1\.0' 2>/dev/null); do
    if [ "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')" -ge 800 ] 2>/dev/null; then
      echo "$id"
      return
    fi
  done
}
sleep 5  # the window, its channel list and the browser views
window=
for _ in $(seq 1 300); do
  window=$(main_window)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

# Positions in the window, from the form's places: the first channel, the second category,
# the interval box and the start button.
read -r wx wy ww wh < <(xdotool getwindowgeometry --shell "$window" |
  awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
[ -n "$wh" ] || { echo "the window's place is unknown" >&2; exit 1; }
at() { xdotool mousemove --sync $((wx + $1)) $((wy + $2)); }
# The download area keeps to the bottom of a window taller than the form (no frame here).
low=$((wh - 448))
at 40 80 && xdotool click --repeat 2 --delay 80 1
sleep 3
at 150 98 && xdotool click --repeat 2 --delay 80 1
sleep 4
at 282 $((362 + low)) && xdotool click --repeat 3 --delay 60 1 && xdotool type --delay 50 "1"
at 59 $((361 + low)) && xdotool click 1
sleep 9
at 600 250  # the pointer off the buttons, over the sound list

import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$work/shot.png"
# A palette of 256 colours keeps the picture small without visible loss on a flat window.
convert "$work/shot.png" -colors 256 -strip "PNG8:$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
