#!/usr/bin/env bash
# Start-up figures of the real program under Xvfb: time from process start to the
# first painted frame, and resident memory 5 s later.
# Usage: bench/startup/measure.sh [overlay binary] [runs]   (default: release build, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/../.."
binary="$(realpath -m "${1:-build/release/src/host/linux/overlay}")"
runs="${2:-5}"
if [ ! -x "$binary" ]; then
  scripts/build release overlay >/dev/null
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$binary" "$runs"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "run first_frame_ms rss_kib_after_5s"
for i in $(seq 1 "$runs"); do
  out="$work/stderr-$i.txt"
  # A fresh home: first start, age gate shown.
  ( cd "$work" && HOME="$work/home-$i" KALEIDRA_REPORT_FIRST_FRAME=1 \
      KALEIDRA_SINGLE_INSTANCE_PORT=$((46000 + i)) KALEIDRA_BACKEND_URL=http://127.0.0.1:9 \
      exec "$binary" 2>"$out" ) &
  pid=$!
  for _ in $(seq 1 200); do grep -q '^first-frame-ms' "$out" 2>/dev/null && break; sleep 0.05; done
  ms=$(awk '/^first-frame-ms/ {print $2}' "$out")
  sleep 5
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$i $ms $rss"
done
