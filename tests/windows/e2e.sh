#!/usr/bin/env bash
# The Windows build under Wine on a virtual display: the monitor's window comes up at
# its place and size with the waiting picture that the Linux build draws, a moved
# window comes back there at the next start, and closing ends it with status 0; a GO
# fed to cindravox-stdin turns the window green at once, then it settles to the picture
# of the message, as on Linux; the decode tool reads a binary capture holding 0x1A and
# CR LF bytes, from a file and from standard input, and writes LF line ends. Needs
# WINEPREFIX (scripts/wine-session.sh) and CINDRAVOX_MONITOR, CINDRAVOX_STDIN,
# CINDRAVOX_DECODE and CINDRAVOX_SHOTS. Then cindravox-decode.exe --web serves the page
# and an event to curl on the host. Last, the monitor takes its crew view from the
# options file in %APPDATA% and lists the address on its waiting picture.
source "$(dirname "$0")/../e2e/lib.sh"
: "${WINEPREFIX:?a Wine prefix is needed}"
start_virtual_display

monitorExe="$monitor"
monitor="wine"
settingsFile="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Application Support/Tallowmere/Cindra/settings.xml"
rm -f "$settingsFile"

start_monitor "$monitorExe"
check_geometry "client area 500 x 300 at 500, 500" "$window" "500 500 500 300"

# The picture that the Linux build draws at its first start, point by point.
check_waiting_picture "$(screenshot windows-waiting)"

move_window "$window" 40,60,640,360
check "the window was moved ($moved)" [ "$moved" != "500 500 500 300" ]
close_window "$window" "$monitorPid"
check "the moved geometry is saved" [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "$moved" ]

start_monitor "$monitorExe"
check_geometry "the next start shows the window there" "$window" "$moved"
close_window "$window" "$monitorPid"

# Every arrival is drawn at once, though Wine never reports the display's vertical blank.
rm -f "$settingsFile"
stdinMonitor="wine"
start_stdin_monitor go "$CINDRAVOX_STDIN"
check_geometry "cindravox-stdin's window at 500, 500" "$window" "500 500 500 300"
check_go_pictures go windows-go
close_window "$window" "$monitorPid"

# The show log, in its default folder under %LOCALAPPDATA%: the Id, then the MSC time and
# the timecode, empty for a GO with no timecode running.
showLog="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Cindravox/Show log/$(date +%F).csv"
check "the GO is in the show log in %LOCALAPPDATA%" \
    bash -c "tr -d '\r' < '$showLog' | grep -q '^[-0-9T:.+]*,\"stdin\",1,\"Lighting\",\"Go\",\"1.5\",\"2\",\"\",F0 7F 01 02 01 01 31 2E 35 00 32 F7,[0-9]*,,\$'"

# 0x1A ends text input on Windows, and CR LF pairs are folded there: both must pass as bytes.
capture="$workFolder/capture.syx"
printf '\xf0\x7f\x1a\x02\x01\x01\x31\xf7\x0d\x0a\xf0\x7f\x0d\x02\x10\x02\xf7\x0a' > "$capture"
expected=$'Id: 26 | Lighting | Go | 1\nId: 13 | Sound | Stop'

fromFile=$(wine "$CINDRAVOX_DECODE" "$(winepath -w "$capture")" | od -An -c | tr -d ' \n')
fromStdin=$(wine "$CINDRAVOX_DECODE" < "$capture" | od -An -c | tr -d ' \n')
expectedBytes=$(printf '%s\n' "$expected" | od -An -c | tr -d ' \n')
check "a binary capture from a file, with LF line ends" [ "$fromFile" = "$expectedBytes" ]
check "a binary capture from standard input, with LF line ends" [ "$fromStdin" = "$expectedBytes" ]

# The crew view: cindravox-decode.exe --web serves the page and the feed to a client
# on the host, from Wine's sockets.
webPort=$((20000 + RANDOM % 12000))
mkfifo "$workFolder/web.in"
exec {webInput}<>"$workFolder/web.in"
# (Without the test's end of its input, so that closing that ends it.)
wine "$CINDRAVOX_DECODE" --web "$webPort" --web-bind 127.0.0.1 < "$workFolder/web.in" > "$workFolder/web.out" 2> "$workFolder/web.err" {webInput}>&- &
webPid=$!
startedPids+=("$webPid")
check "the tool says where to look" timeout 60 bash -c "until grep -q 'web view on http://127.0.0.1:$webPort/' '$workFolder/web.err'; do sleep 0.2; done"
check "the page, with its safety headers" bash -c "curl -s -i 'http://127.0.0.1:$webPort/' | tr -d '\r' | grep -qx \"Content-Security-Policy: default-src 'self'\""
check "its script" bash -c "curl -s 'http://127.0.0.1:$webPort/crew.js' | grep -q 'Last-Event-ID'"
check "an unknown path: 404" [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$webPort/nothing")" = 404 ]

curl -sN "http://127.0.0.1:$webPort/events" > "$workFolder/web-events" {webInput}>&- &
curlPid=$!
startedPids+=("$curlPid")
timeout 10 bash -c "until grep -q ': live' '$workFolder/web-events'; do sleep 0.1; done" || true
echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" >&"$webInput"
check "a GO reaches the viewer as an event" timeout 10 bash -c "until grep -q '^data: .*\"cueNumber\":\"1.5\".*\"source\":\"stdin\"' '$workFolder/web-events'; do sleep 0.1; done"

set +e
wine "$CINDRAVOX_DECODE" --web "$webPort" --web-bind 127.0.0.1 < /dev/null 2> "$workFolder/web-in-use"
status=$?
set -e
check "a second copy on the port: status 1 ($status, $(tr -d '\r' < "$workFolder/web-in-use"))" \
    bash -c "[ $status -eq 1 ] && grep -q '^cindravox-decode: web port $webPort on 127.0.0.1: ' '$workFolder/web-in-use'"

exec {webInput}>&-
check "the end of its input ends the tool" ends_within "$webPid" 20
check "with status 0 ($status)" [ "$status" -eq 0 ]
check "and the viewer's feed" ends_within "$curlPid" 10

# A network MIDI session: cindravox-decode.exe --rtp-midi, invited by the independent
# peer (npm's rtpmidi) on the host's loopback through Wine's sockets, decodes its GO.
rtpPort=$((20000 + RANDOM % 12000))
wine "$CINDRAVOX_DECODE" --rtp-midi "$rtpPort" --rtp-midi-name "Wine monitor" < /dev/null > "$workFolder/rtp.out" 2> "$workFolder/rtp.err" &
rtpPid=$!
startedPids+=("$rtpPid")
check "the session says where to add it" timeout 60 bash -c "until grep -q 'network MIDI session \"Wine monitor\" on 127.0.0.1:$rtpPort' '$workFolder/rtp.err'; do sleep 0.2; done"
check "and what Wine offers for the announcement ($(grep announced "$workFolder/rtp.err" | tr -d '\r'))" grep -q 'is not announced on the network' "$workFolder/rtp.err"
check "the peer invites it and sends a GO" bash -c "timeout 30 node '$(dirname "$0")/../network/peer.js' invite $rtpPort node-peer $((rtpPort + 100)) 1.5/2 2> /dev/null | grep -q '^sent 1.5/2'"
check "the GO is decoded, named by the peer" timeout 10 bash -c "until tr -d '\r' < '$workFolder/rtp.out' | grep -qx '\[node-peer (127.0.0.1)\] Id: 1 | Lighting | Go | List:2 | 1.5'; do sleep 0.2; done"
check "the peer joined" bash -c "tr -d '\r' < '$workFolder/rtp.err' | grep -qx 'cindravox-decode: network MIDI: node-peer (127.0.0.1) joined'"
kill "$rtpPid" 2>/dev/null || true
wait "$rtpPid" 2>/dev/null || true

# The options file beside settings.xml in %APPDATA%, as Notepad writes it: its web
# port is served, and the waiting picture lists, under Wine's no MIDI input, that there
# is none, the address and the mistake.
optionsFile="$(dirname "$settingsFile")/options.ini"
optionsPort=$((20000 + RANDOM % 12000))
printf '\357\273\277web = %s\r\nweb-bind = 127.0.0.1\r\nwbe = 1\r\n' "$optionsPort" > "$optionsFile"
rm -f "$settingsFile"
start_monitor "$monitorExe"
check "the options file's web port is served" \
    timeout 30 bash -c "until [ \"\$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:$optionsPort/)\" = 200 ]; do sleep 0.5; done"
check "and serves the show log's day" \
    bash -c "[ \"\$(curl -s 'http://127.0.0.1:$optionsPort/log/$(date +%F).csv')\" = \"\$(cat '$showLog')\" ]"
optionsShot=$(screenshot windows-options)
check_notes_drawn "$optionsShot" 3
close_window "$window" "$monitorPid"
rm -f "$optionsFile"
