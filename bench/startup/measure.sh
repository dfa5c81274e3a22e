#!/usr/bin/env bash
# Start-up figures of the real program under Xvfb: time from process start to the
# first painted frame, and resident memory 5 s later.
# Usage: bench/startup/measure.sh [overlay binary] [runs] [main|settings]
#   (default: release build, 5 runs, the main window). "settings" starts the settings
#   window's process, with a stand-in main window on the local socket that answers its hello.
set -euo pipefail
cd "$(dirname "$0")/../.."
binary="$(realpath -m "${1:-build/release/src/host/linux/overlay}")"
runs="${2:-5}"
window="${3:-main}"
if [ ! -x "$binary" ]; then
  scripts/build release overlay >/dev/null
fi
if [ -z "${DISPLAY:-}" ]; then
  exec tests/support/with-xvfb -s "-screen 0 1920x1080x24" "$0" "$binary" "$runs" "$window"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"; [ -n "${stand_in:-}" ] && kill "$stand_in" 2>/dev/null || true' EXIT
args=()
if [ "$window" = settings ]; then
  socket="$work/windows.sock"
  # Answers every hello with the main window's (id 0) and keeps the connection open.
  python3 - "$socket" <<'PY' &
import json, os, socket, struct, sys, threading
server = socket.socket(socket.AF_UNIX); server.bind(sys.argv[1]); server.listen()
def serve(c):
    c.recv(65536)
    body = json.dumps({"type": "hello", "windowId": 0}).encode()
    c.sendall(struct.pack(">I", len(body)) + body)
    while c.recv(65536): pass
while True:
    threading.Thread(target=serve, args=(server.accept()[0],), daemon=True).start()
PY
  stand_in=$!
  for _ in $(seq 1 50); do [ -S "$socket" ] && break; sleep 0.05; done
  export KALEIDRA_WINDOW_SOCKET="$socket"
  args=(multi_window 1 '{"type":"settings","inputDevices":[],"outputDevices":[],"savedInputId":null,"savedOutputId":null}')
fi
echo "run first_frame_ms rss_kib_after_5s"
for i in $(seq 1 "$runs"); do
  out="$work/stderr-$i.txt"
  # A fresh home: first start, age gate shown.
  ( cd "$work" && HOME="$work/home-$i" KALEIDRA_REPORT_FIRST_FRAME=1 \
      KALEIDRA_SINGLE_INSTANCE_PORT=$((46000 + i)) KALEIDRA_BACKEND_URL=http://127.0.0.1:9 \
      exec "$binary" "${args[@]}" 2>"$out" ) &
  pid=$!
  for _ in $(seq 1 200); do grep -q '^first-frame-ms' "$out" 2>/dev/null && break; sleep 0.05; done
  ms=$(awk '/^first-frame-ms/ {print $2}' "$out")
  sleep 5
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$i $ms $rss"
done
