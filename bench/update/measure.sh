#!/usr/bin/env bash
# Resident memory of a 200 MB update download: kaleidra-devserver serves a 200 MB
# Linux artefact (signed with the development key) and update_download_rss
# downloads and checks it through UpdateService, sampling VmRSS every 50 ms.
# Usage: bench/update/measure.sh [build dir, default build/release] [MiB, default 200]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
mib="${2:-200}"
cmake --build "$build" --target update_download_rss kaleidra-devserver >/dev/null

work="$(mktemp -d)"
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$work/kaleidra_9.9.9_amd64.deb"
cat > "$work/config.json" <<JSON
{"version": {"version": "9.9.9", "changelog": [],
  "linux": {"url": "/downloads/kaleidra_9.9.9_amd64.deb", "filename": "kaleidra_9.9.9_amd64.deb",
            "file": "$work/kaleidra_9.9.9_amd64.deb"}}}
JSON
mkdir -p "$work/tmp"
"$build/tools/devserver/kaleidra-devserver" --port 0 --config "$work/config.json" > "$work/port.txt" 2>/dev/null &
server=$!
for _ in $(seq 1 100); do grep -q listening "$work/port.txt" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/port.txt")"
"$build/bench/update/update_download_rss" "$base" "$work/tmp" 2>/dev/null | grep '^bytes='
