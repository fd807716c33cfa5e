#!/usr/bin/env bash
# First start with an empty home folder: the window's place, size, title and level,
# and the waiting picture. Arguments on the command line change nothing.
source "$(dirname "$0")/lib.sh"
start_virtual_display

start_monitor --fullscreen --some-option extra

geometry=$(client_geometry "$window")
check "client area 500 x 300 at 500, 500 ($geometry)" [ "$geometry" = "500 500 500 300" ]
check "title Cindravox" [ "$(xprop -id "$window" WM_NAME)" = 'WM_NAME(UTF8_STRING) = "Cindravox"' ]
check "kept above other windows" bash -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"

shot=$(screenshot waiting)
check "dark background" [ "$(pixel "$shot" 505 505)" = 1c1c1c ]
check "dark background at the bottom left" [ "$(pixel "$shot" 505 795)" = 1c1c1c ]
# The waiting line, font height 30, centred at (750, 650): white in its band, none above it.
check "waiting line in white at the centre" [ "$(count_pixels "$shot" 560 635 380 30 ffffff)" -gt 200 ]
check "nothing white above the waiting line" [ "$(count_pixels "$shot" 500 500 500 120 ffffff)" -eq 0 ]
# The logo box is (386, 276, 114, 20) in the window: the logo's green ring is there.
check "logo in its box" [ "$(count_pixels "$shot" 886 776 114 20 00ff3e)" -gt 10 ]
check "no green outside the logo box" [ "$(count_pixels "$shot" 500 500 500 270 00ff3e)" -eq 0 ]

close_window "$window" "$monitorPid"
