#!/usr/bin/env bash
# Runs the end-to-end flows: a private Xvfb, a private session bus (the
# accessibility bus starts on it when first asked for) and the AT-SPI driver.
# Usage: run_e2e.sh SOURCE_DIR BUILD_DIR [SCRIPT in tests/e2e, test_player_flows.py by default]
set -euo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
script="${3:-test_player_flows.py}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KALEIDRA_SOURCE_DIR="$source_dir" KALEIDRA_BUILD_DIR="$build_dir" KALEIDRA_E2E_WORK="$work"
export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
# The interpreter with the GObject bindings is Debian's, not whatever comes first on PATH.
"$source_dir/tests/support/with-xvfb" -s "-screen 0 1920x1080x24" \
  dbus-run-session -- /usr/bin/python3 -W ignore::DeprecationWarning "$source_dir/tests/e2e/$script" 2>&1 \
  | grep -v -e '^dbus-daemon' -e 'SpiRegistry daemon' || status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && [ -f "$work/devserver.log" ]; then
  echo "---- devserver log (last lines)"
  tail -n 40 "$work/devserver.log"
fi
exit "$status"
