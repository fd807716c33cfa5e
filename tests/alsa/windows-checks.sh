#!/usr/bin/env bash
# The real-MIDI checks of the Windows programs under Wine, run by guest.sh inside the
# virtual machine (see lib.sh).
#
# Wine runs there with two conditions, which guest.sh and this script meet: the guest's
# CPU has no SMAP (QEMU's software iretq reads the user stack with supervisor rights,
# which SMAP refuses: the kernel oopses in Wine's return from a system call), and the
# .exe files run from a tmpfs (run straight from the 9p share, a large .exe dies early
# with a "stack overflow" in Wine). Wine enumerates the MIDI inputs once, at its start,
# so the virtual card is loaded first.
#
# Every Wine process that had MIDI inputs open crashes or hangs at its exit in the guest,
# a plain winmm program too: the checks end them with SIGKILL and never judge their exit
# status.
#
# Arguments: the checks to run (all, in this order, when none is named). Needs
# CINDRAVOX_BUILD (a Windows build folder), CINDRAVOX_WINEPREFIX (a Wine prefix made on
# the host), CINDRAVOX_WORK and CINDRAVOX_SHOTS.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

programs=/dev/shm/cindravox
mkdir -p "$programs"
cp "$CINDRAVOX_BUILD/tools/cindravox-decode.exe" "$CINDRAVOX_BUILD/app/Cindravox_artefacts/Release/Cindravox.exe" "$programs/"
decode="$programs/cindravox-decode.exe"
monitor="$programs/Cindravox.exe"

export WINEPREFIX="$CINDRAVOX_WINEPREFIX" WINEDEBUG=-all
# Console programs need no display driver.
consoleDlls="mscoree,mshtml=;winex11.drv=d"

allChecks=(list-ports decode long-go burst monitor)

# A wineserver that stays for every check spares each start of a program its own.
wineserver -p

# start_decoder: cindravox-decode.exe --midi, writing to $work/out and $work/err.
start_decoder()
{
    WINEDLLOVERRIDES="$consoleDlls" wine "$decode" --midi > "$work/out" 2> "$work/err" &
    decoderPid=$!
    wait_for "$work/err" "listening on" 120 || fail "cindravox-decode.exe did not start"
}

# end_process PID: ends a Wine program; its exit status says nothing (see above).
end_process()
{
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

inputs=("Midi Through Port-0" "VirMIDI 0-0" "VirMIDI 0-1" "VirMIDI 0-2" "VirMIDI 0-3")

check_list_ports()
{
    load_virtual_card
    local listed
    listed=$(WINEDLLOVERRIDES="$consoleDlls" wine "$decode" --list-ports 2>/dev/null | tr -d '\r' | sort)
    check "--list-ports names the five inputs ($(echo $listed))" [ "$listed" = "$(printf '%s\n' "${inputs[@]}")" ]
}

check_decode()
{
    load_virtual_card
    start_decoder
    check "it listens on the five inputs" wait_for "$work/err" "cindravox-decode: listening on $(printf '%s, ' "${inputs[@]}" | sed 's/, $//')"

    check_go_from_every_input
    check_gos_amid_other_traffic
    check "and nothing else" [ "$(wc -l < "$work/out")" -eq 8 ]
    end_process "$decoderPid"
}

check_long_go()
{
    load_virtual_card
    start_decoder
    local size cue

    # 9 bytes of MSC around the cue number and its list, 2, at the end: a GO of 200 bytes
    # fits one of the buffers that the system fills, one of 300 takes two. The list shows
    # that the message came whole; the number is shown cut to its first 63 characters.
    for size in 200 300; do
        cue=$(printf '1%.0s' $(seq $((size - 9))))
        send 0 $(go "$cue" | sed 's/ F7$/ 00 32 F7/')
        check "a $size-byte GO arrives whole" printed "[VirMIDI 0-0] Id: 1 | Lighting | Go | List:2 | ${cue:0:63}…"
    done

    end_process "$decoderPid"
}

check_burst()
{
    load_virtual_card
    start_decoder
    rm -f "$work/burst-expected"
    local run

    # 20 ms apart, which the emulated machine sustains; back to back, it loses messages
    # before they reach any program.
    for run in 1 2 3; do
        send_gos 1 "$run." 200 0.02
        printed "[VirMIDI 0-1] Id: 1 | Lighting | Go | $run.200" >/dev/null
        check "run $run: 200 GOs, 20 ms apart, arrive complete and in order ($(wc -l < "$work/out") lines in all)" \
            diff -q "$work/burst-expected" "$work/out"
    done

    end_process "$decoderPid"
}

# wine_subscribed PORT: Wine's sequencer client receives from the input called PORT.
wine_subscribed()
{
    client_subscribed "$(client_id "WINE midi driver")" "$1"
}

check_monitor()
{
    load_virtual_card
    start_display
    # Without a window manager, which does not run under emulation, Wine's own desktop
    # frames the window as Windows does; it covers the screen from its top left corner.
    WINEDLLOVERRIDES="mscoree,mshtml=" wine explorer /desktop=cindravox,1600x1200 "$monitor" > "$work/monitor.log" 2>&1 &
    local pid=$!

    for _ in $(seq 1200); do
        wine_subscribed "VirMIDI 0-3" && break
        sleep 0.1
    done

    for port in "${inputs[@]}"; do
        check "the monitor is subscribed to $port" wine_subscribed "$port"
    done

    # The flash is watched one pixel at a time: under emulation the virtual display is
    # busy with Wine's repaints for the whole flash, and a screenshot begun during it
    # ends after it.
    check_monitor_pictures wine
    end_process "$pid"
}

run_checks "$@"
wineserver -k
