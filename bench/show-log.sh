#!/usr/bin/env bash
# The show log's cost: two monitors on a virtual display, one writing the log and one
# with --no-log, given the same 1,000 MSC messages a second for 10 s side by side; their
# CPU as a ratio (aim: 1.1 or less). Run by ./bench.sh --show-log, after a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh

stdinMonitor=build/release/tools/cindravox-stdin

start_virtual_display
export HOME
HOME=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$HOME"' EXIT

# A program and its children: the show-log writer, a process of its own, does the writes.
cpuUs()
{
    local pids="$1 $(pgrep -P "$1" | tr '\n' ' ')"
    for pid in $pids; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null || true; done | awk '{ total += $1 } END { printf "%d\n", total / 1000 }'
}

playShow()
{
    local second i burst fd

    for second in $(seq 10); do
        for burst in $(seq 10); do
            for fd in "$@"; do
                for i in $(seq 100); do
                    printf 'F0 7F 01 02 01 01 3%d 2E 3%d 00 32 F7\n' $((i % 10)) $((burst % 10))
                done >&"$fd"
            done
            sleep 0.1
        done
    done
}

mkfifo "$HOME/logged" "$HOME/unlogged"
exec {logged}<>"$HOME/logged" {unlogged}<>"$HOME/unlogged"
"$stdinMonitor" --no-options --log "$HOME/show log" < "$HOME/logged" >/dev/null 2>&1 &
loggedPid=$!
"$stdinMonitor" --no-options --no-log < "$HOME/unlogged" >/dev/null 2>&1 &
unloggedPid=$!

until [ "$(xdotool search --onlyvisible --name '^Cindravox$' 2>/dev/null | wc -l)" -ge 2 ]; do sleep 0.05; done
sleep 1

loggedBefore=$(cpuUs "$loggedPid")
unloggedBefore=$(cpuUs "$unloggedPid")
playShow "$logged" "$unlogged"
loggedCpu=$(( ($(cpuUs "$loggedPid") - loggedBefore) / 1000 ))
unloggedCpu=$(( ($(cpuUs "$unloggedPid") - unloggedBefore) / 1000 ))
lines=$(( $(cat "$HOME/show log"/*.csv | wc -l) - 1 ))
kill "$loggedPid" "$unloggedPid"
wait "$loggedPid" "$unloggedPid" 2>/dev/null || true

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-44s %12s %12s %8s\n' "" "--no-log" "show log" "ratio"
printf '%-44s %12s %12s %8s\n' "CPU over 10 s at 1,000 MSC messages/s (ms)" "$unloggedCpu" "$loggedCpu" "$(ratio "$loggedCpu" "$unloggedCpu")"
echo "  lines written: $lines of 10000"
