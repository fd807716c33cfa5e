#!/usr/bin/env bash
# Two copies side by side, each with its own window; the one that quits last decides
# what the settings file holds.
source "$(dirname "$0")/lib.sh"
start_virtual_display

start_monitor
firstPid=$monitorPid firstWindow=$window

start_monitor
secondPid=$monitorPid secondWindow=$window
check "two windows" [ "$firstWindow" != "$secondWindow" ]

move_window "$secondWindow" 100,120,640,360
second=$moved
first=$(client_geometry "$firstWindow")
check "the copies have their own geometry" [ "$first" != "$second" ]

close_window "$firstWindow" "$firstPid"
check "the second copy still runs" kill -0 "$secondPid"
close_window "$secondWindow" "$secondPid"
check "the copy that quit last decided the file" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "$second" ]
