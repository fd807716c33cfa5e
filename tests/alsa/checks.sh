#!/usr/bin/env bash
# The real-MIDI checks, run by guest.sh inside the virtual machine, as root in a chroot
# on the host's filesystem, with the kernel's ALSA sequencer: snd-seq-dummy's "Midi
# Through Port-0" from the start, and snd-virmidi's four "VirMIDI 0-N" ports once the
# first check (or any other) has loaded it. Bytes written to /dev/snd/midiC0DN enter
# the sequencer from "VirMIDI 0-N", as from a MIDI interface; the driver drops a write
# that holds several messages, so each message is one write.
#
# Arguments: the checks to run (all, in this order, when none is named). Needs
# CINDRAVOX_BUILD (a build folder), CINDRAVOX_WORK (the shared work folder) and
# CINDRAVOX_SHOTS (where screenshots go).
set -uo pipefail
here=$(dirname "$0")
source "$here/../checks.sh"
source "$here/../e2e/pictures.sh"

decode="$CINDRAVOX_BUILD/tools/cindravox-decode"
monitor="$CINDRAVOX_BUILD/app/Cindravox_artefacts/Release/Cindravox"
work=$(mktemp -d)
mkdir -p "$CINDRAVOX_SHOTS"
export HOME="$work/home"
mkdir -p "$HOME"

allChecks=(new-card list-ports every-input long-go between-other-traffic burst
           go-amid-long-sysex monitor input-goes-away input-appears monitor-follows-inputs)

go()    # go CUE: a GO of device 1, Lighting, with that cue number, as hex
{
    printf 'F0 7F 01 02 01 01'
    printf ' %02X' $(printf '%s' "$1" | od -An -v -tu1)
    printf ' F7'
}

# send DEVICE HEX...: one message, in one write, into VirMIDI 0-DEVICE.
send()
{
    local device="/dev/snd/midiC0D$1" bytes
    shift
    bytes=$(printf '\\x%s' $*)
    printf "$bytes" > "$device"
}

load_virtual_card()
{
    [ -e /dev/snd/midiC0D3 ] && return 0
    insmod "$CINDRAVOX_WORK/snd-virmidi.ko" || return 1

    for _ in $(seq 100); do
        [ -e /dev/snd/midiC0D3 ] && return 0
        sleep 0.1
    done

    return 1
}

# wait_for FILE TEXT [SECONDS]: FILE holds TEXT within SECONDS (10).
wait_for()
{
    for _ in $(seq $((${3:-10} * 10))); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done

    echo "  (after ${3:-10} s, $1 holds: $(tr '\n' '|' < "$1" 2>/dev/null))"
    return 1
}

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

not()
{
    ! "$@"
}

# wait_for_condition COMMAND...: the command succeeds within 10 s.
wait_for_condition()
{
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done

    return 1
}

# printed TEXT: the decoder printed a line that is exactly TEXT, within 10 s.
printed()
{
    for _ in $(seq 100); do
        grep -qFx -- "$1" "$work/out" && return 0
        sleep 0.1
    done

    echo "  (the decoder printed: $(tr '\n' '|' < "$work/out"))"
    return 1
}

# The sequencer's client and ports, as aconnect lists them.
client_id()     # client_id NAME: the number of the client called NAME
{
    aconnect -l | sed -n "s/^client \([0-9]*\): '$1'.*/\1/p" | head -n 1
}

# aconnect -l lists each client, its ports (names padded with spaces) and each port's
# subscribers; port_name, an awk function, takes the name out of a port's line.
portName='function port_name(line) { sub (/^ +[0-9]+ '"'"'/, "", line); sub (/ *'"'"'.*$/, "", line); return line }'

port_address()  # port_address NAME: the client:port of the port called NAME
{
    aconnect -l | awk -v port="$1" "$portName"'
        /^client / { client = $2; sub (/:$/, "", client) }
        /^ +[0-9]+ / && port_name($0) == port { print client ":" $1; exit }'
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

    for port in 0 1 2 3; do
        send "$port" $(go "$port.1")
        check "a GO written to VirMIDI 0-$port is printed with its name" printed "[VirMIDI 0-$port] Id: 1 | Lighting | Go | $port.1"
    done

    local from to
    from=$(port_address "VirMIDI 0-3")
    to=$(port_address "Midi Through Port-0")
    check "VirMIDI 0-3 ($from) is routed into Midi Through ($to)" aconnect "$from" "$to"
    send 3 $(go 9)
    check "a GO routed into Midi Through is printed with its name" printed "[Midi Through Port-0] Id: 1 | Lighting | Go | 9"
    aconnect -d "$from" "$to"
    stop_process "$decoderPid" cindravox-decode
}

check_long_go()
{
    load_virtual_card
    start_decoder
    # 300 bytes in all: 7 of MSC around a cue number of 293 digits.
    local cue
    cue=$(printf '1%.0s' $(seq 293))
    send 0 $(go "$cue")
    check "a 300-byte GO arrives whole" printed "[VirMIDI 0-0] Id: 1 | Lighting | Go | $cue"
    stop_process "$decoderPid" cindravox-decode
}

check_between_other_traffic()
{
    load_virtual_card
    start_decoder
    send 1 90 3C 64
    send 1 3D 64            # running status
    send 1 F8               # clock
    send 1 $(go 5)
    send 1 FE               # active sensing
    send 1 3E 64
    send 1 F8
    send 1 $(go 6)
    send 1 80 3C 00
    check "a GO after notes and clock is printed" printed "[VirMIDI 0-1] Id: 1 | Lighting | Go | 5"
    check "and one after running status and active sensing" printed "[VirMIDI 0-1] Id: 1 | Lighting | Go | 6"
    check "and nothing else" [ "$(wc -l < "$work/out")" -eq 2 ]
    stop_process "$decoderPid" cindravox-decode
}

check_burst()
{
    load_virtual_card
    start_decoder
    local expected="$work/burst-expected" i
    exec 5> /dev/snd/midiC0D1

    for i in $(seq 200); do
        printf "$(printf '\\x%s' $(go "$i"))" >&5
        echo "[VirMIDI 0-1] Id: 1 | Lighting | Go | $i" >> "$expected"
    done

    exec 5>&-
    printed "[VirMIDI 0-1] Id: 1 | Lighting | Go | 200" >/dev/null
    check "a burst of 200 GOs on one input arrives complete and in order" diff -q "$expected" "$work/out"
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

# Xvfb without a window manager (openbox hangs under emulation).
start_display()
{
    [ -n "${DISPLAY:-}" ] && return 0
    local displayFile="$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$displayFile" 2>/dev/null &

    for _ in $(seq 300); do
        [ -s "$displayFile" ] && break
        sleep 0.1
    done

    [ -s "$displayFile" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$displayFile")"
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
    aconnect -l | awk -v port="$1" -v client="$monitorClient" "$portName"'
        /^client / { inPort = 0 }
        /^ +[0-9]+ / { inPort = port_name($0) == port }
        inPort && /Connecting To:/ && $0 ~ "[ ,]" client ":" { found = 1 }
        END { exit ! found }'
}

# picture_when NAME X Y COLOUR: takes screenshot NAME until the point has the colour, for
# 20 s at most; prints the screenshot's file.
picture_when()
{
    local shot deadline=$((SECONDS + 20))

    while :; do
        shot=$(screenshot "$1")
        [ "$(pixel "$shot" "$2" "$3")" = "$4" ] || [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.2
    done

    echo "$shot"
}

# greenish SHOT: the window shows the arrival flash, solid or fading.
greenish()
{
    local colour red green
    colour=$(pixel "$1" 505 795)
    red=$((16#${colour:0:2}))
    green=$((16#${colour:2:2}))
    [ "$green" -ge $((red + 64)) ]
}

check_monitor()
{
    load_virtual_card
    start_monitor

    for port in "Midi Through Port-0" "VirMIDI 0-0" "VirMIDI 0-1" "VirMIDI 0-2" "VirMIDI 0-3"; do
        check "the monitor is subscribed to $port" subscribed "$port"
    done

    # The window stays black a few seconds before its first paint under emulation.
    check_waiting_picture "$(picture_when alsa-waiting 505 505 1c1c1c)"
    send 0 $(go 1.5 | sed 's/ F7$/ 00 32 F7/')
    local flash
    flash=$(screenshot alsa-flash)
    check "a GO from VirMIDI 0-0 turns the window green ($(pixel "$flash" 505 795))" greenish "$flash"
    check_settled_go_picture "$(picture_when alsa-settled 505 795 1c1c1c)"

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
# through which play_net_sysex sends; sets netServerPid, netInput, netSenderPid and
# netSenderAddress. What the client's port receives comes out of the server's port.
start_net_input()
{
    start_sequencer_client "$1"
    netServerPid=$clientPid
    netInput=$clientPort
    start_sequencer_client "$1" 127.0.0.1
    netSenderPid=$clientPid
    netSenderAddress=$clientAddress
}

# net_message_flashes NAME HEX...: the message, sent through the input that appeared,
# turns the window green within 10 s; the settled picture is kept as NAME-settled.
net_message_flashes()
{
    local name="$1" flash deadline=$((SECONDS + 10))
    shift
    play_sysex "$netSenderAddress" "$@"

    while :; do
        flash=$(screenshot "$name-flash")
        greenish "$flash" || [ "$SECONDS" -ge "$deadline" ] && break
    done

    check "a message from the input that appeared turns the window green ($(pixel "$flash" 505 795))" greenish "$flash"
    settled=$(picture_when "$name-settled" 505 795 1c1c1c)
}

check_monitor_follows_inputs()
{
    load_virtual_card
    start_monitor --follow-inputs
    check "the monitor is subscribed to the inputs there at its start" subscribed "VirMIDI 0-0"

    start_net_input 40004
    check "it opens an input that appears" wait_for_condition subscribed "$netInput"
    local settled
    net_message_flashes alsa-follow-go $(go 7)
    check "then shows the GO's Id line" [ "$(count_pixels "$settled" 508 505 100 40 ffffff)" -gt 20 ]
    check "and its cue number" [ "$(count_pixels "$settled" 650 580 200 140 ffffff)" -gt 300 ]

    kill "$netSenderPid" "$netServerPid"
    wait "$netSenderPid" "$netServerPid" 2>/dev/null
    check "the input is gone" [ -z "$(port_of_pid "$netServerPid" name)" ]

    start_net_input 40005
    check "it opens the input again when it comes back" wait_for_condition subscribed "$netInput"
    net_message_flashes alsa-follow-stop F0 7F 01 02 01 02 F7
    check "then shows the Stop, which has no cue number" [ "$(count_pixels "$settled" 650 580 200 140 ffffff)" -eq 0 ]

    stop_process "$monitorPid" "the monitor"
    kill "$netSenderPid" "$netServerPid"
}

checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=("${allChecks[@]}")

for name in "${checks[@]}"; do
    case " ${allChecks[*]} " in *" $name "*) ;; *) fail "no check called $name (checks: ${allChecks[*]})" ;; esac
    echo "=== $name"
    # Each check runs in a subshell of its own, so that a failure names it and ends it,
    # and what it started ends with it.
    ( trap 'kill $(jobs -p) 2>/dev/null' EXIT; "check_${name//-/_}" ) || { echo "FAILED: $name"; exit 1; }
done

echo "All real-MIDI checks passed: ${checks[*]}"
