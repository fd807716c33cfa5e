#!/usr/bin/env bash
# A GO arriving on the stand-in input: the window flashes green at once, then settles
# to the dark picture with every text in white in its place.
source "$(dirname "$0")/lib.sh"
start_virtual_display

start_stdin_monitor monitor
check "window at 500, 500" [ "$(client_geometry "$window")" = "500 500 500 300" ]

send_to monitor "F0 7F 01 02 01 01 31 2E 35 00 32 F7"
sleep 0.06
flash=$(screenshot go-flash)

# Away from the text, the whole window is the flash colour, the logo box included.
for point in "505 795" "995 505" "995 795" "940 786" "750 740"; do
    check "flash colour at $point" [ "$(pixel "$flash" $point)" = 00ff3e ]
done

sleep 2
settled=$(screenshot go-settled)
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

close_window "$window" "$monitorPid"
