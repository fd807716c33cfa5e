#!/usr/bin/env bash
# Installs what building and running Cindravox need, builds the monitor and its tools in
# Release, and starts the monitor with the arguments given: ./run.sh --web 8080.
# Without a display it starts one of its own, a virtual X display, and says so.
# ./run.sh --demo [ARGUMENTS...] starts the monitor on a stand-in input instead, and plays
# a short show of MSC messages into it, for a machine without MIDI hardware; its show log
# is one of its own, thrown away at the end, never the user's.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# A first build here leaves the tests and benchmarks out; ./test.sh adds them.
[ -f build/release/CMakeCache.txt ] \
    || cmake --preset release -DCINDRAVOX_BUILD_TESTS=OFF -DCINDRAVOX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build --preset release --target Cindravox cindravox-stdin cindravox-decode

app=build/release/app/Cindravox_artefacts/Release/Cindravox
stdinMonitor=build/release/tools/cindravox-stdin

demo=false
if [ "${1:-}" = "--demo" ]; then
    demo=true
    shift
fi

demoLog=""
virtualDisplay=false

cleanup()
{
    [ -z "$demoLog" ] || rm -rf "$demoLog"

    # A quit signal to the whole group may have ended the display already.
    if $virtualDisplay; then
        stop_virtual_display || true
    fi
}
trap cleanup EXIT
# A quit signal reaches the monitor too; once it has quit, this script cleans up.
trap 'exit 143' TERM
trap 'exit 130' INT

if [ -z "${DISPLAY:-}" ]; then
    source scripts/virtual-display.sh
    start_virtual_display 1280x800x24
    virtualDisplay=true
    echo "No display is set: Cindravox runs on the virtual X display $DISPLAY."
    echo "Look at it with: DISPLAY=$DISPLAY import -window root shot.png (ImageMagick)"
fi

if $demo; then
    # The demo's messages are no show's: they go to a log of the demo's own, unless the
    # arguments say where the log goes.
    logArguments=()
    case " $* " in
        *" --log "*|*" --log="*|*" --no-log "*) ;;
        *) demoLog=$(mktemp -d "${TMPDIR:-/tmp}/cindravox-demo-log.XXXXXX")
           logArguments=(--log "$demoLog") ;;
    esac

    echo "Playing resources/demo-show.txt into cindravox-stdin; close the window to stop."
    # The player ends by a broken pipe when the window closes; the monitor's status counts.
    (set +o pipefail; scripts/play-demo.sh | "$stdinMonitor" "${logArguments[@]}" "$@")
else
    "$app" "$@"
fi
