#!/usr/bin/env bash
# Twenty starts and quits while messages stream in as fast as the pipe takes them:
# each quit from the close button ends the process with status 0 within 2 seconds.
source "$(dirname "$0")/lib.sh"
start_virtual_display

cycles=${CINDRAVOX_QUIT_CYCLES:-20}

for cycle in $(seq "$cycles"); do
    # Open the pipe without blocking; the stream writes until the monitor is gone.
    mkfifo "$workFolder/stream$cycle"
    exec {streamFd}<>"$workFolder/stream$cycle"
    "$stdinMonitor" < "$workFolder/stream$cycle" > "$workFolder/quit$cycle.log" 2>&1 &
    monitorPid=$!
    startedPids+=("$monitorPid")
    exec {streamFd}>&-
    yes "F0 7F 01 02 01 01 3$((cycle % 10)) 2E 35 00 32 F7" > "$workFolder/stream$cycle" 2>/dev/null &
    startedPids+=($!)

    wait_for_window "$monitorPid"
    close_window "$window" "$monitorPid"
done

echo "ok: $cycles start and quit cycles under traffic"

# Three senders flooding a network MIDI session (packets of 1,365 empty SysEx, a GO
# between them) or the MSC over Ethernet port as fast as they can: the close button and
# SIGTERM end the monitor, and SIGTERM the decode tool, within 2 seconds all the same.
flood_senders="$(dirname "$0")/flood_senders.py"

# flood KIND PORT NAME: starts the three senders, and waits until they all send.
flood()
{
    python3 "$flood_senders" "$1" "$2" 120 > "$workFolder/$3.flood" 2>&1 &
    floodPid=$!
    startedPids+=("$floodPid")
    within 30 grep -qx flooding "$workFolder/$3.flood" || fail "$3: the senders did not start: $(cat "$workFolder/$3.flood")"
}

listen_options()
{
    case "$1" in
        rtp-midi)   echo --rtp-midi "$2" --no-announce ;;
        udp)        echo --udp "$2" ;;
    esac
}

for kind in rtp-midi udp; do
    for quit in close TERM; do
        name="${kind//-/}_$quit"
        port=$((20000 + RANDOM % 12000))
        # shellcheck disable=SC2046
        start_stdin_monitor "$name" --no-log $(listen_options "$kind" "$port")
        flood "$kind" "$port" "$name"

        if [ "$quit" = close ]; then
            close_window "$window" "$monitorPid"
        else
            kill -s TERM "$monitorPid"
            knownWindows="${knownWindows/ $window / }"
            ends_within "$monitorPid" 2 || fail "$name: still running 2 s after SIGTERM"
            check "$name: ended with status 0 ($status)" [ "$status" -eq 0 ]
        fi

        kill "$floodPid" 2>/dev/null || true
        echo "ok: $name: the monitor quit within 2 s under a flood from three senders"
    done

    # The decode tool: once it prints the flood's GOs, SIGTERM.
    port=$((20000 + RANDOM % 12000))
    # shellcheck disable=SC2046
    "$CINDRAVOX_DECODE" $(listen_options "$kind" "$port") > "$workFolder/decode-$kind.out" 2> "$workFolder/decode-$kind.err" < /dev/null &
    decodePid=$!
    startedPids+=("$decodePid")
    within 10 grep -q "listening on\|network MIDI session" "$workFolder/decode-$kind.err" || fail "decode $kind: did not start"
    flood "$kind" "$port" "decode-$kind"
    within 10 grep -q "Go | 1" "$workFolder/decode-$kind.out" || fail "decode $kind: printed no GO"
    kill -s TERM "$decodePid"
    ends_within "$decodePid" 2 || fail "decode $kind: still running 2 s after SIGTERM"
    check "decode $kind: ended with status 0 ($status)" [ "$status" -eq 0 ]
    kill "$floodPid" 2>/dev/null || true
done

# The decode tool reading a capture from standard input as fast as a pipe takes it.
yes "F0 7F 01 02 01 01 31 F7" | "$CINDRAVOX_DECODE" - > "$workFolder/decode-stdin.out" 2>&1 &
decodePid=$!
startedPids+=("$decodePid")
within 10 grep -q "Go | 1" "$workFolder/decode-stdin.out" || fail "decode stdin: printed no GO"
kill -s TERM "$decodePid"
ends_within "$decodePid" 2 || fail "decode stdin: still running 2 s after SIGTERM"
check "decode stdin: ended with status 0 ($status)" [ "$status" -eq 0 ]
