#!/usr/bin/env bash
# Push-to-talk with A on a PulseAudio microphone (a private server's virtual one, fed a tone):
# each press resumes the microphone paused while the key was up.
# Usage: bench/voice/push_to_talk_device.sh [build dir]   (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"
tests/support/private-pulseaudio run "$build/bench/voice/bench_push_to_talk" --device
