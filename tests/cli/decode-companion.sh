#!/usr/bin/env bash
# cindravox-decode --companion and --companion-osc beside --web, against a Companion
# stand-in on the loopback (companion-standin.py): the variables' names and values after
# GOs to three departments, one with a crew name; a variable Companion lacks said once;
# a Companion that takes requests and never answers, then answers: the GOs meanwhile
# reach a viewer of the crew view at once, and the variables are current soon after; a
# burst ends on its last cue with fewer requests than GOs. Needs CINDRAVOX_DECODE.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))
httpPort=$port oscPort=$((port + 1)) webPort=$((port + 2))

for arguments in "--companion host:0" "--companion-osc host:70000" "--osc tablet" "--department lighting.1.2" \
                 "--department Lighting=LX" "--companion 127.0.0.1 capture.syx"; do
    set +e
    "$decode" $arguments < /dev/null > /dev/null 2> "$work/usage"
    status=$?
    set -e
    check "$arguments: status 2 ($status)" [ "$status" -eq 2 ]
done

set +e
"$decode" --department lighting.1.2=LX --department sound.1=lx < /dev/null > /dev/null 2> "$work/usage"
status=$?
set -e
check "one name for two departments: status 2 ($status)" [ "$status" -eq 2 ]
check "and said" grep -q 'the name "lx" is given to both lighting.1.2 and sound.1' "$work/usage"

# The stand-in has every variable but video's.
python3 "$(dirname "$0")/companion-standin.py" "$httpPort" "$oscPort" "$work/record" "$work/control" \
    cindravox_lx cindravox_lx_command cindravox_sound_1 cindravox_sound_1_command cindravox_last \
    > "$work/standin" 2>&1 &
standinPid=$!
trap '[ -z "$decoderPid" ] || kill "$decoderPid" 2>/dev/null || true; kill "$standinPid" 2>/dev/null || true; rm -rf "$work"' EXIT
check "the stand-in listens" within 10 grep -q listening "$work/standin"

start_decoder --companion "127.0.0.1:$httpPort" --companion-osc "127.0.0.1:$oscPort" --department lighting.1.2=LX \
    --web "$webPort" --web-bind 127.0.0.1

# value VIA NAME: the stand-in's last value of the variable, by HTTP or OSC.
value()
{
    python3 -c '
import json, sys
last = None
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["via"] == sys.argv[2] and r["name"] == sys.argv[3]:
        last = r["value"]
print("<none>" if last is None else last)' "$work/record" "$1" "$2"
}

# is VIA NAME VALUE: the stand-in has that value now.
is()
{
    [ "$(value "$1" "$2")" = "$3" ]
}

echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" >&3    # GO 1.5 on lighting's list 2: LX
echo "F0 7F 01 02 10 01 31 32 F7" >&3             # GO 12 to sound id 1
echo "F0 7F 01 02 30 01 37 00 31 F7" >&3          # GO 7 on video's list 1, which Companion lacks
echo "F0 7F 01 02 10 02 F7" >&3                   # STOP to sound id 1: its cue stays
for _ in 1 2 3 4; do read -r -t 5 line <&4; done

for via in http osc; do
    check "$via: cindravox_lx is 1.5" within 5 is $via cindravox_lx 1.5
    check "$via: cindravox_lx_command is Go" within 5 is $via cindravox_lx_command Go
    check "$via: cindravox_sound_1 is 12" within 5 is $via cindravox_sound_1 12
    check "$via: cindravox_sound_1_command is Stop" within 5 is $via cindravox_sound_1_command Stop
    check "$via: cindravox_last is the last line" within 5 is $via cindravox_last "[stdin] Id: 1 | Sound | Stop"
done

check "the crew name is on the crew view's board" bash -c "curl -s 'http://127.0.0.1:$webPort/state.json' | grep -q '\"department\":\"lighting.1.2\",\"name\":\"LX\"'"
check "/state/lighting.1.2.txt is its cue" [ "$(curl -s "http://127.0.0.1:$webPort/state/lighting.1.2.txt")" = "1.5" ]
check "/state/LX.txt too" [ "$(curl -s "http://127.0.0.1:$webPort/state/LX.txt")" = "1.5" ]
check "/state/sound.1.json is its object" bash -c "curl -s 'http://127.0.0.1:$webPort/state/sound.1.json' | python3 -c 'import json, sys; d = json.load(sys.stdin); sys.exit(0 if (d[\"department\"], d[\"commandName\"], d[\"cueNumber\"]) == (\"sound.1\", \"Stop\", \"12\") else 1)'"
check "an unseen department is 404" [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$webPort/state/sound.2.txt")" = 404 ]

check "the missing variable is said" err_says "create the custom variable cindravox_video_1_1 in Companion (the cue of video.1.1)"
echo "F0 7F 01 02 30 01 38 00 31 F7" >&3
echo "F0 7F 01 02 30 01 39 00 31 F7" >&3
for _ in 1 2; do read -r -t 5 line <&4; done
check "its value goes out again over OSC" within 5 is osc cindravox_video_1_1 9
check "and it is said only once" [ "$(grep -c "create the custom variable cindravox_video_1_1 in" "$work/err")" -eq 1 ]
check "as is its command" [ "$(grep -c "create the custom variable cindravox_video_1_1_command in" "$work/err")" -eq 1 ]

# A Companion that takes requests and never answers.
curl -sN "http://127.0.0.1:$webPort/events" > "$work/events" 3>&- 4<&- &
check "the viewer is live" within 10 grep -qx ': live' "$work/events"
echo silent > "$work/control"
for cue in 2 3 4 5; do
    echo "F0 7F 01 02 01 01 3$cue 00 32 F7" >&3
    check "GO $cue is printed at once" read -r -t 2 line <&4
    check "and reaches the viewer at once" within 2 grep -q "\"cueNumber\":\"$cue\",\"cueList\":\"2\"" "$work/events"
done
check "Companion that does not answer is said" err_says "Companion 127.0.0.1:$httpPort: cannot reach it (no answer within 2 s)"
check "once" [ "$(grep -c "Companion 127.0.0.1:$httpPort: cannot reach it" "$work/err")" -eq 1 ]
check "meanwhile OSC is current" is osc cindravox_lx 5

rm "$work/control"
check "when it answers, the variables are current within 5 s" within 5 is http cindravox_lx 5
check "and that is said" err_says "Companion 127.0.0.1:$httpPort: answers again"
check "once" [ "$(grep -c "answers again" "$work/err")" -eq 1 ]

# A burst against a Companion that takes 20 ms for each request ends on its last cue.
echo slow > "$work/control"
before=$(grep -c '"via": "http", "name": "cindravox_lx"' "$work/record")
for cue in $(seq 100 299); do
    printf "F0 7F 01 02 01 01 %s 00 32 F7\n" "$(printf %s "$cue" | od -An -tx1 | tr -d ' \n' | sed 's/../& /g')"
done >&3
for _ in $(seq 100 299); do read -r -t 5 line <&4; done
check "the burst ends on its last cue" within 10 is http cindravox_lx 299
after=$(grep -c '"via": "http", "name": "cindravox_lx"' "$work/record")
check "with fewer requests than GOs ($((after - before)) for 200)" [ $((after - before)) -lt 200 ]
check "and never an older cue after a newer" python3 -c '
import json, sys
values = [int(r["value"]) for r in map(json.loads, open(sys.argv[1])) if r["via"] == "http" and r["name"] == "cindravox_lx" and r["value"].isdigit() and int(r["value"]) >= 100]
sys.exit(0 if values == sorted(values) else 1)' "$work/record"

exec 3>&-
check "the tool ends at the end of its input" ends_within "$decoderPid" 10
decoderPid=""
check "with status 0 ($status)" [ "$status" -eq 0 ]
