#!/usr/bin/env bash
# Ringtone conversion: 50 demo sounds of 30 to 60 s made into .m4r by the library and by the
# ffmpeg program in the same run, in seconds of ringtone per second of CPU time (goal: the
# library at least as fast).
# Usage: bench/ringtone.sh [build-dir] [sounds] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v ffmpeg >/dev/null || { echo "ffmpeg (Debian package ffmpeg) is needed" >&2; exit 2; }
cmake --build "$build" -j"${JOBS:-2}" --target rf_ringtone_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/rf_ringtone_bench" "$work" "${2:-50}" "${3:-3}"
