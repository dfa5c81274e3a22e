#!/usr/bin/env bash
# Opening the settings window with no answering sound server (see the .py beside it).
# Usage: bench/startup/settings_without_sound_server.sh BUILD_DIR [silent|absent]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KALEIDRA_E2E_WORK="$work" NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
exec dbus-run-session -- /usr/bin/python3 -W ignore::DeprecationWarning "$here/settings_without_sound_server.py" \
  "$build_dir" "${2:-silent}"
