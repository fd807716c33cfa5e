#!/usr/bin/env bash
# The Windows build under Wine on a virtual display: the monitor's window comes up at
# its place and size with the waiting picture that the Linux build draws, a moved
# window comes back there at the next start, and closing ends it with status 0; a GO
# fed to cindravox-stdin turns the window green at once, then it settles to the picture
# of the message, as on Linux; the decode tool reads a binary capture holding 0x1A and
# CR LF bytes, from a file and from standard input, and writes LF line ends. Needs
# WINEPREFIX (scripts/wine-session.sh) and CINDRAVOX_MONITOR, CINDRAVOX_STDIN,
# CINDRAVOX_DECODE and CINDRAVOX_SHOTS.
source "$(dirname "$0")/../e2e/lib.sh"
: "${WINEPREFIX:?a Wine prefix is needed}"
start_virtual_display

monitorExe="$monitor"
monitor="wine"
settingsFile="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Application Support/Tallowmere/Cindra/settings.xml"
rm -f "$settingsFile"

start_monitor "$monitorExe"
check "client area 500 x 300 at 500, 500 ($(client_geometry "$window"))" [ "$(client_geometry "$window")" = "500 500 500 300" ]

# The picture that the Linux build draws at its first start, point by point.
check_waiting_picture "$(screenshot windows-waiting)"

wmctrl -i -r "$window" -e 0,40,60,640,360
sleep 1
moved=$(client_geometry "$window")
check "the window was moved ($moved)" [ "$moved" != "500 500 500 300" ]
close_window "$window" "$monitorPid"
check "the moved geometry is saved" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "$moved" ]

start_monitor "$monitorExe"
check "the next start shows the window there ($(client_geometry "$window"))" [ "$(client_geometry "$window")" = "$moved" ]
close_window "$window" "$monitorPid"

# Every arrival is drawn at once, though Wine never reports the display's vertical blank.
rm -f "$settingsFile"
stdinMonitor="wine"
start_stdin_monitor go "$CINDRAVOX_STDIN"
check "cindravox-stdin's window at 500, 500" [ "$(client_geometry "$window")" = "500 500 500 300" ]
check_go_pictures go windows-go
close_window "$window" "$monitorPid"

# 0x1A ends text input on Windows, and CR LF pairs are folded there: both must pass as bytes.
capture="$workFolder/capture.syx"
printf '\xf0\x7f\x1a\x02\x01\x01\x31\xf7\x0d\x0a\xf0\x7f\x0d\x02\x10\x02\xf7\x0a' > "$capture"
expected=$'Id: 26 | Lighting | Go | 1\nId: 13 | Sound | Stop'

fromFile=$(wine "$CINDRAVOX_DECODE" "$(winepath -w "$capture")" | od -An -c | tr -d ' \n')
fromStdin=$(wine "$CINDRAVOX_DECODE" < "$capture" | od -An -c | tr -d ' \n')
expectedBytes=$(printf '%s\n' "$expected" | od -An -c | tr -d ' \n')
check "a binary capture from a file, with LF line ends" [ "$fromFile" = "$expectedBytes" ]
check "a binary capture from standard input, with LF line ends" [ "$fromStdin" = "$expectedBytes" ]
