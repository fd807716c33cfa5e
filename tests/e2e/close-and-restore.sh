#!/usr/bin/env bash
# Closing the window ends the program and saves where the window was; the next start
# shows it there again, at the same size. A start and quit without a move writes nothing.
source "$(dirname "$0")/lib.sh"
start_virtual_display

# geometry_is_fallback WINDOW: on the screen, at the default width and the saved height.
geometry_is_fallback()
{
    local x y w h
    read -r x y w h < <(client_geometry "$1")
    on_screen "$x $y $w $h" 1600 1200 && [ "$w $h" = "500 250" ]
}

start_monitor
close_window "$window" "$monitorPid"
check "first run saves the defaults" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "500 500 500 300" ]
check "entries in order" [ "$(grep -o 'name="[a-z]*"' "$settingsFile" | tr '\n' ' ')" = 'name="xpos" name="ypos" name="width" name="height" ' ]

start_monitor
move_window "$window" 40,60,800,450
check "the window was moved and resized" [ "$moved" != "500 500 500 300" ]
close_window "$window" "$monitorPid"
check "the new geometry is saved" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "$moved" ]

touch -d "2020-01-01 12:00" "$settingsFile"
start_monitor
check_geometry "the next start shows the window there, as saved ($moved)" "$window" "$moved"
close_window "$window" "$monitorPid"
check "an unmoved window leaves the file untouched" [ "$(stat -c %Y "$settingsFile")" = "$(date -d "2020-01-01 12:00" +%s)" ]

# A window saved on a display that is gone, with a width of 0, comes up on the screen
# at its default width and saved height.
cat > "$settingsFile" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="xpos" val="5000"/>
  <VALUE name="ypos" val="4000"/>
  <VALUE name="width" val="0"/>
  <VALUE name="height" val="250"/>
</PROPERTIES>
XML
start_monitor
within 10 geometry_is_fallback "$window" || true
read -r x y w h < <(client_geometry "$window")
check "an off-screen window comes up on the screen ($x $y $w $h)" [ "$x" -ge 0 -a "$y" -ge 0 -a $((x + w)) -le 1600 -a $((y + h)) -le 1200 ]
check "a width of 0 takes the default, the height is kept" [ "$w $h" = "500 250" ]
close_window "$window" "$monitorPid"
