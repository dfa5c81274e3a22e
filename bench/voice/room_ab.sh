#!/usr/bin/env bash
# Runs bench_voice_room against two (or more) devserver binaries in turn, ROUNDS times,
# printing the load average beside each run: on a shared machine only runs made side
# by side compare. Usage: room_ab.sh BENCH ROUNDS DEVSERVER...
set -euo pipefail
bench=$1 rounds=$2
shift 2
for round in $(seq "$rounds"); do
  for server in "$@"; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    result=$("$bench" "$server" 2>/dev/null | tail -2 | tr '\n' ' ')
    echo "round $round $(basename "$(dirname "$server")")/$(basename "$server") load $load: $result"
  done
done
