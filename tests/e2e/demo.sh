#!/usr/bin/env bash
# The demo show played into cindravox-stdin, faster than for people: the messages are
# decoded and drawn, and lines that are not hex are reported and skipped.
source "$(dirname "$0")/lib.sh"
start_virtual_display

mkfifo "$workFolder/show"
CINDRAVOX_DEMO_PAUSE=0.4 "$(dirname "$0")/../../scripts/play-demo.sh" > "$workFolder/show" &
startedPids+=($!)
"$stdinMonitor" < "$workFolder/show" > "$workFolder/demo.log" 2>&1 &
monitorPid=$!
startedPids+=("$monitorPid")
wait_for_window "$monitorPid"

sleep 2.5
shot=$(screenshot demo)
check "the waiting line is gone" [ "$(count_pixels "$shot" 560 635 380 30 ffffff)" -lt 200 ]
# The top left of the waiting picture is plain; an Id line there is drawn antialiased.
check "an Id line is shown" [ "$(convert "$shot" -crop 100x40+508+505 -format %k info:)" -gt 5 ]
close_window "$window" "$monitorPid"
