#!/usr/bin/env bash
# Whole-program figures on a virtual display, side by side with a bare JUCE window built
# from the same JUCE: time from start to the mapped window, resident memory, CPU while
# idle over 20 s, and the monitor's CPU while cindravox-stdin receives 1,000 MSC
# messages a second. Then the monitor with --follow-inputs --udp beside the monitor
# without options, idle and under the same traffic. Run by ./bench.sh --whole-program,
# after a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh

monitor=build/release/app/Cindravox_artefacts/Release/Cindravox
stdinMonitor=build/release/tools/cindravox-stdin
bare=build/release/bench/bare-window
idleSeconds=${IDLE_SECONDS:-20}

start_virtual_display
export HOME
HOME=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$HOME"' EXIT

# CPU time of all the threads of a process in microseconds, from the scheduler's own
# nanosecond count: the 10 ms ticks of /proc/PID/stat are too coarse for an idle window.
cpuUs() { cat /proc/"$1"/task/*/schedstat | awk '{ total += $1 } END { printf "%d\n", total / 1000 }'; }
residentKb() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }
anonymousKb() { awk '/RssAnon/ { print $2 }' "/proc/$1/status"; }

# startTime PROGRAM TITLE: milliseconds from start to the mapped window, for one start.
startTime()
{
    local started pid mapped
    started=$(date +%s%N)
    "$1" >/dev/null 2>&1 &
    pid=$!

    until xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
        sleep 0.005
    done

    mapped=$(( ($(date +%s%N) - started) / 1000000 ))
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$mapped"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int ((NR + 1) / 2)] }'; }

# idleSideBySide: "residentKb anonymousKb idleCpuMs" of the bare window, then of the
# monitor, both running and left alone over the same seconds, so that whatever else
# the machine does weighs on both alike. The anonymous part is what a program
# allocates; the rest are pages of the program and its libraries that it has touched.
idleSideBySide()
{
    local barePid monitorPid bareBefore monitorBefore bareAfter monitorAfter
    "$bare" >/dev/null 2>&1 &
    barePid=$!
    "$monitor" >/dev/null 2>&1 &
    monitorPid=$!

    until xdotool search --onlyvisible --name '^Bare$' >/dev/null 2>&1 \
          && xdotool search --onlyvisible --name '^Cindravox$' >/dev/null 2>&1; do
        sleep 0.01
    done

    sleep 2
    bareBefore=$(cpuUs "$barePid")
    monitorBefore=$(cpuUs "$monitorPid")
    sleep "$idleSeconds"
    bareAfter=$(cpuUs "$barePid")
    monitorAfter=$(cpuUs "$monitorPid")

    echo "$(residentKb "$barePid") $(anonymousKb "$barePid") $(( (bareAfter - bareBefore) / 1000 ))" \
         "$(residentKb "$monitorPid") $(anonymousKb "$monitorPid") $(( (monitorAfter - monitorBefore) / 1000 ))"

    kill "$barePid" "$monitorPid"
    wait "$barePid" "$monitorPid" 2>/dev/null || true
}

# Starts alternate between the two programs, five of each, and each gives its median.
bareStarts=() monitorStarts=()
for _ in $(seq 5); do
    bareStarts+=("$(startTime "$bare" Bare)")
    monitorStarts+=("$(startTime "$monitor" Cindravox)")
done
bareStart=$(printf '%s\n' "${bareStarts[@]}" | median)
monitorStart=$(printf '%s\n' "${monitorStarts[@]}" | median)

read -r bareRss bareAnon bareIdle monitorRss monitorAnon monitorIdle < <(idleSideBySide)

# windowsOpen COUNT: waits until COUNT monitor windows are mapped.
windowsOpen()
{
    until [ "$(xdotool search --onlyvisible --name '^Cindravox$' 2>/dev/null | wc -l)" -ge "$1" ]; do
        sleep 0.01
    done
}

# playShow FD...: a steady 1,000 MSC messages a second for 10 seconds into each of the
# descriptors: each second a hundred GOs, then nine bursts of a hundred STOPs, 100 ms apart.
playShow()
{
    local second i burst fd

    for second in $(seq 10); do
        for fd in "$@"; do
            for i in $(seq 100); do
                printf 'F0 7F 01 02 01 01 3%d 2E 3%d 00 32 F7\n' $((i % 10)) $((second % 10))
            done >&"$fd"
        done

        for burst in $(seq 9); do
            for fd in "$@"; do
                for i in $(seq 100); do echo "F0 7F 01 02 01 02 F7"; done >&"$fd"
            done
            sleep 0.1
        done
        sleep 0.1
    done
}

# The monitor under a steady 1,000 MSC messages a second for 10 seconds.
mkfifo "$HOME/stream"
exec {stream}<>"$HOME/stream"
"$stdinMonitor" < "$HOME/stream" >/dev/null 2>&1 &
pid=$!
windowsOpen 1
sleep 1
before=$(cpuUs "$pid")
playShow "$stream"
after=$(cpuUs "$pid")
kill "$pid"; wait "$pid" 2>/dev/null || true
busyCpu=$(( (after - before) / 1000 ))

# The options' cost, side by side over the same seconds: idle, the monitor on the
# machine's MIDI inputs, looking for new ones every 500 ms and listening on a UDP port;
# under traffic, cindravox-stdin, the same monitor on a stand-in input, both given the
# same messages.
udpPort=$((20000 + RANDOM % 20000))
"$monitor" >/dev/null 2>&1 &
plainPid=$!
"$monitor" --follow-inputs --udp "$udpPort" >/dev/null 2>&1 &
optionsPid=$!
windowsOpen 2
sleep 2
plainBefore=$(cpuUs "$plainPid")
optionsBefore=$(cpuUs "$optionsPid")
sleep "$idleSeconds"
plainIdle=$(( ($(cpuUs "$plainPid") - plainBefore) / 1000 ))
optionsIdle=$(( ($(cpuUs "$optionsPid") - optionsBefore) / 1000 ))
kill "$plainPid" "$optionsPid"
wait "$plainPid" "$optionsPid" 2>/dev/null || true

mkfifo "$HOME/plain" "$HOME/options"
exec {plainStream}<>"$HOME/plain" {optionsStream}<>"$HOME/options"
"$stdinMonitor" < "$HOME/plain" >/dev/null 2>&1 &
plainPid=$!
"$stdinMonitor" --follow-inputs --udp "$udpPort" < "$HOME/options" >/dev/null 2>&1 &
optionsPid=$!
windowsOpen 2
sleep 1
plainBefore=$(cpuUs "$plainPid")
optionsBefore=$(cpuUs "$optionsPid")
playShow "$plainStream" "$optionsStream"
plainBusy=$(( ($(cpuUs "$plainPid") - plainBefore) / 1000 ))
optionsBusy=$(( ($(cpuUs "$optionsPid") - optionsBefore) / 1000 ))
kill "$plainPid" "$optionsPid"
wait "$plainPid" "$optionsPid" 2>/dev/null || true

printf '%-44s %12s %12s %8s\n' "" "bare window" "Cindravox" "ratio"
printf '%-44s %12s %12s %8s\n' "start to mapped window, median of 5 (ms)" "$bareStart" "$monitorStart" \
    "$(awk -v a="$monitorStart" -v b="$bareStart" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')"
printf '%-44s %12s %12s %8s\n' "resident memory (kB)" "$bareRss" "$monitorRss" \
    "$(awk -v a="$monitorRss" -v b="$bareRss" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %12s %12s %8s\n' "  of which allocated (anonymous, kB)" "$bareAnon" "$monitorAnon" \
    "$(awk -v a="$monitorAnon" -v b="$bareAnon" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %12s %12s %8s\n' "CPU while idle for ${idleSeconds} s (ms)" "$bareIdle" "$monitorIdle" \
    "$(awk -v a="$monitorIdle" -v b="$bareIdle" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf '%-44s %12s %12s\n' "CPU over 10 s at 1,000 MSC messages/s (ms)" "" "$busyCpu"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo
printf '%-44s %12s %12s %8s\n' "" "no options" "--follow-inputs --udp" "ratio"
printf '%-44s %12s %12s %8s\n' "CPU while idle for ${idleSeconds} s (ms)" "$plainIdle" "$optionsIdle" "$(ratio "$optionsIdle" "$plainIdle")"
printf '%-44s %12s %12s %8s\n' "CPU over 10 s at 1,000 MSC messages/s (ms)" "$plainBusy" "$optionsBusy" "$(ratio "$optionsBusy" "$plainBusy")"
