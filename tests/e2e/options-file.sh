#!/usr/bin/env bash
# The options file beside settings.xml: the monitor takes the crew view and MSC over
# Ethernet from it, leaves out a mistake and says it with its line, on standard error
# and on the waiting picture, with the page's address and the UDP port; a GO over UDP
# replaces the list with the cue. Then --fullscreen: the whole screen, no frame, on top,
# the flash over all of it, and the framed geometry kept in settings.xml.
source "$(dirname "$0")/lib.sh"
start_virtual_display

udpPort=$((20000 + RANDOM % 6000))
webPort=$((26000 + RANDOM % 6000))
optionsFile="$(dirname "$settingsFile")/options.ini"
mkdir -p "$(dirname "$optionsFile")"
printf '# set up for the show\nweb = %s\nwbe = 9090\nudp = %s\nweb-bind = "127.0.0.1"\n' "$webPort" "$udpPort" > "$optionsFile"

start_stdin_monitor monitor
log="$workFolder/monitor.log"
check "the mistake is said with its line ($(cat "$log"))" grep -qx 'cindravox-stdin: options.ini line 3: unknown option "wbe"' "$log"
check "the UDP port" grep -qx "MSC over Ethernet on UDP port $udpPort" "$log"
check "the crew view's address" grep -qx "web view on http://127.0.0.1:$webPort/" "$log"
check "nothing else" [ "$(wc -l < "$log")" -eq 3 ]

waiting=$(screenshot options-waiting)
check "the waiting line in white at the centre" [ "$(count_pixels "$waiting" 560 635 380 30 ffffff)" -gt 200 ]
check "nothing white above it" [ "$(count_pixels "$waiting" 500 500 500 120 ffffff)" -eq 0 ]
# The notes: three grey lines between the waiting line (ending at y 665) and the logo.
check_notes_drawn "$waiting" 3
check "the last note lies below where the cue number will be" [ "$(count_drawn "$waiting" 600 703 250 12)" -gt 50 ]

check "the crew view answers at the address shown" \
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$webPort/")" = 200 ]

send_datagram()
{
    local bytes=($2) length
    length=$(printf '%02x' $(( 12 + ${#bytes[@]} )))
    printf "$(printf '\\x%s' 47 4d 41 00 4d 53 43 00 "$length" 00 00 00 "${bytes[@]}")" > "/dev/udp/127.0.0.1/$udpPort"
}

check_go_pictures monitor options-go send_datagram
check "the notes are gone with the first message" [ "$(count_drawn "$CINDRAVOX_SHOTS/options-go-settled.png" 600 703 250 12)" -eq 0 ]
close_window "$window" "$monitorPid"
check "the options file is left as it was" grep -qx 'wbe = 9090' "$optionsFile"

# --print-options: the file and the command line together, in the file's format.
"$stdinMonitor" --follow-inputs --print-options < /dev/null > "$workFolder/printed.ini" 2> "$workFolder/printed.err"
check "--print-options: the file's options and the command line's ($(tr '\n' ' ' < "$workFolder/printed.ini"))" \
    [ "$(sort "$workFolder/printed.ini" | tr '\n' ' ')" = "follow-inputs=true udp=$udpPort web-bind=\"127.0.0.1\" web=$webPort " ]
check "and says what it left out" grep -qx 'cindravox-stdin: options.ini line 3: unknown option "wbe"' "$workFolder/printed.err"

# Full screen, from the command line, with no options file.
write_settings 100 100 500 300
start_stdin_monitor full --fullscreen --no-options
check_geometry "the whole screen" "$window" "0 0 1600 1200"
check_geometry "no frame around it" "$window" "0 0 1600 1200" frame
check "on top of the others" bash -c "xprop -id '$window' _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
check "a plain waiting picture ($(cat "$workFolder/full.log"))" [ ! -s "$workFolder/full.log" ]
# The whole screen flashes, solid at first: read the moment its first point turns green.
corners=(2 2 1597 2 2 1197 1597 1197 800 1100)
start_flash_watch "${corners[@]}"
send_to full "F0 7F 01 02 01 01 31 2E 35 00 32 F7"
flash_seen
check_flash_colours "${corners[@]}"
settled=$(picture_when fullscreen-settled 2 1197 1c1c1c)
check "then the cue, big, in the middle of the screen" [ "$(count_pixels "$settled" 500 400 600 400 ffffff)" -gt 5000 ]
close_window "$window" "$monitorPid"
check "settings.xml keeps the framed window's geometry" \
    [ "$(setting xpos) $(setting ypos) $(setting width) $(setting height)" = "100 100 500 300" ]

start_stdin_monitor framed --no-options
check_geometry "the next start without it is framed, where it was" "$window" "100 100 500 300"
close_window "$window" "$monitorPid"
