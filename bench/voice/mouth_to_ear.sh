#!/usr/bin/env bash
# Mouth-to-ear between two programs through a private PulseAudio server.
# Usage: bench/voice/mouth_to_ear.sh [build dir] [seconds of clicks] [alone] [always]   (default build/dev, 10)
#   alone: the listener is alone in the room first (its playback rests), then the speaker joins;
#   always: the playback never rests (to compare).
# Devices: the private server's virtual microphone (program A's input, fed with clicks),
# "ear_b" (program B's output, listened to on its monitor), "ear_quiet" (B's input).
# KALEIDRA_MOUTH_SEGMENT_US / KALEIDRA_EAR_SEGMENT_US: the piece size (µs) the click listeners
# read from the feed's and B's monitors (20000 and 5000; the bench before 15 Dec read 5000 on both).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"
tests/support/private-pulseaudio run bash -c '
  pactl load-module module-null-sink sink_name=ear_b rate=48000 >/dev/null
  pactl load-module module-null-sink sink_name=ear_quiet rate=48000 >/dev/null
  exec "$@"' _ "$build/bench/voice/bench_voice_mouth_to_ear" "${2:-10}" "${@:3}"
