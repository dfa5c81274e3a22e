#!/usr/bin/env bash
# Reads the chat panel of the real program through AT-SPI, against a devserver
# with scripted players: the line a player sends, the scene list, the members
# panel and the entorno list. With SHOTS=<folder> it also saves screenshots.
# Usage: run.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KALEIDRA_SOURCE_DIR="$source_dir" KALEIDRA_BUILD_DIR="$build_dir" KALEIDRA_CHECK_WORK="$work"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Debian's interpreter has the GObject bindings; the first python3 on PATH may not.
exec "$source_dir/tests/support/with-xvfb" -s "-screen 0 1600x900x24" \
  dbus-run-session -- /usr/bin/python3 "$source_dir/tests/e2e/chat_accessibility/check_chat_accessibility.py"
