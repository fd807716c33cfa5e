#!/usr/bin/env bash
# cindravox-decode --web: the live messages of standard input, --udp and --midi on the
# crew view as curl sees it; the options' errors. Needs CINDRAVOX_DECODE.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))
udpPort=$((port + 1))

for arguments in "--web 0" "--web 65536" "--web eighty" "--web-bind 127.0.0.1" "--web $port --web-bind localhost" \
                 "--web $port capture.syx" "--web $port -"; do
    set +e
    "$decode" $arguments < /dev/null > /dev/null 2> "$work/usage"
    status=$?
    set -e
    check "$arguments: status 2 ($status)" [ "$status" -eq 2 ]
    check "$arguments: the reason names the tool" grep -q "^cindravox-decode: " "$work/usage"
done

check "--help lists the web options" bash -c "'$decode' --help | grep -q -- '--web PORT' && '$decode' --help | grep -q -- '--web-bind ADDRESS'"

# Standard input, on the loopback only.
start_decoder --web "$port" --web-bind 127.0.0.1 --json
check "the tool says where to look" err_says "web view on http://127.0.0.1:$port/"
check "only there" [ "$(grep -c "web view on" "$work/err")" -eq 1 ]

# (Without the test's ends of the tool's pipes, which would keep its input open.)
curl -sN "http://127.0.0.1:$port/events" > "$work/events" 3>&- 4<&- &
curlPid=$!
check "the viewer is live" within 10 grep -qx ': live' "$work/events"

echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" >&3
check "a message on standard input is printed" read -r -t 2 line <&4
echo "F0 7F 10 02 10 02 F7" >&3
check "and the next" read -r -t 2 line <&4

# Messages are the events with an id; the departments' board sent on joining has none.
check "both reach the viewer" timeout 5 bash -c "until [ \$(grep -c '^data: {\"id\"' '$work/events') -ge 2 ]; do sleep 0.05; done"
first=$(grep '^data: {"id"' "$work/events" | head -1 | cut -c7-)
second=$(grep '^data: {"id"' "$work/events" | sed -n 2p | cut -c7-)
matches() { [[ $1 =~ $2 ]]; }
check "the first is the --json object with its id, time and source ($first)" matches "$first" \
    '^\{"id":[0-9]+,"deviceId":1,"commandFormat":1,"commandFormatName":"Lighting","command":1,"commandName":"Go","cueNumber":"1\.5","cueList":"2","cuePath":"","time":"[0-9-]{10}T[0-9:]{8}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}","source":"stdin","timecode":"","department":"lighting\.1\.2","departments":\[\{"department":"lighting\.1\.2",.*"cueNumber":"1\.5",.*\}\]\}$'
check "the second is the next one ($second)" matches "$second" '"commandName":"Stop".*"source":"stdin","timecode":"","department":"sound\.16",'
firstId=$(grep '^id: ' "$work/events" | head -1 | cut -c5-)
secondId=$(grep '^id: ' "$work/events" | sed -n 2p | cut -c5-)
check "ids grow by one ($firstId, $secondId)" [ "$secondId" -eq $((firstId + 1)) ]

# Coming back after the first: exactly the second.
curl -sN -H "Last-Event-ID: $firstId" "http://127.0.0.1:$port/events" > "$work/resumed" 3>&- 4<&- &
resumedPid=$!
check "a viewer back after the first gets the second" timeout 5 bash -c "until grep -q '^data: {\"id\"' '$work/resumed'; do sleep 0.05; done"
# What it missed comes before the line that says it is live.
check "then it is live" within 10 grep -qx ': live' "$work/resumed"
check "and only that one" [ "$(grep '^data: {"id"' "$work/resumed" | cut -c7-)" = "$second" ]
kill "$resumedPid"

check "/state.json has both departments, lighting in cue 1.5" bash -c "curl -s 'http://127.0.0.1:$port/state.json' | python3 -c 'import json, sys; d = json.load(sys.stdin)[\"departments\"]; sys.exit(0 if [(x[\"department\"], x[\"commandName\"], x[\"cueNumber\"]) for x in d] == [(\"lighting.1.2\", \"Go\", \"1.5\"), (\"sound.16\", \"Stop\", \"\")] else 1)'"
check "/messages is a JSON array of both" bash -c "curl -s 'http://127.0.0.1:$port/messages' | python3 -c 'import json, sys; m = json.load(sys.stdin); sys.exit(0 if [x[\"commandName\"] for x in m] == [\"Go\", \"Stop\"] else 1)'"

# A second copy on the same port ends at once, naming the port and the reason.
set +e
"$decode" --web "$port" --web-bind 127.0.0.1 --udp "$((port + 2))" < /dev/null 2> "$work/in-use"
status=$?
set -e
check "a second copy on the port: status 1 ($status)" [ "$status" -eq 1 ]
check "naming the port and the reason ($(cat "$work/in-use"))" \
    grep -qFx "cindravox-decode: web port $port on 127.0.0.1: Address already in use" "$work/in-use"

set +e
"$decode" --web "$port" --web-bind 192.0.2.123 < /dev/null 2> "$work/not-here"
status=$?
set -e
check "an address that is not this machine's: status 1 ($status, $(cat "$work/not-here"))" \
    bash -c "[ $status -eq 1 ] && grep -q '^cindravox-decode: web port $port on 192.0.2.123: ' '$work/not-here'"

# The end of standard input ends the tool, and the viewers' feed with it.
exec 3>&-
check "the end of standard input ends the tool" ends_within "$decoderPid" 5
check "with status 0 ($status)" [ "$status" -eq 0 ]
check "and the viewer's feed" ends_within "$curlPid" 5
exec 4<&-

# MSC over Ethernet: the source is the sender's address.
start_decoder --web "$port" --udp "$udpPort"
check "the tool says where to look, on each address" err_says "web view on http://127.0.0.1:$port/"
check "and that it listens on the UDP port" err_says "listening on UDP port $udpPort"
printf '\x47\x4d\x41\x00\x4d\x53\x43\x00\x13\x00\x00\x00\xf0\x7f\x10\x02\x10\x02\xf7' > "/dev/udp/127.0.0.1/$udpPort"
check "a datagram is printed" read -r -t 2 line <&4
check "and named by its sender on the page" timeout 5 bash -c "curl -s 'http://127.0.0.1:$port/messages' | grep -q '\"source\":\"127.0.0.1\"'"
kill -INT "$decoderPid"
check "Ctrl-C ends the tool" ends_within "$decoderPid" 2
check "with status 0 ($status)" [ "$status" -eq 0 ]
