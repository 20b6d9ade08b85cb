#!/usr/bin/env bash
# Installs what is needed, builds, starts the demo site on 127.0.0.1:18080 and opens the
# window on it. The demo site stops when the window is closed. Arguments go to the demo site,
# e.g. --trouble for its channel of awkward sounds.
set -euo pipefail
cd "$(dirname "$0")/.."
port=18080

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"${JOBS:-2}" --target ringfetch ringfetch-demo-site

build/tools/demo-site/ringfetch-demo-site --port "$port" "$@" &
site=$!
trap 'kill "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  if curl -fsS -o /dev/null "http://127.0.0.1:$port/ls/ver.txt"; then
    break
  fi
  if ! kill -0 "$site" 2>/dev/null; then
    echo "the demo site did not start (is port $port taken?)" >&2
    exit 1
  fi
  sleep 0.1
done

build/src/main/ringfetch --site "http://127.0.0.1:$port"
