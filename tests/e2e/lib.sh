# Sourced by the end-to-end tests. Each test gets its own virtual display with a window
# manager and its own empty home folder, and everything it started is stopped at the end.
# Needs CINDRAVOX_MONITOR and CINDRAVOX_STDIN (the two programs) and CINDRAVOX_SHOTS
# (the folder where screenshots are kept).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual-display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/pictures.sh"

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

# event_cues FILE: the cue numbers of the messages in a crew view event stream that are
# whole numbers, in order. A message's event also holds its departments' states, whose
# cues are left out here.
event_cues()
{
    grep '^data: {"id"' "$1" | sed -nE 's/^data: [{]"id":[0-9]+,[^[]*"cueNumber":"([0-9]+)".*/\1/p'
}
export -f event_cues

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
    # Once the window manager has framed it and the program has painted it, the window
    # is the one that stays.
    within 10 framed "$window" || true
    window=$(find_new_window)
    timeout 10 xwininfo -id "$window" >/dev/null 2>&1 || fail "no lasting window from process $1"
    within 10 painted "$window" || true
    knownWindows="$knownWindows$window "
    echo "started: window $window of process $1"
}

# framed WINDOW: the window manager has put a frame around the window.
framed()
{
    timeout 10 xwininfo -tree -id "$1" 2>/dev/null \
        | awk '/Root window id/ { root = $4 } /Parent window id/ { parent = $4 } END { exit ! (parent != "" && parent != root) }'
}

# painted WINDOW: the program has painted the window: its top left corner is no longer
# the black of a window never drawn (the monitor's ground is 1c1c1c, its flash green).
painted()
{
    local colour
    colour=$(timeout 10 import -window "$1" -crop 1x1+2+2 png:- 2>/dev/null | /usr/bin/convert png:- -format '%[hex:p{0,0}]' info: 2>/dev/null)
    [ -n "$colour" ] && [ "${colour:0:6}" != 000000 ]
}

# The position and size of a window's client area on the screen: "x y width height".
client_geometry()
{
    timeout 10 xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                             /^  Width/ { w = $2 } /^  Height/ { h = $2 } END { print x, y, w, h }'
}

# A window's place and size can change for a while after it is mapped (the window
# manager places it, the program sets its bounds) and after a move, the longer the
# slower the machine: these wait for the geometry expected, or for it to settle.

geometry_is()   # geometry_is WINDOW "X Y WIDTH HEIGHT": the client area is there now
{
    [ "$(client_geometry "$1")" = "$2" ]
}

frame_is()      # frame_is WINDOW "X Y WIDTH HEIGHT": so is the frame around it
{
    [ "$(frame_geometry "$1")" = "$2" ]
}

# check_geometry WHAT WINDOW "X Y WIDTH HEIGHT" [frame]: the window's client area (or its
# frame) comes to that place and size within 10 s.
check_geometry()
{
    local is=geometry_is read=client_geometry
    [ "${4:-}" = frame ] && is=frame_is read=frame_geometry
    within 10 "$is" "$2" "$3" || true
    check "$1 ($("$read" "$2"))" "$is" "$2" "$3"
}

# settled_geometry WINDOW [FROM]: the client area once it is no longer FROM and two looks
# a tenth of a second apart agree, for 10 s at most; printed as client_geometry prints it.
settled_geometry()
{
    local deadline=$((SECONDS + 10)) previous="" current
    current=$(client_geometry "$1")

    while { [ "$current" = "${2:-}" ] || [ "$current" != "$previous" ]; } && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.1
        previous=$current
        current=$(client_geometry "$1")
    done

    echo "$current"
}

# move_window WINDOW X,Y,WIDTH,HEIGHT: moves and resizes the window as a user does, and
# sets moved to where its client area is once it has settled there. While the program
# still sets its new window up, it puts the window back where it belongs: a move that is
# ignored, or undone within a second, is asked again, for 20 s.
move_window()
{
    local before deadline=$((SECONDS + 20))
    before=$(client_geometry "$1")
    moved=$before

    while :; do
        timeout 10 wmctrl -i -r "$1" -e "0,$2"

        if within 1 not_geometry "$1" "$before"; then
            moved=$(settled_geometry "$1" "$before")
            sleep 1
            [ "$(client_geometry "$1")" = "$moved" ] && [ "$moved" != "$before" ] && break
        fi

        [ "$SECONDS" -lt "$deadline" ] || break
    done
}

not_geometry()  # not_geometry WINDOW "X Y WIDTH HEIGHT": the client area is elsewhere now
{
    ! geometry_is "$@"
}

# close_window WINDOW PID: asks the window to close as a window manager's close button
# does, and checks that the process ends with status 0 within 2 seconds.
close_window()
{
    timeout 10 wmctrl -i -c "$1"
    # The X server may give a later window the same id.
    knownWindows="${knownWindows/ $1 / }"

    ends_within "$2" 2 || fail "process $2 still running 2 s after the close request"
    [ "$status" -eq 0 ] || fail "process $2 ended with status $status"
    echo "ok: closed with status 0"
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


