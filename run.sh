#!/usr/bin/env bash
# Installs what is missing, builds Cindravox in Release and starts the monitor.
# Without a display it starts one of its own, a virtual X display, and says so.
# ./run.sh --demo starts the monitor on a stand-in input instead, and plays a short
# show of MSC messages into it, for a machine without MIDI hardware.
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

if [ "${1:-}" = "--demo" ]; then
    echo "Playing resources/demo-show.txt into cindravox-stdin; close the window to stop."
    # The player ends by a broken pipe when the window closes; the monitor's status counts.
    (set +o pipefail; scripts/play-demo.sh | build/release/tools/cindravox-stdin)
else
    "$app"
fi
