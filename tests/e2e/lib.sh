# Sourced by the end-to-end tests. Each test gets its own virtual display with a window
# manager and its own empty home folder, and everything it started is stopped at the end.
# Needs CINDRAVOX_MONITOR and CINDRAVOX_STDIN (the two programs) and CINDRAVOX_SHOTS
# (the folder where screenshots are kept).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

monitor="$CINDRAVOX_MONITOR"
stdinMonitor="$CINDRAVOX_STDIN"
mkdir -p "$CINDRAVOX_SHOTS"

workFolder=$(mktemp -d)
export HOME="$workFolder/home"
mkdir -p "$HOME"
settingsFile="$HOME/.config/Application Support/Tallowmere/Cindra/settings.xml"
startedPids=()

cleanup()
{
    for pid in "${startedPids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done

    stop_virtual_display
    rm -rf "$workFolder"
}

trap cleanup EXIT

# start_stdin_monitor NAME [ARGS...]: starts cindravox-stdin reading from a pipe that
# the test writes to with send_to NAME; sets monitorPid and window.
start_stdin_monitor()
{
    local name="$1"
    shift
    mkfifo "$workFolder/$name.in"
    # Opened for reading and writing, the pipe never blocks the test, and holding it
    # open keeps the monitor's input alive between messages.
    eval "exec {${name}Input}<>\"$workFolder/$name.in\""
    "$stdinMonitor" "$@" < "$workFolder/$name.in" > "$workFolder/$name.log" 2>&1 &
    monitorPid=$!
    startedPids+=("$monitorPid")
    wait_for_window "$monitorPid"
}

send_to()
{
    local fd="${1}Input"
    echo "$2" >&"${!fd}"
}

start_monitor()
{
    "$monitor" "$@" > "$workFolder/monitor.log" 2>&1 &
    monitorPid=$!
    startedPids+=("$monitorPid")
    wait_for_window "$monitorPid"
}

# Waits until the process has mapped its window and the window manager has placed it.
# JUCE sets no _NET_WM_PID, so the new window is the one that was not there before.
# It is looked up again after a pause, since JUCE may replace the first one while it
# sets the window up.
knownWindows=" "

find_new_window()
{
    local candidate

    for candidate in $(timeout 10 xdotool search --onlyvisible --name '^Cindravox$' 2>/dev/null || true); do
        case "$knownWindows" in *" $candidate "*) ;; *) echo "$candidate"; return ;; esac
    done
}

wait_for_window()
{
    window=""

    for _ in $(seq 200); do
        window=$(find_new_window)
        [ -n "$window" ] && break
        sleep 0.05
    done

    [ -n "$window" ] || fail "no window from process $1"
    sleep 0.5
    window=$(find_new_window)
    timeout 10 xwininfo -id "$window" >/dev/null 2>&1 || fail "no lasting window from process $1"
    knownWindows="$knownWindows$window "
    echo "started: window $window of process $1"
}

# The position and size of a window's client area on the screen: "x y width height".
client_geometry()
{
    timeout 10 xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                             /^  Width/ { w = $2 } /^  Height/ { h = $2 } END { print x, y, w, h }'
}

# close_window WINDOW PID: asks the window to close as a window manager's close button
# does, and checks that the process ends with status 0 within 2 seconds.
close_window()
{
    timeout 10 wmctrl -i -c "$1"
    # The X server may give a later window the same id.
    knownWindows="${knownWindows/ $1 / }"

    for _ in $(seq 40); do
        kill -0 "$2" 2>/dev/null || break
        sleep 0.05
    done

    kill -0 "$2" 2>/dev/null && fail "process $2 still running 2 s after the close request"
    local status=0
    wait "$2" || status=$?
    [ "$status" -eq 0 ] || fail "process $2 ended with status $status"
    echo "ok: closed with status 0"
}

screenshot()
{
    timeout 20 import -window root "$CINDRAVOX_SHOTS/$1.png"
    echo "$CINDRAVOX_SHOTS/$1.png"
}

# pixel FILE X Y: the colour at a point, as six hex digits.
pixel()
{
    convert "$1" -format '%[hex:p{'"$2,$3"'}]' info: | cut -c1-6 | tr 'A-F' 'a-f'
}

# count_pixels FILE X Y WIDTH HEIGHT COLOUR: how many pixels of the area have the colour.
count_pixels()
{
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fill black +opaque "#$6" -fill white -opaque "#$6" \
        -format '%[fx:round(mean*w*h)]' info:
}

setting()
{
    grep -o "name=\"$1\" val=\"[^\"]*\"" "$settingsFile" | sed 's/.*val="\([^"]*\)"/\1/'
}

# The whole window on the screen, frame and title bar included: "x y width height" of
# the window manager's frame around the client.
frame_geometry()
{
    local frame
    frame=$(timeout 10 xwininfo -tree -id "$1" | awk '/Parent window id/ { print $4 }')
    client_geometry "$frame"
}

# write_settings X Y WIDTH HEIGHT [PREFIX]: a settings file holding that geometry and a
# foreign entry, with PREFIX (printf format) before the XML declaration.
write_settings()
{
    mkdir -p "$(dirname "$settingsFile")"
    printf "${5:-}"'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="xpos" val="%s"/>\n  <VALUE name="ypos" val="%s"/>\n  <VALUE name="width" val="%s"/>\n  <VALUE name="height" val="%s"/>\n  <VALUE name="theme" val="dark"/>\n</PROPERTIES>\n' \
        "$1" "$2" "$3" "$4" > "$settingsFile"
}

# on_screen "X Y WIDTH HEIGHT" SCREEN_WIDTH SCREEN_HEIGHT: whether the area lies wholly on the screen.
on_screen()
{
    local x y w h
    read -r x y w h <<< "$1"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$2" ] && [ $((y + h)) -le "$3" ]
}

# check_waiting_picture SHOT: the screenshot shows the waiting picture of a first start,
# a 500 x 300 window at 500, 500.
check_waiting_picture()
{
    local shot="$1"
    check "dark background" [ "$(pixel "$shot" 505 505)" = 1c1c1c ]
    check "dark background at the bottom left" [ "$(pixel "$shot" 505 795)" = 1c1c1c ]
    # The waiting line, font height 30, centred at (750, 650): white in its band, none above it.
    check "waiting line in white at the centre" [ "$(count_pixels "$shot" 560 635 380 30 ffffff)" -gt 200 ]
    check "nothing white above the waiting line" [ "$(count_pixels "$shot" 500 500 500 120 ffffff)" -eq 0 ]
    # The logo box is (386, 276, 114, 20) in the window: the logo's green ring is there.
    check "logo in its box" [ "$(count_pixels "$shot" 886 776 114 20 00ff3e)" -gt 10 ]
    check "no green outside the logo box" [ "$(count_pixels "$shot" 500 500 500 270 00ff3e)" -eq 0 ]
}

# check_go_pictures NAME SHOT: sends a GO (device 1, Lighting, cue 1.5 in list 2) to the
# monitor started as NAME, a 500 x 300 window at 500, 500, and checks what it shows:
# solid green within half a second, then the dark picture with every text in white in
# its place. The screenshots are kept as SHOT-flash and SHOT-settled.
check_go_pictures()
{
    local flash settled deadline
    deadline=$(( $(date +%s%N) + 500000000 ))
    send_to "$1" "F0 7F 01 02 01 01 31 2E 35 00 32 F7"
    sleep 0.06
    flash=$(screenshot "$2-flash")

    while [ "$(pixel "$flash" 505 795)" != 00ff3e ] && [ "$(date +%s%N)" -lt "$deadline" ]; do
        flash=$(screenshot "$2-flash")
    done

    # Away from the text, the whole window is the flash colour, the logo box included.
    for point in "505 795" "995 505" "995 795" "940 786" "750 740"; do
        check "flash colour at $point" [ "$(pixel "$flash" $point)" = 00ff3e ]
    done

    sleep 2
    settled=$(screenshot "$2-settled")
    check "no green after the flash" [ "$(count_pixels "$settled" 500 500 500 270 00ff3e)" -eq 0 ]
    check "dark background again" [ "$(pixel "$settled" 505 795)" = 1c1c1c ]

    # Top strip (10, 10, 480, 30): "Id: 1" at the left, "Lighting" at the right, "Go" in the
    # middle; second row (10, 40, 480, 30): "List:2" at the left; "1.5" in the middle.
    check "Id line at the top left" [ "$(count_pixels "$settled" 508 505 100 40 ffffff)" -gt 20 ]
    check "command format at the top right" [ "$(count_pixels "$settled" 880 505 112 40 ffffff)" -gt 20 ]
    check "command in the top middle" [ "$(count_pixels "$settled" 715 500 70 45 ffffff)" -gt 20 ]
    check "list in the second row" [ "$(count_pixels "$settled" 508 540 120 35 ffffff)" -gt 20 ]
    check "nothing at the right of the second row" [ "$(count_pixels "$settled" 850 545 140 25 ffffff)" -eq 0 ]
    check "cue number in the middle" [ "$(count_pixels "$settled" 650 580 200 140 ffffff)" -gt 500 ]
}
