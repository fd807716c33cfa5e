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

# waiting_line_gone SHOT: the waiting line is no longer drawn.
waiting_line_gone()
{
    [ "$(count_pixels "$1" 560 635 380 30 ffffff)" -lt 200 ]
}

# The first message comes after the player's first pause.
shot=$(screenshot demo)
deadline=$((SECONDS + 20))
until waiting_line_gone "$shot" || [ "$SECONDS" -ge "$deadline" ]; do
    sleep 0.1
    shot=$(screenshot demo)
done

check "the waiting line is gone" waiting_line_gone "$shot"
# The top left of the waiting picture is plain; an Id line there is drawn antialiased.
check "an Id line is shown" [ "$(convert "$shot" -crop 100x40+508+505 -format %k info:)" -gt 5 ]
close_window "$window" "$monitorPid"
