#!/usr/bin/env bash
# Settings files as they are found on real machines: a size saved on a larger screen, or
# far too large, comes up wholly on this one, title bar included, and the program stays
# up; a window that fits keeps its place exactly; a file with a byte-order mark or blank
# space before its declaration is read, and keeps its other entries.
source "$(dirname "$0")/lib.sh"

# frame_on_screen WINDOW SCREEN_WIDTH SCREEN_HEIGHT: the whole window, frame included, is on the screen.
frame_on_screen()
{
    on_screen "$(frame_geometry "$1")" "$2" "$3"
}

start_virtual_display 1600x1200x24

for size in 33000 100000; do
    write_settings 10 40 "$size" "$size"
    start_monitor
    # The program stays up a while with it, whatever it draws.
    sleep 1.5
    within 10 frame_on_screen "$window" 1600 1200 || true
    check "a saved size of $size: still running" kill -0 "$monitorPid"
    frame=$(frame_geometry "$window")
    check "a saved size of $size: the whole window on the screen ($frame)" on_screen "$frame" 1600 1200
    close_window "$window" "$monitorPid"
done

stop_virtual_display
start_virtual_display 1280x800x24

write_settings 10 40 1900 1000
start_monitor
within 10 frame_on_screen "$window" 1280 800 || true
frame=$(frame_geometry "$window")
check "1900 x 1000 on a 1280 x 800 screen: the whole window on it ($frame)" on_screen "$frame" 1280 800
screenshot smaller-screen >/dev/null
close_window "$window" "$monitorPid"

write_settings 1000 300 500 300
start_monitor
check_geometry "a window that fits but hangs over the edge stays there" "$window" "1000 300 500 300"
close_window "$window" "$monitorPid"

for prefix in '\357\273\277' '\n   \n  ' '\357\273\277\r\n'; do
    write_settings 40 60 640 360 "$prefix"
    start_monitor
    check_geometry "settings after '$prefix' are used" "$window" "40 60 640 360"
    move_window "$window" 50,70,640,360
    close_window "$window" "$monitorPid"
    check "settings after '$prefix': the moved geometry is saved" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "$moved" ]
    check "settings after '$prefix': the foreign entry survives" [ "$(setting theme)" = dark ]
done
