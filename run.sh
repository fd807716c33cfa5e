#!/usr/bin/env bash
# Installs what is missing, builds Cindravox in Release and starts the monitor.
# Without a display it starts one of its own, a virtual X display, and says so.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release

app=build/release/app/Cindravox_artefacts/Release/Cindravox

if [ -z "${DISPLAY:-}" ]; then
    source scripts/virtual-display.sh
    start_virtual_display 1280x800x24
    trap stop_virtual_display EXIT
    echo "No display is set: Cindravox runs on the virtual X display $DISPLAY."
    echo "Look at it with: DISPLAY=$DISPLAY import -window root shot.png"
fi

"$app"
