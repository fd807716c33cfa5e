#!/usr/bin/env bash
# cindravox-decode --osc: each department's cue and command, and the last message, as
# OSC that Debian's oscdump (liblo-tools) reads. Needs CINDRAVOX_DECODE and oscdump.
source "$(dirname "$0")/lib.sh"

command -v oscdump > /dev/null || fail "oscdump (liblo-tools) is not installed"
port=$((20000 + RANDOM % 12000))

oscdump -L "$port" > "$work/dump" 2>&1 &
dumpPid=$!
trap 'status=$?; [ -z "$decoderPid" ] || kill "$decoderPid" 2>/dev/null || true; kill "$dumpPid" 2>/dev/null || true; [ "$status" -eq 0 ] || cat "$work/dump" "$work/err" >&2; rm -rf "$work"' EXIT
check "oscdump listens" within 10 bash -c "ss -Hlun 'sport = :$port' | grep -q ."

# dumped MESSAGE: oscdump printed it (after its time stamp).
dumped()
{
    cut -d' ' -f2- "$work/dump" | grep -qxF "$1"
}

start_decoder --osc "127.0.0.1:$port" --department "sound.1=B$(printf '\xc3\xbc')hne"
echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" >&3
echo "F0 7F 01 02 10 01 31 32 F7" >&3
for _ in 1 2; do read -r -t 5 line <&4; done

check "the lighting cue" within 5 dumped '/cindravox/department/lighting.1.2/cue s "1.5"'
check "its command" within 5 dumped '/cindravox/department/lighting.1.2/command s "Go"'
check "sound by its key, whatever its crew name" within 5 dumped '/cindravox/department/sound.1/cue s "12"'
check "the last message" within 5 dumped '/cindravox/last s "[stdin] Id: 1 | Sound | Go | 12"'

exec 3>&-
check "the tool ends at the end of its input" ends_within "$decoderPid" 10
decoderPid=""
check "with status 0 ($status)" [ "$status" -eq 0 ]

# A surface that is off, sent a GO every 20 ms for 5 s: the system refuses each one, and
# the target is said unreachable once, never answering again, however the refusals
# and the sends take turns; once something listens, it answers again.
kill "$dumpPid"
wait "$dumpPid" 2>/dev/null || true
start_decoder --osc "127.0.0.1:$port"
for cue in $(seq 100 349); do
    printf "F0 7F 01 02 01 01 %s F7\n" "$(printf %s "$cue" | od -An -tx1 | tr -d '\n')" >&3
    read -r -t 5 line <&4
    sleep 0.02
done
check "the surface that is off is said unreachable" err_says "OSC 127.0.0.1:$port: cannot reach it"
check "once ($(grep -c "cannot reach it" "$work/err"))" [ "$(grep -c "cannot reach it" "$work/err")" -eq 1 ]
check "and never said to answer again" [ "$(grep -c "answers again" "$work/err")" -eq 0 ]
oscdump -L "$port" > "$work/dump" 2>&1 3>&- 4<&- &
dumpPid=$!
check "oscdump listens again" within 10 bash -c "ss -Hlun 'sport = :$port' | grep -q ."
check "once it listens, it answers again" within 10 grep -q "OSC 127.0.0.1:$port: answers again" "$work/err"
exec 3>&-
check "the tool ends at the end of its input" ends_within "$decoderPid" 10
decoderPid=""
