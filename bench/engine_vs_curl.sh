#!/usr/bin/env bash
# Engine against curl and aria2c on loopback: nginx (sendfile) serves from /dev/shm, every
# client writes into /dev/shm. Usage: engine_vs_curl.sh [path/to/rf-fetch [path/to/older/rf-fetch]]
# An older rf-fetch runs as "old-*" in the same rounds, for before/after comparisons.
# Groups of cases (SETS, default all): big (one large file), small (many small files one
# after another), cap (a large file behind a pacing proxy that holds every connection to
# CAP_BPS bytes/s, the case several connections are for), h2 (the cap case over HTTPS with
# HTTP/2: nginx with http2 and a throw-away certificate, the same pacing proxy in front), tls
# (the big file over HTTPS with HTTP/2 on loopback, no cap), ftp (vsftpd, anonymous) and
# ftpcap (the cap case over FTP: vsftpd on 127.0.0.2, the pacing proxy on 127.0.0.1 in front
# of its control port and of each of its passive data ports).
# OUT_DIR=dir writes the downloads into a fresh folder inside dir (on a disk, say).
# Needs nginx (nginx-light: ssl and http2), curl, aria2, python3, /usr/bin/time (Debian
# package "time"), openssl for the h2 and tls groups, and vsftpd for the ftp group.
set -euo pipefail
fetch=${1:-$(dirname "$0")/../build/bench/rf-fetch}
runs=${RUNS:-5}
big_mib=${BIG_MIB:-512}
small_count=${SMALL_COUNT:-200}
old=${2:-}
out_dir=${OUT_DIR:-}
groups=" ${SETS:-big small cap h2 tls ftp ftpcap} "
cap_mib=${CAP_MIB:-64}
cap_bps=${CAP_BPS:-2000000}
ftp_mib=${FTP_MIB:-64}
has() { [[ "$groups" == *" $1 "* ]]; }
vsftpd=$(command -v vsftpd || echo /usr/sbin/vsftpd)
for tool in nginx curl aria2c python3 /usr/bin/time "$fetch" ${old:+"$old"} $({ has ftp || has ftpcap; } && echo "$vsftpd"); do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d /dev/shm/rf-bench-XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  [ -f "$work/pace.pid" ] && kill "$(cat "$work/pace.pid")" 2>/dev/null || true
  [ -f "$work/pace-tls.pid" ] && kill "$(cat "$work/pace-tls.pid")" 2>/dev/null || true
  [ -f "$work/vsftpd.pid" ] && kill "$(cat "$work/vsftpd.pid")" 2>/dev/null || true
  [ -f "$work/vsftpd-cap.pid" ] && kill "$(cat "$work/vsftpd-cap.pid")" 2>/dev/null || true
  [ -f "$work/pace-ftp.pid" ] && kill "$(cat "$work/pace-ftp.pid")" 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
  if [ -n "$out_dir" ]; then rm -rf "$out"; fi
}
out=$work/out
trap cleanup EXIT
if [ -n "$out_dir" ]; then out=$(mktemp -d "$out_dir/rf-bench-out-XXXXXX"); fi
mkdir -p "$work/www/small" "$work/out" "$work/logs" "$work/ftp"
chmod -R 755 "$work/www" "$work/ftp"
{ has big || has tls; } && head -c $((big_mib << 20)) /dev/urandom > "$work/www/big.bin"
if has small; then
  for i in $(seq 1 "$small_count"); do head -c 307200 /dev/urandom > "$work/www/small/s$i.mp3"; done
fi
{ has cap || has h2; } && head -c $((cap_mib << 20)) /dev/urandom > "$work/www/capped.bin"
has ftp && head -c $((ftp_mib << 20)) /dev/urandom > "$work/ftp/ftp.bin"
has ftpcap && head -c $((cap_mib << 20)) /dev/urandom > "$work/ftp/capped.bin"
find "$work/www" "$work/ftp" -type f -exec chmod 644 {} +

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
tls_port=$(free_port)
tls_server=
# A self-signed certificate for 127.0.0.1 that every client is given as its authority.
if has h2 || has tls; then
  mkdir -p "$work/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>/dev/null
  ca=$work/tls/cert.pem
  tls_server="server { listen 127.0.0.1:$tls_port ssl http2; ssl_certificate $ca; ssl_certificate_key $work/tls/key.pem; root $work/www; }"
fi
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
  $tls_server
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon on;' 2>/dev/null
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
base="http://127.0.0.1:$port"
tls_base="https://127.0.0.1:$tls_port"

# The pacing proxy: a TCP relay in front of nginx that lets each connection carry at most
# CAP_BPS bytes/s towards the client, from its first byte on (no burst, unlike a server's
# per-request rate limit), so many short ranges gain nothing over a few long ones.
if has cap || has h2 || has ftpcap; then
  pace_port=$(free_port)
  cat > "$work/pace.py" <<'PY'
import asyncio, sys, time
# pace.py RATE HOST LISTEN:UPSTREAM...: each port of 127.0.0.1 relays to its port of HOST.
rate, host = float(sys.argv[1]), sys.argv[2]
pairs = [tuple(int(p) for p in arg.split(":")) for arg in sys.argv[3:]]
async def pipe(reader, writer, paced):
    start, sent = time.monotonic(), 0
    try:
        while data := await reader.read(16384):
            if paced:
                sent += len(data)
                due = start + sent / rate
                now = time.monotonic()
                if due > now:
                    await asyncio.sleep(due - now)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()
async def serve(client_r, client_w, upstream):
    try:
        server_r, server_w = await asyncio.open_connection(host, upstream)
    except OSError:
        client_w.close()
        return
    await asyncio.gather(pipe(client_r, server_w, False), pipe(server_r, client_w, True))
async def main():
    servers = [await asyncio.start_server(lambda r, w, u=u: serve(r, w, u), "127.0.0.1", l) for l, u in pairs]
    await asyncio.gather(*(server.serve_forever() for server in servers))
asyncio.run(main())
PY
fi
if has cap; then
  python3 "$work/pace.py" "$cap_bps" 127.0.0.1 "$pace_port:$port" & echo $! > "$work/pace.pid"
  for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$pace_port/capped.bin" && break; sleep 0.1; done
  capped="http://127.0.0.1:$pace_port/capped.bin"
fi
if has h2; then
  # The same relay in front of the HTTPS server: TLS and HTTP/2 pass through it as bytes.
  pace_tls_port=$(free_port)
  python3 "$work/pace.py" "$cap_bps" 127.0.0.1 "$pace_tls_port:$tls_port" & echo $! > "$work/pace-tls.pid"
  for _ in $(seq 50); do curl -sf --cacert "$ca" -o /dev/null -r 0-0 "https://127.0.0.1:$pace_tls_port/capped.bin" && break; sleep 0.1; done
  h2_capped="https://127.0.0.1:$pace_tls_port/capped.bin"
  curl -s --cacert "$ca" -o /dev/null -w '%{http_version}' -r 0-0 "$h2_capped" | grep -qx 2 \
    || { echo "the HTTPS server does not speak HTTP/2" >&2; exit 1; }
fi

if has ftp; then
  ftp_port=$(free_port)
  cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root=$work/ftp
no_anon_password=YES
run_as_launching_user=YES
pasv_enable=YES
pasv_address=127.0.0.1
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
CONF
  "$vsftpd" "$work/vsftpd.conf" & echo $! > "$work/vsftpd.pid"
  for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "ftp://127.0.0.1:$ftp_port/ftp.bin" && break; sleep 0.1; done
  ftp_url="ftp://127.0.0.1:$ftp_port/ftp.bin"
fi

if has ftpcap; then
  ftpcap_port=$(free_port)
  ftpcap_ctl=$(free_port)
  # 40 passive ports free on both addresses, relayed one to one.
  pasv_base=$(python3 - <<'PYPORT'
import random, socket
while True:
    base = random.randrange(30000, 60000 - 40)
    try:
        for host in ("127.0.0.1", "127.0.0.2"):
            for p in range(base, base + 40):
                s = socket.socket(); s.bind((host, p)); s.close()
        print(base); break
    except OSError:
        pass
PYPORT
)
  cat > "$work/vsftpd-cap.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.2
listen_port=$ftpcap_port
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root=$work/ftp
no_anon_password=YES
run_as_launching_user=YES
pasv_enable=YES
pasv_address=127.0.0.1
pasv_promiscuous=YES
pasv_min_port=$pasv_base
pasv_max_port=$((pasv_base + 39))
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
CONF
  "$vsftpd" "$work/vsftpd-cap.conf" & echo $! > "$work/vsftpd-cap.pid"
  relays=("$ftpcap_ctl:$ftpcap_port")
  for p in $(seq "$pasv_base" $((pasv_base + 39))); do relays+=("$p:$p"); done
  python3 "$work/pace.py" "$cap_bps" 127.0.0.2 "${relays[@]}" & echo $! > "$work/pace-ftp.pid"
  ftpcap_url="ftp://127.0.0.1:$ftpcap_ctl/capped.bin"
  for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$ftpcap_url" && break; sleep 0.1; done
fi

small_urls=()
for i in $(seq 1 "$small_count"); do small_urls+=("$base/small/s$i.mp3"); done
printf '%s\n' "${small_urls[@]}" > "$work/list.txt"

# Every round runs each case once, so load from other processes spreads over all cases alike;
# the report gives the median wall and CPU time of the rounds and the highest peak memory.
cases=()
# add_case <label> <group> <bytes> <files> <command...>; each group is compared with its
# curl-* case (and aria2c-* case where there is one).
add_case() { cases+=("$*"); }
# -b: the block sizes the program sets (20000 for HTTP, 1024 for FTP) and the curl tool's
# 102400; the engine reads 512 KiB at a time whatever they are.
big=$((big_mib << 20)); small=$((small_count * 307200)); cap=$((cap_mib << 20)); ftp=$((ftp_mib << 20))
aria="aria2c -q --file-allocation=none -d $out"
for tool in engine ${old:+old}; do
  bin=$fetch; [ "$tool" = old ] && bin=$old
  if has big; then
    add_case "$tool-1conn big $big 1 $bin -c 1 -b 102400 -o $out $base/big.bin"
    add_case "$tool-5conn big $big 1 $bin -c 5 -b 102400 -o $out $base/big.bin"
    add_case "$tool-5c-20k big $big 1 $bin -c 5 -b 20000 -o $out $base/big.bin"
  fi
  has small && add_case "$tool-small small $small $small_count $bin -c 5 -b 20000 -o $out ${small_urls[*]}"
  if has cap; then
    add_case "$tool-cap-1 cap $cap 1 $bin -c 1 -b 20000 -o $out $capped"
    add_case "$tool-cap-5 cap $cap 1 $bin -c 5 -b 20000 -o $out $capped"
    add_case "$tool-cap-16 cap $cap 1 $bin -c 16 -b 20000 -o $out $capped"
  fi
  if has h2; then
    add_case "$tool-h2-1 h2 $cap 1 $bin -c 1 -b 20000 --cacert $ca -o $out $h2_capped"
    add_case "$tool-h2-5 h2 $cap 1 $bin -c 5 -b 20000 --cacert $ca -o $out $h2_capped"
    add_case "$tool-h2-16 h2 $cap 1 $bin -c 16 -b 20000 --cacert $ca -o $out $h2_capped"
  fi
  if has tls; then
    add_case "$tool-tls-1 tls $big 1 $bin -c 1 -b 102400 --cacert $ca -o $out $tls_base/big.bin"
    add_case "$tool-tls-5 tls $big 1 $bin -c 5 -b 102400 --cacert $ca -o $out $tls_base/big.bin"
  fi
  if has ftp; then
    add_case "$tool-ftp-1 ftp $ftp 1 $bin -c 1 -b 1024 -o $out $ftp_url"
    add_case "$tool-ftp-5 ftp $ftp 1 $bin -c 5 -b 1024 -o $out $ftp_url"
  fi
  if has ftpcap; then
    add_case "$tool-ftpcap-1 ftpcap $cap 1 $bin -c 1 -b 1024 -o $out $ftpcap_url"
    add_case "$tool-ftpcap-5 ftpcap $cap 1 $bin -c 5 -b 1024 -o $out $ftpcap_url"
  fi
done
if has big; then
  add_case "curl-big big $big 1 curl -s -o $out/big.bin $base/big.bin"
  add_case "aria2c-big big $big 1 $aria -x5 -s5 -k1M -o big.bin $base/big.bin"
fi
if has small; then
  add_case "curl-small small $small $small_count curl -s --remote-name-all --output-dir $out ${small_urls[*]}"
  add_case "aria2c-small small $small $small_count $aria -j1 -i $work/list.txt"
fi
if has cap; then
  add_case "curl-cap cap $cap 1 curl -s -o $out/capped.bin $capped"
  add_case "aria2c-cap cap $cap 1 $aria -x16 -s16 -k1M -o capped.bin $capped"
fi
if has h2; then
  # curl speaks HTTP/2 to one connection; aria2c speaks HTTP/1.1 on five.
  add_case "curl-h2 h2 $cap 1 curl -s --cacert $ca -o $out/capped.bin $h2_capped"
  add_case "aria2c-h2 h2 $cap 1 $aria --ca-certificate=$ca -x5 -s5 -k1M -o capped.bin $h2_capped"
fi
if has tls; then
  add_case "curl-tls tls $big 1 curl -s --cacert $ca -o $out/big.bin $tls_base/big.bin"
  add_case "aria2c-tls tls $big 1 $aria --ca-certificate=$ca -x5 -s5 -k1M -o big.bin $tls_base/big.bin"
fi
has ftp && add_case "curl-ftp ftp $ftp 1 curl -s -o $out/ftp.bin $ftp_url"
if has ftpcap; then
  add_case "curl-ftpcap ftpcap $cap 1 curl -s -o $out/capped.bin $ftpcap_url"
  add_case "aria2c-ftpcap ftpcap $cap 1 $aria -x5 -s5 -k1M -o capped.bin $ftpcap_url"
fi

: > "$work/cases.txt"
for c in "${cases[@]}"; do echo "$c" >> "$work/cases.txt"; done
python3 - "$runs" "$work" "$out" <<'PY'
import os, shutil, statistics, subprocess, sys, time
runs, work, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
cases = [line.split(maxsplit=4) for line in open(f"{work}/cases.txt")]
rows = {}
for _ in range(runs):
    for label, group, size, files, cmd in cases:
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
        r = rows.setdefault(label, {"group": group, "bytes": int(size), "files": int(files),
                                    "wall": [], "cpu": [], "rss": []})
        r["wall"].append(wall)
        r["cpu"].append(usage.ru_utime + usage.ru_stime)
        r["rss"].append(int(open(f"{work}/rss.txt").read().split()[-1]) / 1024)
for r in rows.values():
    r["w"] = statistics.median(r["wall"]); r["c"] = statistics.median(r["cpu"]); r["m"] = max(r["rss"])
def rate(r):  # MB/s for one big file, files/s for many
    return r["bytes"] / r["w"] / 1e6 if r["files"] == 1 else r["files"] / r["w"]
print(f"median of {runs} interleaved rounds; x curl / x aria2c: throughput (or files/s) ratio within the group")
print(f"{'run':15} {'wall s':>7} {'MB/s':>6} {'files/s':>8} {'CPU s/GiB':>9} {'CPU x curl':>10} {'peak MiB':>8} {'x curl':>6} {'x aria2c':>8}")
for label, r in rows.items():
    curl = rows[f"curl-{r['group']}"]
    aria = rows.get(f"aria2c-{r['group']}")
    cpu_gib = r["c"] / (r["bytes"] / 2**30)
    curl_cpu_gib = curl["c"] / (curl["bytes"] / 2**30)
    vs_aria = f"{rate(r) / rate(aria):8.2f}" if aria else f"{'-':>8}"
    print(f"{label:15} {r['w']:7.3f} {r['bytes'] / r['w'] / 1e6:6.1f} {r['files'] / r['w']:8.1f} {cpu_gib:9.2f} "
          f"{cpu_gib / curl_cpu_gib:10.2f} {r['m']:8.1f} {rate(r) / rate(curl):6.2f} {vs_aria}")
PY
