#!/usr/bin/env bash
# First frame of the settings window against the main window's, under Xvfb (goal:
# settings ≤ 1.5 × main). Three figures per run, each the time from process start to
# the first painted frame:
#   main      the overlay binary as the user starts it (age gate on a fresh home)
#   process   the overlay binary started as a settings window ("multi_window" ...)
#   window    settings_window_demo: the settings window alone with a stand-in main window
#   build     of that, the time from making SettingsWindow to its first frame
# Usage: bench/startup/measure-settings.sh [build-dir] [runs]   (default: build/release, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(realpath -m "${1:-build/release}")"
runs="${2:-5}"
overlay="$build/src/host/linux/overlay"
demo="$build/tests/ui/settings/settings_window_demo"
[ -x "$overlay" ] && [ -x "$demo" ] || cmake --build "$build" --target overlay settings_window_demo >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  exec tests/support/with-xvfb -s "-screen 0 1920x1080x24" "$0" "$build" "$runs"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run"; mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
# Xvfb has no session bus: Qt's accessibility bridge would start one through
# dbus-launch and wait about 4 s for it in every process, both windows alike.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}"
argument='{"type":"settings","inputDevices":[{"id":"mic-1","name":"Micrófono USB","channels":2}],"outputDevices":[{"id":"out-1","name":"Auriculares","channels":2}],"savedInputId":"mic-1","savedOutputId":null}'

# Runs one program until it reports its first frame; prints the figure.
first_frame() {
  local out="$work/stderr.txt"
  ( cd "$work" && KALEIDRA_REPORT_FIRST_FRAME=1 KALEIDRA_BACKEND_URL=http://127.0.0.1:9 exec "$@" 2>"$out" >/dev/null ) &
  local pid=$!
  for _ in $(seq 1 300); do grep -q '^first-frame-ms' "$out" 2>/dev/null && break; sleep 0.05; done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  awk '/^first-frame-ms/ {print $2; exit}' "$out"
  awk '/^window-to-first-frame-ms/ {print $2; exit}' "$out" >"$work/build.txt"
}

# One home for all: the settings window starts beside a running main window, whose
# first start has already built the font cache. One unmeasured start builds it here.
export HOME="$work/home"
KALEIDRA_SINGLE_INSTANCE_PORT=46100 first_frame "$overlay" >/dev/null
echo "run main_ms process_ms window_ms build_ms"
for i in $(seq 1 "$runs"); do
  main=$(KALEIDRA_SINGLE_INSTANCE_PORT=$((46100 + i)) first_frame "$overlay")
  process=$(first_frame "$overlay" multi_window 1 "$argument")
  window=$(first_frame "$demo")
  echo "$i ${main:-?} ${process:-?} ${window:-?} $(cat "$work/build.txt")"
done
