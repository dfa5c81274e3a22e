#!/usr/bin/env bash
# Takes the connection check's screenshots (take_connection_check_screenshots.py):
# a private Xvfb, session bus and PulseAudio, a tone played into the virtual
# microphone so that the microphone step hears something.
# Usage: run_connection_check_shots.sh SOURCE_DIR BUILD_DIR OUTPUT_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
out=$(realpath -m "$3")
work=$(mktemp -d)
pulse="$work/pulse"
cleanup() {
  [ -n "${tone:-}" ] && kill "$tone" 2>/dev/null || true
  "$source_dir/tests/support/private-pulseaudio" stop "$pulse" || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$source_dir/tests/support/private-pulseaudio" start "$pulse"
export PULSE_SERVER="unix:$pulse/native"
gst-launch-1.0 -q audiotestsrc is-live=true freq=440 volume=0.5 ! pulsesink device=kaleidra_tone_feed \
  >/dev/null 2>&1 &
tone=$!
export KALEIDRA_SOURCE_DIR="$source_dir" KALEIDRA_BUILD_DIR="$build_dir" KALEIDRA_E2E_WORK="$work"
export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$source_dir/tests/support/with-xvfb" -s "-screen 0 1920x1080x24" \
  dbus-run-session -- /usr/bin/python3 -W ignore::DeprecationWarning \
  "$source_dir/tests/e2e/take_connection_check_screenshots.py" "$out" 2>&1 \
  | grep -v -e '^dbus-daemon' -e 'SpiRegistry daemon'
