#!/usr/bin/env bash
# First start with an empty home folder: the window's place, size, title and level,
# and the waiting picture.
source "$(dirname "$0")/lib.sh"
start_virtual_display

start_monitor

check_geometry "client area 500 x 300 at 500, 500" "$window" "500 500 500 300"
check "title Cindravox" [ "$(xprop -id "$window" WM_NAME)" = 'WM_NAME(UTF8_STRING) = "Cindravox"' ]
check "kept above other windows" bash -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"

check_waiting_picture "$(screenshot waiting)"

close_window "$window" "$monitorPid"
