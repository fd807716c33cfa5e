#!/usr/bin/env bash
# A GO arriving on the stand-in input: the window flashes green at once, then settles
# to the dark picture with every text in white in its place.
source "$(dirname "$0")/lib.sh"
start_virtual_display

start_stdin_monitor monitor
check_geometry "window at 500, 500" "$window" "500 500 500 300"
check_go_pictures monitor go

close_window "$window" "$monitorPid"
