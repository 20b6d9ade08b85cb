#!/usr/bin/env bash
# The batch's wall time at 1 s with iPhone ringtones made beside each file, against without:
# ringfetch-cli over a category of demo sounds of 30 to 60 s, the two interleaved, each run in
# a configuration and save folder of its own. Conversions run beside the queue, so the time
# with them should stay within the bound of the queue alone: Σ max(interval, time in flight)
# is about the count × 1 s, plus the last sound's ringtone.
# Usage: bash bench/ringtone_batch.sh [build folder] [sounds] [rounds]
set -euo pipefail
build=${1:-build}
sounds=${2:-10}
rounds=${3:-3}
cli="$build/src/cli/ringfetch-cli"
site="$build/tools/demo-site/ringfetch-demo-site"
work=$(mktemp -d)
trap 'kill "$site_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$site" --port 0 --ringtones "$sounds" > "$work/site.log" 2>&1 &
site_pid=$!
for _ in $(seq 100); do
  base=$(sed -n 's/^listening on //p' "$work/site.log")
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "the demo site did not start" >&2; exit 1; }

run() {  # run NAME [options...]: prints the wall seconds
  local name=$1; shift
  local dir="$work/$name"
  rm -rf "$dir"; mkdir -p "$dir"
  local start end
  start=$(date +%s.%N)
  QT_QPA_PLATFORM=offscreen "$cli" -q --config-dir "$dir/config" --site "$base" -i 1 -o "$dir/out" "$@" \
    "$base/channel/9500" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

echo "sounds=$sounds rounds=$rounds"
off=(); on=()
for r in $(seq "$rounds"); do
  off+=("$(run off)")
  on+=("$(run on --m4r)")
  made=$(ls "$work/on/out" | grep -c '\.m4r$' || true)
  echo "round $r: off ${off[-1]} s, on ${on[-1]} s, ringtones made $made/$sounds"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
m_off=$(median "${off[@]}"); m_on=$(median "${on[@]}")
echo "median off=${m_off} s on=${m_on} s ratio=$(echo "scale=3; $m_on / $m_off" | bc)"
