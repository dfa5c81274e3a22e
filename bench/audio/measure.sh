#!/usr/bin/env bash
# Microphone-test latency and CPU against a private PulseAudio server.
# Usage: bench/audio/measure.sh [build dir]   (default build/release; built when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
preset="$(basename "$build")"
if [ ! -x "$build/bench/audio/bench_mic_loopback" ]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target bench_mic_loopback -- -j2 >/dev/null
fi
tests/support/private-pulseaudio run "$build/bench/audio/bench_mic_loopback"
