#!/usr/bin/env bash
# SIGTERM and SIGHUP, as kill, systemd, session managers and closing terminals send them,
# quit the monitor as its close button does: status 0, and the window's geometry saved.
source "$(dirname "$0")/lib.sh"
start_virtual_display

for signal in TERM HUP; do
    start_monitor
    move_window "$window" 40,60,700,400
    check "the window was moved and resized" [ "$moved" != "500 500 500 300" ]

    kill -s "$signal" "$monitorPid"
    # The X server may give a later window the same id.
    knownWindows="${knownWindows/ $window / }"
    ends_within "$monitorPid" 2 || fail "SIG$signal: still running 2 s after it"
    check "SIG$signal: ended with status 0 ($status)" [ "$status" -eq 0 ]
    check "SIG$signal: the geometry is saved" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "$moved" ]
    rm "$settingsFile"
done
