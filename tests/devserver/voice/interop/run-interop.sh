#!/usr/bin/env bash
# LiveKit's web client in headless Chromium against the devserver's room server.
# Chromium sends background requests to public addresses when left alone, so the
# whole check runs in a network namespace with only loopback up.
# Usage: run-interop.sh <kaleidra-devserver binary>     (exit 77: cannot run here)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
devserver="$1"

if [ ! -f "$here/node_modules/livekit-client/dist/livekit-client.umd.js" ]; then
  echo "livekit-client is not installed (scripts/setup runs npm ci in $here)"; exit 77
fi
for tool in node turnserver ip unshare; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup)"; exit 77; }
done
[ -x /usr/lib/chromium/chromium ] || { echo "chromium is missing (scripts/setup)"; exit 77; }

if unshare -n true 2>/dev/null; then ns=(unshare -n); elif unshare -rn true 2>/dev/null; then ns=(unshare -rn); else
  echo "no network namespace available here"; exit 77
fi
exec "${ns[@]}" -- bash -c 'ip link set lo up && exec node "$0" "$1"' "$here/driver.mjs" "$devserver"
