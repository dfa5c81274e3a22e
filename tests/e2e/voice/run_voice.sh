#!/usr/bin/env bash
# Voice as players hear it: two real programs, each with its own X display and
# PulseAudio server (check_voice.py), or one program and LiveKit's web client in
# headless Chromium (check_web_interop.py, inside a network namespace with only
# loopback, so Chromium reaches nothing else). Exit 77: cannot run here.
# Usage: run_voice.sh SOURCE_DIR BUILD_DIR programs|web
set -euo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
which=$3
for tool in Xvfb pulseaudio parec xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KALEIDRA_SOURCE_DIR="$source_dir" KALEIDRA_BUILD_DIR="$build_dir" KALEIDRA_E2E_WORK="$work"
export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
here="$source_dir/tests/e2e/voice"
case "$which" in
  programs)
    exec dbus-run-session -- /usr/bin/python3 -W ignore::DeprecationWarning "$here/check_voice.py" ;;
  web)
    [ -f "$source_dir/tests/devserver/voice/interop/node_modules/livekit-client/dist/livekit-client.umd.js" ] ||
      { echo "livekit-client is not installed (scripts/setup runs npm ci)"; exit 77; }
    [ -x /usr/lib/chromium/chromium ] || { echo "chromium is missing (scripts/setup)"; exit 77; }
    if unshare -n true 2>/dev/null; then ns=(unshare -n); elif unshare -rn true 2>/dev/null; then ns=(unshare -rn); else
      echo "no network namespace available here"; exit 77
    fi
    exec "${ns[@]}" -- bash -c 'ip link set lo up &&
      exec dbus-run-session -- /usr/bin/python3 -W ignore::DeprecationWarning "$0"' "$here/check_web_interop.py" ;;
  *) echo "usage: $0 SOURCE_DIR BUILD_DIR programs|web"; exit 2 ;;
esac
