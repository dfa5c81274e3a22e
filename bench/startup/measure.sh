#!/usr/bin/env bash
# Start-up figures of the real program under Xvfb: time from process start to the
# first painted frame, and resident memory 5 s later. Usage: bench/startup/measure.sh [overlay binary] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
binary="${1:-build/release/src/host/linux/overlay}"
runs="${2:-5}"
if [ ! -x "$binary" ]; then
  scripts/build release overlay >/dev/null
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

measure() {
  local port=$((46000 + RANDOM % 1000))
  local out="$work/stderr.txt"
  ( cd "$work" && KALEIDRA_REPORT_FIRST_FRAME=1 KALEIDRA_SINGLE_INSTANCE_PORT=$port \
      KALEIDRA_BACKEND_URL=http://127.0.0.1:9 "$OLDPWD/$binary" 2>"$out" & echo $! > "$work/pid" )
  local pid; pid=$(cat "$work/pid")
  for _ in $(seq 1 100); do grep -q '^first-frame-ms' "$out" && break; sleep 0.05; done
  local ms; ms=$(grep '^first-frame-ms' "$out" | awk '{print $2}')
  sleep 5
  local rss; rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$ms $rss"
}

export -f measure
echo "run first_frame_ms rss_kib_after_5s"
for i in $(seq 1 "$runs"); do
  echo "$i $(xvfb-run -a -s '-screen 0 1920x1080x24' bash -c "OLDPWD='$PWD' work='$work' binary='$binary' measure")"
done
