#!/usr/bin/env bash
# The window comes up once: no window of the program is mapped and replaced by another
# during start. The window manager takes in each window that is mapped by giving it a
# frame, so every client window it reparents away from the root was mapped once.
source "$(dirname "$0")/lib.sh"
start_virtual_display

stdbuf -oL xev -root -event substructure > "$workFolder/events" 2>&1 &
startedPids+=($!)
sleep 0.5

start_monitor
sleep 1
mapped=$(grep -c "^ReparentNotify" "$workFolder/events" || true)
check "exactly one window mapped during start ($mapped)" [ "$mapped" -eq 1 ]
reparented=$(grep -A1 "^ReparentNotify" "$workFolder/events")
case "$reparented" in
    *"window $(printf '0x%x' "$window"),"*) echo "ok: it is the window that stays" ;;
    *) fail "the window that was mapped is not the one that stays" ;;
esac
check "kept above other windows" bash -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
# A window that cannot be resized tells the window manager a largest size equal to its
# smallest; a resizable one gives a larger one, or none.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
minWidth=$(awk '/minimum size/ { print $5 }' <<< "$hints")
maxWidth=$(awk '/maximum size/ { print $5 }' <<< "$hints")
check "resizable (width from ${minWidth:-any} to ${maxWidth:-any})" [ -z "$maxWidth" -o "${maxWidth:-0}" != "${minWidth:-0}" ]
close_window "$window" "$monitorPid"
