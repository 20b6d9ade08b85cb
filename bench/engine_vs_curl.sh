#!/usr/bin/env bash
# Engine against curl and aria2c on loopback: nginx (sendfile) serves from /dev/shm, every
# client writes into /dev/shm. Usage: engine_vs_curl.sh [path/to/rf-fetch [path/to/older/rf-fetch]]
# An older rf-fetch runs as "old-*" in the same rounds, for before/after comparisons.
# OUT_DIR=dir writes the downloads into a fresh folder inside dir (on a disk, say).
# Needs nginx (nginx-light), curl, aria2, python3, /usr/bin/time (Debian package "time").
set -euo pipefail
fetch=${1:-$(dirname "$0")/../build/bench/rf-fetch}
runs=${RUNS:-5}
big_mib=${BIG_MIB:-512}
small_count=${SMALL_COUNT:-200}
old=${2:-}
out_dir=${OUT_DIR:-}
for tool in nginx curl aria2c python3 /usr/bin/time "$fetch" ${old:+"$old"}; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/rf-bench-XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
  if [ -n "$out_dir" ]; then rm -rf "$out"; fi
}
out=$work/out
trap cleanup EXIT
if [ -n "$out_dir" ]; then out=$(mktemp -d "$out_dir/rf-bench-out-XXXXXX"); fi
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

# Every round runs each case once, so load from other processes spreads over all cases alike;
# the report gives the median wall and CPU time of the rounds and the highest peak memory.
cases=()
add_case() { cases+=("$*"); }
# -b 102400: the same 100 KiB reads as the curl tool; -b 20000 is what ringfetch itself sets.
big=$((big_mib << 20)); small=$((small_count * 307200))
add_case "engine-1conn $big 1 $fetch -c 1 -b 102400 -o $out $base/big.bin"
add_case "engine-5conn $big 1 $fetch -c 5 -b 102400 -o $out $base/big.bin"
add_case "engine-5c-20k $big 1 $fetch -c 5 -b 20000 -o $out $base/big.bin"
add_case "curl $big 1 curl -s -o $out/big.bin $base/big.bin"
add_case "aria2c-x5 $big 1 aria2c -q -x5 -s5 -k1M --file-allocation=none -d $out -o big.bin $base/big.bin"
add_case "engine-small $small $small_count $fetch -c 5 -b 20000 -o $out ${small_urls[*]}"
if [ -n "$old" ]; then
  add_case "old-1conn $big 1 $old -c 1 -b 102400 -o $out $base/big.bin"
  add_case "old-5conn $big 1 $old -c 5 -b 102400 -o $out $base/big.bin"
  add_case "old-5c-20k $big 1 $old -c 5 -b 20000 -o $out $base/big.bin"
  add_case "old-small $small $small_count $old -c 5 -b 20000 -o $out ${small_urls[*]}"
fi
add_case "curl-small $small $small_count curl -s --remote-name-all --output-dir $out ${small_urls[*]}"
add_case "aria2c-small $small $small_count aria2c -q -j1 -d $out -i $work/list.txt"

: > "$work/cases.txt"
for c in "${cases[@]}"; do echo "$c" >> "$work/cases.txt"; done
python3 - "$runs" "$work" "$out" <<'PY'
import os, shutil, statistics, subprocess, sys, time
runs, work, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
cases = [line.split(maxsplit=3) for line in open(f"{work}/cases.txt")]
rows = {}
for _ in range(runs):
    for label, size, files, cmd in cases:
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        with open(f"{work}/err.txt", "w") as err:
            start = time.perf_counter()
            # Peak memory through time(1): a child forked from here would inherit our high-water mark.
            proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", f"{work}/rss.txt"] + cmd.split(),
                                    stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{label} failed:\n" + open(f"{work}/err.txt").read())
        got = sum(os.path.getsize(os.path.join(out, f)) for f in os.listdir(out))
        if got < int(size):
            sys.exit(f"{label}: only {got} of {size} bytes arrived")
        r = rows.setdefault(label, {"bytes": int(size), "files": int(files), "wall": [], "cpu": [], "rss": []})
        r["wall"].append(wall)
        r["cpu"].append(usage.ru_utime + usage.ru_stime)
        r["rss"].append(int(open(f"{work}/rss.txt").read().split()[-1]) / 1024)
for r in rows.values():
    r["w"] = statistics.median(r["wall"]); r["c"] = statistics.median(r["cpu"]); r["m"] = max(r["rss"])
def rate(r):  # MB/s for one big file, files/s for many
    return r["bytes"] / r["w"] / 1e6 if r["files"] == 1 else r["files"] / r["w"]
print(f"median of {runs} interleaved rounds; x curl / x aria2c: throughput (or files/s) ratio")
print(f"{'run':13} {'wall s':>7} {'MB/s':>6} {'files/s':>8} {'CPU s/GiB':>9} {'CPU x curl':>10} {'peak MiB':>8} {'x curl':>6} {'x aria2c':>8}")
for label, r in rows.items():
    many = r["files"] > 1
    curl = rows["curl-small" if many else "curl"]
    aria = rows["aria2c-small" if many else "aria2c-x5"]
    cpu_gib = r["c"] / (r["bytes"] / 2**30)
    curl_cpu_gib = curl["c"] / (curl["bytes"] / 2**30)
    print(f"{label:13} {r['w']:7.3f} {r['bytes'] / r['w'] / 1e6:6.0f} {r['files'] / r['w']:8.1f} {cpu_gib:9.2f} "
          f"{cpu_gib / curl_cpu_gib:10.2f} {r['m']:8.1f} {rate(r) / rate(curl):6.2f} {rate(r) / rate(aria):8.2f}")
PY
