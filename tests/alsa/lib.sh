# Sourced by the real-MIDI checks (checks.sh, windows-checks.sh), which guest.sh runs
# inside the virtual machine, as root in a chroot on the host's filesystem, with the
# kernel's ALSA sequencer: snd-seq-dummy's "Midi Through Port-0" from the start, and
# snd-virmidi's four "VirMIDI 0-N" ports once a check has loaded it. Bytes written to
# /dev/snd/midiC0DN enter the sequencer from "VirMIDI 0-N", as from a MIDI interface;
# the driver drops a write that holds several messages, so each message is one write.
# Needs CINDRAVOX_WORK (the shared work folder) and CINDRAVOX_SHOTS (where screenshots go).
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../checks.sh"
source "$here/../e2e/pictures.sh"

work=$(mktemp -d)
mkdir -p "$CINDRAVOX_SHOTS"
export HOME="$work/home"
mkdir -p "$HOME"

go()    # go CUE: a GO of device 1, Lighting, with that cue number, as hex
{
    printf 'F0 7F 01 02 01 01'
    printf ' %02X' $(printf '%s' "$1" | od -An -v -tu1)
    printf ' F7'
}

# send_gos DEVICE PREFIX COUNT SECONDS_APART: COUNT GOs into VirMIDI 0-DEVICE, each in
# one write, with the cue numbers PREFIX1 to PREFIXCOUNT; their lines as the decoder
# prints them are added to $work/burst-expected. One process writes them all: a few
# processes started for each message took minutes under emulation.
send_gos()
{
    python3 - "/dev/snd/midiC0D$1" "$2" "$3" "$4" <<'PYTHON'
import os, sys, time
device, prefix, count, apart = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
out = os.open(device, os.O_WRONLY)
for i in range(1, count + 1):
    os.write(out, b"\xf0\x7f\x01\x02\x01\x01" + (prefix + str(i)).encode() + b"\xf7")
    time.sleep(apart)
os.close(out)
PYTHON
    seq "$3" | sed "s/^/[VirMIDI 0-$1] Id: 1 | Lighting | Go | $2/" >> "$work/burst-expected"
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

# client_subscribed CLIENT PORT: the client numbered CLIENT receives from the input called PORT.
client_subscribed()
{
    [ -n "$1" ] && aconnect -l | awk -v client="$1" -v port="$2" "$portName"'
        /^client / { inPort = 0 }
        /^ +[0-9]+ / { inPort = port_name($0) == port }
        inPort && /Connecting To:/ && $0 ~ "[ ,]" client ":" { found = 1 }
        END { exit ! found }'
}

# address_subscribed CLIENT ADDRESS: the client numbered CLIENT receives from the port at
# ADDRESS (client:port).
address_subscribed()
{
    [ -n "$1" ] && aconnect -l | awk -v client="$1" -v address="$2" '
        /^client / { source = $2 }
        /^ +[0-9]+ / { inPort = (source $1) == address }
        inPort && /Connecting To:/ && $0 ~ "[ ,]" client ":" { found = 1 }
        END { exit ! found }'
}

# client_has_port CLIENT NAME: the client numbered CLIENT has a port called NAME.
client_has_port()
{
    aconnect -l | awk -v client="$1" -v port="$2" "$portName"'
        /^client / { ours = $2 == client ":" }
        ours && /^ +[0-9]+ / && port_name($0) == port { found = 1 }
        END { exit ! found }'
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

# check_go_from_every_input: with a decoder running on every input, a GO written to each
# VirMIDI port, and one routed from VirMIDI 0-3 into Midi Through, is printed with the
# input's name.
check_go_from_every_input()
{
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
}

# check_gos_amid_other_traffic: with a decoder running on VirMIDI 0-1, two GOs among
# notes, running status, clock and active sensing are printed.
check_gos_amid_other_traffic()
{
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
}

# check_monitor_pictures NAME: a monitor that waits for its first message shows the
# waiting picture, turns green on a GO from VirMIDI 0-0 and settles to its picture; the
# screenshots are kept as NAME-waiting and NAME-settled.
check_monitor_pictures()
{
    # The window stays black a few seconds before its first paint under emulation.
    check_waiting_picture "$(picture_when "$1-waiting" 505 505 1c1c1c)"
    start_flash_watch
    send 0 $(go 1.5 | sed 's/ F7$/ 00 32 F7/')
    flash_seen
    check "a GO from VirMIDI 0-0 turns the window green ($flashColour)" greenish_colour "$flashColour"

    check_settled_go_picture "$(picture_when "$1-settled" 505 795 1c1c1c)"
}

# run_checks [NAME...]: runs the checks named that are in allChecks (all of them, in
# order, when none is named), each as the function check_NAME. Exits with status 3 when
# names were given and none is in allChecks: guest.sh runs them on every build.
run_checks()
{
    local checks=() name
    [ $# -gt 0 ] || checks=("${allChecks[@]}")

    for name in "$@"; do
        case " ${allChecks[*]} " in *" $name "*) checks+=("$name") ;; esac
    done

    if [ ${#checks[@]} -eq 0 ]; then
        echo "(none of these checks here: $*; the checks here are ${allChecks[*]})"
        exit 3
    fi

    local start
    for name in "${checks[@]}"; do
        echo "=== $name"
        start=$SECONDS
        # Each check runs in a subshell of its own, so that a failure names it and ends it,
        # and what it started ends with it.
        ( trap 'kill $(jobs -p) 2>/dev/null' EXIT; "check_${name//-/_}" ) || { echo "FAILED: $name"; exit 1; }
        echo "  ($name: $((SECONDS - start)) s)"
    done

    echo "All real-MIDI checks passed: ${checks[*]}"
}
