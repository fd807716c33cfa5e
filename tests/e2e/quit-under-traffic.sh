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
