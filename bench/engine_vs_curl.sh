#!/usr/bin/env bash
# Engine against curl and aria2c on loopback: nginx (sendfile) serves from /dev/shm, every
# client writes into /dev/shm. Usage: engine_vs_curl.sh [path/to/rf-fetch]
# Needs nginx (nginx-light), curl, aria2, /usr/bin/time (Debian package "time").
set -euo pipefail
fetch=${1:-$(dirname "$0")/../build/bench/rf-fetch}
runs=${RUNS:-3}
big_mib=${BIG_MIB:-512}
small_count=${SMALL_COUNT:-200}
for tool in nginx curl aria2c /usr/bin/time "$fetch"; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/rf-bench-XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www/small" "$work/out" "$work/logs"
chmod -R 755 "$work/www"
head -c $((big_mib << 20)) /dev/urandom > "$work/www/big.bin"
for i in $(seq 1 "$small_count"); do head -c 307200 /dev/urandom > "$work/www/small/s$i.mp3"; done
chmod 644 "$work/www/big.bin" "$work"/www/small/*

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon on;' 2>/dev/null
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/small/s1.mp3" && break; sleep 0.1; done
base="http://127.0.0.1:$port"

small_urls=()
for i in $(seq 1 "$small_count"); do small_urls+=("$base/small/s$i.mp3"); done
printf '%s\n' "${small_urls[@]}" > "$work/list.txt"

# measure <label> <bytes> <files> -- command...   (best wall time of $runs runs)
results=()
measure() {
  local label=$1 bytes=$2 files=$3; shift 4
  local best="" line
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
      { echo "$label failed:"; cat "$work/err.txt"; exit 1; } >&2
    line=$(cat "$work/time.txt")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
  done
  local got
  got=$(du -sb "$work/out" | cut -f1)
  [ "$got" -ge "$bytes" ] || { echo "$label: only $got of $bytes bytes arrived" >&2; exit 1; }
  results+=("$label $bytes $files $best")
}

# -b 102400: the same 100 KiB reads as the curl tool; -b 20000 is what ringfetch itself sets.
measure "engine-1conn" $((big_mib << 20)) 1 -- "$fetch" -c 1 -b 102400 -o "$work/out" "$base/big.bin"
measure "engine-5conn" $((big_mib << 20)) 1 -- "$fetch" -c 5 -b 102400 -o "$work/out" "$base/big.bin"
measure "engine-5c-20k" $((big_mib << 20)) 1 -- "$fetch" -c 5 -b 20000 -o "$work/out" "$base/big.bin"
measure "curl" $((big_mib << 20)) 1 -- curl -s -o "$work/out/big.bin" "$base/big.bin"
measure "aria2c-x5" $((big_mib << 20)) 1 -- aria2c -q -x5 -s5 -k1M --file-allocation=none \
  -d "$work/out" -o big.bin "$base/big.bin"
measure "engine-small" $((small_count * 307200)) "$small_count" -- "$fetch" -c 5 -b 20000 -o "$work/out" "${small_urls[@]}"
measure "curl-small" $((small_count * 307200)) "$small_count" -- curl -s --remote-name-all \
  --output-dir "$work/out" "${small_urls[@]}"
measure "aria2c-small" $((small_count * 307200)) "$small_count" -- aria2c -q -j1 -d "$work/out" -i "$work/list.txt"

printf '%s\n' "${results[@]}" | awk -v runs="$runs" '
  { label[NR]=$1; bytes[NR]=$2; files[NR]=$3; wall[NR]=$4; cpu[NR]=$5+$6; rss[NR]=$7/1024
    if ($1=="curl") curlbig=NR; if ($1=="curl-small") curlsmall=NR }
  END {
    printf "best of %d runs; ratios are throughput (or files/s) relative to curl\n", runs
    printf "%-13s %8s %10s %9s %11s %9s %7s\n", "run", "wall s", "MB/s", "files/s", "CPU s/GiB", "peak MiB", "x curl"
    for (i = 1; i <= NR; i++) {
      mbs = bytes[i] / wall[i] / 1e6; fps = files[i] / wall[i]
      ref = (files[i] > 1) ? curlsmall : curlbig
      ratio = (files[i] > 1) ? fps / (files[ref] / wall[ref]) : mbs / (bytes[ref] / wall[ref] / 1e6)
      printf "%-13s %8.3f %10.0f %9.1f %11.2f %9.1f %7.2f\n", label[i], wall[i], mbs, fps, cpu[i] / (bytes[i] / 1073741824), rss[i], ratio
    }
  }'
