#!/usr/bin/env bash
# The real-MIDI checks of the Linux programs, run by guest.sh inside the virtual machine,
# as root in a chroot on the host's filesystem, with the kernel's ALSA sequencer (see
# lib.sh).
#
# Arguments: the checks to run (all, in this order, when none is named). Needs
# CINDRAVOX_BUILD (a build folder), CINDRAVOX_WORK (the shared work folder) and
# CINDRAVOX_SHOTS (where screenshots go).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

decode="$CINDRAVOX_BUILD/tools/cindravox-decode"
monitor="$CINDRAVOX_BUILD/app/Cindravox_artefacts/Release/Cindravox"

allChecks=(new-card list-ports every-input long-go between-other-traffic burst
           go-amid-long-sysex monitor input-goes-away input-appears monitor-follows-inputs)

# start_decoder: cindravox-decode --midi, writing to $work/out and $work/err.
start_decoder()
{
    "$decode" --midi > "$work/out" 2> "$work/err" &
    decoderPid=$!
    wait_for "$work/err" "listening on" || fail "cindravox-decode did not start"
}

# stop_process PID NAME: SIGTERM ends it within 10 s with status 0.
stop_process()
{
    kill -TERM "$1"
    ends_within "$1" 10 || fail "$2 still running 10 s after SIGTERM"
    check "$2 ends with status 0 on SIGTERM ($status)" [ "$status" -eq 0 ]
}

check_new_card()
{
    start_decoder
    check "cindravox-decode's sequencer client is called cindravox-decode" [ -n "$(client_id cindravox-decode)" ]
    check "it listens on Midi Through" grep -qFx "cindravox-decode: listening on Midi Through Port-0" "$work/err"

    local loaded
    loaded=$(date +%s%N)
    check "the virtual MIDI card is loaded" load_virtual_card

    for port in 0 1 2 3; do
        check "the new input VirMIDI 0-$port is announced" wait_for "$work/err" "listening on VirMIDI 0-$port" 5
    done

    echo "  (announced $(( ($(date +%s%N) - loaded) / 1000000 )) ms after the card was loaded)"
    send 2 $(go 3.5)
    check "a GO from the new card is printed with its input's name" printed "[VirMIDI 0-2] Id: 1 | Lighting | Go | 3.5"
    stop_process "$decoderPid" cindravox-decode
}

check_list_ports()
{
    load_virtual_card
    local expected=$'Midi Through Port-0\nVirMIDI 0-0\nVirMIDI 0-1\nVirMIDI 0-2\nVirMIDI 0-3'
    local listed
    listed=$("$decode" --list-ports 2>/dev/null | sort)
    check "--list-ports lists the five inputs ($(echo $listed))" [ "$listed" = "$expected" ]
}

check_every_input()
{
    load_virtual_card
    start_decoder

    check_go_from_every_input
    stop_process "$decoderPid" cindravox-decode
}

check_long_go()
{
    load_virtual_card
    start_decoder
    # 300 bytes in all: 9 of MSC around a cue number of 291 digits and its list, 2, at
    # the end. The list shows that the message came whole; the number is shown cut to
    # its first 63 characters, as every cue text is.
    local cue
    cue=$(printf '1%.0s' $(seq 291))
    send 0 $(go "$cue" | sed 's/ F7$/ 00 32 F7/')
    check "a 300-byte GO arrives whole" printed "[VirMIDI 0-0] Id: 1 | Lighting | Go | List:2 | ${cue:0:63}…"
    stop_process "$decoderPid" cindravox-decode
}

check_between_other_traffic()
{
    load_virtual_card
    start_decoder
    check_gos_amid_other_traffic
    check "and nothing else" [ "$(wc -l < "$work/out")" -eq 2 ]
    stop_process "$decoderPid" cindravox-decode
}

check_burst()
{
    load_virtual_card
    start_decoder
    rm -f "$work/burst-expected"
    send_gos 1 "" 200 0
    printed "[VirMIDI 0-1] Id: 1 | Lighting | Go | 200" >/dev/null
    check "a burst of 200 GOs on one input arrives complete and in order" diff -q "$work/burst-expected" "$work/out"
    stop_process "$decoderPid" cindravox-decode
}

check_go_amid_long_sysex()
{
    load_virtual_card
    start_decoder
    # A long non-MSC System Exclusive message, held open while another input sends a GO.
    send 1 F0 43 10 $(printf '%.0s 55' $(seq 400))
    send 2 $(go 4)
    send 1 $(printf '%.0s 66' $(seq 400)) F7
    send 1 $(go 8)
    check "a GO arrives whole while another input's long SysEx is half delivered" printed "[VirMIDI 0-2] Id: 1 | Lighting | Go | 4"
    check "and the input with the long SysEx goes on delivering" printed "[VirMIDI 0-1] Id: 1 | Lighting | Go | 8"
    stop_process "$decoderPid" cindravox-decode
}

# start_monitor [ARGS...]: the Cindravox monitor, once its window is there and its client is.
start_monitor()
{
    start_display
    "$monitor" "$@" > "$work/monitor.log" 2>&1 &
    monitorPid=$!

    for _ in $(seq 300); do
        xdotool search --name '^Cindravox$' >/dev/null 2>&1 && [ -n "$(client_id Cindravox)" ] && break
        sleep 0.1
    done

    check "the monitor's window is there" bash -c "xdotool search --name '^Cindravox\$' >/dev/null"
    monitorClient=$(client_id Cindravox)
    check "its sequencer client is called Cindravox" [ -n "$monitorClient" ]
}

# subscribed PORT: the monitor's client receives from the input called PORT.
subscribed()
{
    client_subscribed "$monitorClient" "$1"
}

check_monitor()
{
    load_virtual_card
    start_monitor

    for port in "Midi Through Port-0" "VirMIDI 0-0" "VirMIDI 0-1" "VirMIDI 0-2" "VirMIDI 0-3"; do
        check "the monitor is subscribed to $port" subscribed "$port"
    done

    check_monitor_pictures alsa

    stop_process "$monitorPid" "the monitor"
    local settings="$HOME/.config/Application Support/Tallowmere/Cindra/settings.xml"
    check "its geometry is saved" grep -q 'name="width" val="500"' "$settings"
    check "its client is gone" [ -z "$(client_id Cindravox)" ]
    check "and no subscription is left" bash -c "! aconnect -l | grep -q 'Connecting To:'"
}

# port_of_pid PID FORMAT: the first port of the client that process PID made, as awk
# prints FORMAT, in which client, port and name are known.
port_of_pid()
{
    aconnect -l | awk -v pid="pid=$1]" "$portName"'
        /^client / { ours = index ($0, pid) > 0; client = $2; sub (/:$/, "", client) }
        ours && /^ +[0-9]+ / { port = $1; name = port_name($0); print '"$2"'; exit }'
}

# start_sequencer_client TCP_PORT [HOST]: a user-space client with an input port (aseqnet,
# the ALSA network bridge, as a server, or as a client of the server on HOST); sets
# clientPid, clientPort (its port's name) and clientAddress.
start_sequencer_client()
{
    aseqnet -p "$@" > "$work/aseqnet-$$-$RANDOM.log" 2>&1 &
    clientPid=$!
    clientPort=""

    for _ in $(seq 100); do
        clientPort=$(port_of_pid "$clientPid" name)
        [ -n "$clientPort" ] && break
        sleep 0.1
    done

    clientAddress=$(port_of_pid "$clientPid" 'client ":" port')
    check "a user-space sequencer client is there (port '$clientPort', $clientAddress)" [ -n "$clientPort" ]
}

check_input_goes_away()
{
    load_virtual_card
    start_sequencer_client 40002
    start_monitor
    check "the monitor is subscribed to the user-space client's port" subscribed "$clientPort"
    start_decoder
    check "so is cindravox-decode" grep -qE "listening on (.*, )?$clientPort(, |\$)" "$work/err"

    kill "$clientPid"
    wait "$clientPid" 2>/dev/null
    check "cindravox-decode says that the input went away" wait_for "$work/err" "$clientPort went away" 5

    send 0 $(go 2.5)
    check "the other inputs keep delivering" printed "[VirMIDI 0-0] Id: 1 | Lighting | Go | 2.5"
    local shot
    shot=$(picture_when alsa-after-input-went-away 505 795 1c1c1c)
    check "the monitor is up and shows the GO" [ "$(count_pixels "$shot" 650 580 200 140 ffffff)" -gt 500 ]
    stop_process "$decoderPid" cindravox-decode
    stop_process "$monitorPid" "the monitor"
}

check_input_appears()
{
    load_virtual_card
    start_monitor
    start_decoder
    start_sequencer_client 40003
    check "cindravox-decode opens the input that appeared" wait_for "$work/err" "listening on $clientPort" 5
    check "the monitor does not open it" not subscribed "$clientPort"
    check "and still has them" subscribed "VirMIDI 0-0"
    stop_process "$decoderPid" cindravox-decode
    stop_process "$monitorPid" "the monitor"
    kill "$clientPid"
}

# play_sysex ADDRESS HEX...: one System Exclusive message (F0 to F7, under 128 bytes) sent
# by aplaymidi to the sequencer port at ADDRESS, as a one-track standard MIDI file; it
# returns once the message is sent (aplaymidi waits 2 s after a song by default).
play_sysex()
{
    local address="$1" file="$work/sysex.mid"
    shift
    local data=("${@:2}")
    local length=${#data[@]}
    local track=(00 F0 "$(printf '%02X' "$length")" "${data[@]}" 00 FF 2F 00)
    printf "$(printf '\\x%s' 4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 \
                              "$(printf '%02X' ${#track[@]})" "${track[@]}")" > "$file"
    aplaymidi -d 0 -p "$address" "$file"
}

# start_net_input TCP_PORT: a new input, the port of an aseqnet server, and a client of it
# through which net_message_flashes sends; sets netServerPid, netInput (the input's
# client:port), netSenderPid and netSenderAddress. What the client's port receives comes out of the server's port.
start_net_input()
{
    start_sequencer_client "$1"
    netServerPid=$clientPid
    netInput=$clientAddress
    start_sequencer_client "$1" 127.0.0.1
    netSenderPid=$clientPid
    netSenderAddress=$clientAddress
}

# stop_net_input: ends both aseqnet processes, with SIGKILL if one has not ended 5 s
# (at the guest's pace) after SIGTERM, and never waits longer: a plain wait for them
# once held a whole guest run until its time limit.
stop_net_input()
{
    local pid
    kill "$netSenderPid" "$netServerPid" 2>/dev/null

    for pid in "$netSenderPid" "$netServerPid"; do
        ends_within "$pid" $((5 * pace)) || { kill -KILL "$pid" 2>/dev/null; ends_within "$pid" $((5 * pace)) || true; }
    done
}

# net_message_flashes NAME HEX...: the message, sent through the input that appeared,
# turns the window green; the settled picture is kept as NAME-settled.
net_message_flashes()
{
    local name="$1"
    shift
    start_flash_watch
    play_sysex "$netSenderAddress" "$@"
    flash_seen
    check "a message from the input that appeared turns the window green ($flashColour)" greenish_colour "$flashColour"
    settled=$(picture_when "$name-settled" 505 795 1c1c1c)
}

check_monitor_follows_inputs()
{
    load_virtual_card
    start_monitor --follow-inputs
    check "the monitor is subscribed to the inputs there at its start" subscribed "VirMIDI 0-0"

    # Both aseqnet ports are called Network, and both are inputs: they are told apart by
    # their addresses.
    start_net_input 40004
    check "it opens an input that appears ($netInput)" wait_for_condition address_subscribed "$monitorClient" "$netInput"
    local settled
    net_message_flashes alsa-follow-go $(go 7)
    check "then shows the GO's Id line" [ "$(count_pixels "$settled" 508 505 100 40 ffffff)" -gt 20 ]
    check "and its cue number" [ "$(count_pixels "$settled" 650 580 200 140 ffffff)" -gt 300 ]

    stop_net_input
    check "the input is gone" [ -z "$(port_of_pid "$netServerPid" name)" ]
    # The sequencer gives a new client the number of one that went away; had the monitor
    # not looked in between, it would take the new input for the old one.
    check "the monitor closes the inputs that went away" wait_for_condition not client_has_port "$monitorClient" Network

    start_net_input 40005
    check "it opens the input again when it comes back ($netInput)" wait_for_condition address_subscribed "$monitorClient" "$netInput"
    net_message_flashes alsa-follow-stop F0 7F 01 02 01 02 F7
    check "then shows the Stop, which has no cue number" [ "$(count_pixels "$settled" 650 580 200 140 ffffff)" -eq 0 ]

    stop_process "$monitorPid" "the monitor"
    # Ended before the next check lists the inputs, where a client still going would be one.
    stop_net_input
}

run_checks "$@"
