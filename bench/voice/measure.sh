#!/usr/bin/env bash
# Voice call figures: starts a devserver on a free port, runs bench_voice_call
# (two rooms in one scene, built in the release preset unless BUILD is given),
# and prints the devserver's own CPU over the same time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build/release}
seconds=${SECONDS_OF_CALL:-10}
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
echo '{"voiceTokenRequiresMembership": false}' > "$work/config.json"
"$build/tools/devserver/kaleidra-devserver" --port 0 --config "$work/config.json" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q 'listening on http://127.0.0.1:' "$work/server.log" && break; sleep 0.1; done
base=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/server.log" | head -1 | sed 's/listening on //')
ticks0=$(awk '{print $14+$15}' /proc/$server/stat)
"$build/bench/voice/bench_voice_call" "$base" kdev-alvaro-5f1c9a2e7b kdev-lucia-8d3e6f0a41 "$seconds"
ticks1=$(awk '{print $14+$15}' /proc/$server/stat)
hz=$(getconf CLK_TCK)
echo "devserver CPU during the whole run: $(( (ticks1 - ticks0) * 1000 / hz )) ms"
