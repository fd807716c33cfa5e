#!/usr/bin/env bash
# The UTC offset of every time written, end to end, on the day summer time begins in
# Berlin: cindravox-decode --udp --log --json --time under faketime at 03:30 local time, an hour
# after the change. The JSON line and the show log's line both say +02:00, and the log's
# line reads back (the crew view's history after a restart) as the same instant. Needs
# CINDRAVOX_DECODE and faketime.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))
webPort=$((port + 1))
log="$work/log"

# faketime's library preloaded into the tool itself (the faketime command would run it as
# a child, which the test's signals would not reach). Only the time of day is faked: the
# steady clocks that threads wait on stay real.
fakeTime=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -1)
start_faked()
{
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in" "$work/out"
    TZ=Europe/Berlin FAKETIME='@2026-03-29 03:30:00' FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD="$fakeTime" \
        "$decode" "$@" < "$work/in" > "$work/out" 2> "$work/err" &
    decoderPid=$!
    exec 3> "$work/in" 4< "$work/out"
}

start_faked --udp "$port" --log "$log" --json --time
check "the tool listens on the port" err_says "listening on UDP port $port"
printf '\x47\x4d\x41\x00\x4d\x53\x43\x00\x14\x00\x00\x00\xf0\x7f\x01\x02\x01\x01\x35\xf7' > "/dev/udp/127.0.0.1/$port"
check "the GO is decoded" read -r -t 5 line <&4
check "its JSON time has the summer offset ($line)" bash -c "[[ '$line' == *'\"time\":\"2026-03-29T03:3'?:??.???'+02:00\"'* ]]"
kill -INT "$decoderPid"
check "Ctrl-C ends it" ends_within "$decoderPid" 5
decoderPid=""

check "the log's file is the day's" [ -f "$log/2026-03-29.csv" ]
logged=$(tail -1 "$log/2026-03-29.csv")
check "the log's time has the summer offset ($logged)" bash -c "[[ '$logged' == '2026-03-29T03:3'?:??.???'+02:00,'* ]]"

# Read back after a restart: the crew view's history gives the same time, offset and all.
start_faked --log "$log" --web "$webPort" --udp "$port"
check "the crew view is open" err_says "web view on"
history=$(curl -s "http://127.0.0.1:$webPort/messages")
check "the history has the logged time (${history:0:200})" bash -c "[[ '$history' == *'\"time\":\"${logged%%,*}\"'* ]]"
kill -INT "$decoderPid"
check "Ctrl-C ends it again" ends_within "$decoderPid" 5
decoderPid=""
