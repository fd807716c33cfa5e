#!/usr/bin/env bash
# The monitor with --udp: MSC over Ethernet on the loopback is shown as a GO from a MIDI
# input is, flash and picture; datagrams that are not MSC over Ethernet change nothing;
# a port in use leaves the monitor watching MIDI, with the reason on standard error.
# Also the monitor's command line: usage errors and --help.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))

# send_datagram NAME HEX: the message in HEX as MSC over Ethernet to the monitor's port,
# with its length field; NAME is unused, as check_go_pictures passes it.
send_datagram()
{
    local bytes=($2) length
    length=$(printf '%02x' $(( 12 + ${#bytes[@]} )))
    send_raw 47 4d 41 00 4d 53 43 00 "$length" 00 00 00 "${bytes[@]}"
}

# send_raw HEX...: one datagram of these bytes, through bash's /dev/udp.
send_raw()
{
    local escaped=""
    [ $# -gt 0 ] && escaped=$(printf '\\x%s' "$@")
    printf "$escaped" > "/dev/udp/127.0.0.1/$port"
}

for arguments in "--udp 0" "--udp 65536" "--udp six" "--bind 127.0.0.1" "--udp $port --bind localhost" "--unknown" "--rtp-midi-name Desk"; do
    set +e
    "$monitor" $arguments > "$workFolder/usage.out" 2> "$workFolder/usage.err"
    status=$?
    set -e
    check "Cindravox $arguments: status 2 ($status)" [ "$status" -eq 2 ]
    check "Cindravox $arguments: the reason names the program" grep -q "^cindravox: " "$workFolder/usage.err"
done

check "--help lists the options" bash -c "'$monitor' --help | grep -q -- '--follow-inputs' && '$monitor' --help | grep -q -- '--udp PORT'"
check "--version names the Linux command" [ "$("$monitor" --version)" = "cindravox 1.0.0" ]
check "--help's usage and examples name the Linux command" \
    bash -c "'$monitor' --help | grep -q '^Usage: cindravox ' && ! '$monitor' --help | grep -q '^  Cindravox '"

start_stdin_monitor monitor --udp "$port"

# Junk, an empty datagram, a header alone, MSC cut short, SysEx that is not MSC and one
# of the largest size change nothing and end nothing.
send_raw 6a 75 6e 6b
send_raw
send_raw 47 4d 41 00 4d 53 43 00 00 00 00 00
send_raw 47 4d 41 00 4d 53 43 00 0f 00 00 00 f0 7f 01
send_raw 47 4d 41 00 4d 53 43 00 10 00 00 00 f0 43 10 f7
{ printf 'GMA\0MSC\0\0\0\0\0'; head -c 65495 /dev/zero | tr '\0' '\360'; } | dd bs=65507 iflag=fullblock count=1 status=none > "/dev/udp/127.0.0.1/$port"
sleep 0.5
check "the monitor is still running" kill -0 "$monitorPid"
check_waiting_picture "$(screenshot udp-ignored)"

check_go_pictures monitor udp-go send_datagram

# A datagram with a wrong length field is shown all the same: a Stop, whose top strip
# has its command in the middle and no cue number.
send_raw 47 4d 41 00 4d 53 43 00 00 00 00 00 f0 7f 01 02 01 02 f7
# Once the flash is over and the GO's cue number gone.
deadline=$((SECONDS + 20))
stopShot=$(screenshot udp-stop)
until { [ "$(pixel "$stopShot" 505 795)" = 1c1c1c ] && [ "$(count_pixels "$stopShot" 650 580 200 140 ffffff)" -eq 0 ]; } \
      || [ "$SECONDS" -ge "$deadline" ]; do
    stopShot=$(screenshot udp-stop)
done
check "a wrong length field: the Stop replaces the GO's cue number" [ "$(count_pixels "$stopShot" 650 580 200 140 ffffff)" -eq 0 ]
check "and its command is shown" [ "$(count_pixels "$stopShot" 700 500 100 45 ffffff)" -gt 20 ]

# A second monitor on the same port: it says why on standard error, in one line, and
# goes on watching its MIDI input.
firstWindow=$window
firstPid=$monitorPid
start_stdin_monitor second --udp "$port"
check "the port in use is said ($(cat "$workFolder/second.log"))" \
    [ "$(cat "$workFolder/second.log")" = "cindravox-stdin: UDP port $port: Address already in use" ]
move_window "$window" 100,100,-1,-1
# Once it is drawn at its new place, its flash is watched from before the GO is sent.
picture_when udp-port-in-use-moved 105 395 1c1c1c > /dev/null
start_flash_watch 105 395
send_to second "F0 7F 01 02 01 01 31 2E 35 00 32 F7"
flash_seen
check "the second monitor shows a GO from MIDI ($flashColour)" greenish_colour "$flashColour"
close_window "$window" "$monitorPid"
close_window "$firstWindow" "$firstPid"
