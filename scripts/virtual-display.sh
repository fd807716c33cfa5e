# Sourced, not run: start_virtual_display starts Xvfb with the openbox window manager
# and exports DISPLAY; stop_virtual_display stops both again.

# Now and then the window manager cannot open a display that Xvfb has just announced;
# a new display is tried then, three times at most.
start_virtual_display()
{
    local attempt

    for attempt in 1 2 3; do
        start_virtual_display_once "$@" && return 0
        stop_virtual_display
    done

    return 1
}

start_virtual_display_once()
{
    local size="${1:-1600x1200x24}"
    local displayFile
    displayFile=$(mktemp)

    # Ahead of busy neighbours where allowed: screenshots and the flash watch read the
    # screen through it, and a display server kept waiting makes a picture come late.
    nice -n -10 Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$displayFile" 2>/dev/null &
    virtualDisplayPid=$!

    for _ in $(seq 100); do
        [ -s "$displayFile" ] && break
        sleep 0.05
    done

    if [ ! -s "$displayFile" ]; then
        echo "Xvfb did not start" >&2
        rm -f "$displayFile"
        return 1
    fi

    export DISPLAY=":$(head -n 1 "$displayFile")"
    rm -f "$displayFile"

    local windowManagerLog
    windowManagerLog=$(mktemp)
    openbox >"$windowManagerLog" 2>&1 &
    windowManagerPid=$!

    # The window manager is ready once it has claimed the root window.
    for _ in $(seq 400); do
        if timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
            rm -f "$windowManagerLog"
            return 0
        fi

        kill -0 "$windowManagerPid" 2>/dev/null || break

        sleep 0.05
    done

    echo "The window manager did not start on $DISPLAY:" >&2
    cat "$windowManagerLog" >&2
    rm -f "$windowManagerLog"
    return 1
}

stop_virtual_display()
{
    [ -n "${windowManagerPid:-}" ] && kill "$windowManagerPid" 2>/dev/null && wait "$windowManagerPid" 2>/dev/null
    [ -n "${virtualDisplayPid:-}" ] && kill "$virtualDisplayPid" 2>/dev/null && wait "$virtualDisplayPid" 2>/dev/null
    windowManagerPid=""
    virtualDisplayPid=""
}
