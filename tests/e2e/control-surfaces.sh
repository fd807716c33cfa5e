#!/usr/bin/env bash
# The monitor on the crew's control surfaces, as the README's worked example sets them up:
# cindravox-stdin --companion --department --web against a Companion stand-in of the
# tests' own (tests/cli/companion-standin.py) that has the example's variables. A GO on
# standard input reaches it as cindravox_lx; a variable it lacks is said once and shows
# once it is made; the crew view answers a department by key and by crew name, a name
# with a blank percent-encoded. Then the same from the options file, one line for each
# department and each target, two Companions and an OSC surface read by Debian's oscdump.
source "$(dirname "$0")/lib.sh"
start_virtual_display

command -v oscdump > /dev/null || fail "oscdump (liblo-tools) is not installed"
standin="$(dirname "$0")/../cli/companion-standin.py"
port=$((20000 + RANDOM % 12000))
httpPort=$port oscPort=$((port + 1)) secondHttpPort=$((port + 2)) secondOscPort=$((port + 3))
webPort=$((port + 4)) dumpPort=$((port + 5))

# start_standin NAME HTTP_PORT OSC_PORT VARIABLE...: a Companion stand-in that records
# into $workFolder/NAME.record and has those variables.
start_standin()
{
    local name="$1"
    shift
    python3 "$standin" "$1" "$2" "$workFolder/$name.record" "$workFolder/$name.control" "${@:3}" > "$workFolder/$name.out" 2>&1 &
    startedPids+=("$!")
    check "the stand-in $name listens" within 10 grep -q listening "$workFolder/$name.out"
}

# is NAME VARIABLE VALUE: the stand-in's last value of the variable over HTTP is that.
is()
{
    [ "$(python3 -c '
import json, sys
last = None
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["via"] == "http" and r["name"] == sys.argv[2]:
        last = r["value"]
print("<none>" if last is None else last)' "$workFolder/$1.record" "$2")" = "$3" ]
}

# answers PATH TEXT: the crew view answers the path with that text.
answers()
{
    [ "$(curl -s "http://127.0.0.1:$webPort$1")" = "$2" ]
}

said_once()     # said_once LOG TEXT: the line is in the log exactly once
{
    [ "$(grep -cF -- "$2" "$1")" -eq 1 ]
}

lightingGo="F0 7F 01 02 01 01 33 38 00 32 F7"     # GO 38 on lighting id 1, list 2: LX
flyRailGo="F0 7F 03 02 50 01 35 00 31 F7"        # GO 5 on process control id 3, list 1
lightingLine="[stdin] Id: 1 | Lighting | Go | List:2 | 38"

# Step 1 of the example: Companion has cindravox_lx, its command and cindravox_last.
start_standin companion "$httpPort" "$oscPort" cindravox_lx cindravox_lx_command cindravox_last

# Step 2, with a second department whose crew name has a blank.
start_stdin_monitor monitor --companion "127.0.0.1:$httpPort" --department lighting.1.2=LX \
    --department "process-control.3.1=Fly Rail" --web "$webPort" --web-bind 127.0.0.1 --no-log
log="$workFolder/monitor.log"
check "the target is said ($(tr '\n' '|' < "$log"))" grep -qx "departments' cues sent to Companion 127.0.0.1:$httpPort" "$log"
check "so is the crew view" grep -qx "web view on http://127.0.0.1:$webPort/" "$log"
check_notes_drawn "$(screenshot control-surfaces-waiting)" 2

# Step 3: the next GO on lighting's list 2.
send_to monitor "$lightingGo"
check "cindravox_lx is the cue" within 5 is companion cindravox_lx 38
check "cindravox_lx_command its command" within 5 is companion cindravox_lx_command Go
check "cindravox_last the decode tool's line" within 5 is companion cindravox_last "$lightingLine"
check "/state/lighting.1.2.txt is its cue" answers /state/lighting.1.2.txt 38
check "/state/LX.txt too" answers /state/LX.txt 38
check "nothing is missing in Companion ($(tr '\n' '|' < "$log"))" bash -c "! grep -q 'create the custom variable' '$log'"

send_to monitor "$flyRailGo"
check "/state/Fly%20Rail.txt is its cue" within 5 answers /state/Fly%20Rail.txt 5
check "and /state/process-control.3.1.txt" answers /state/process-control.3.1.txt 5
check "/state/Fly%20Rail.json names it" bash -c "curl -s 'http://127.0.0.1:$webPort/state/Fly%20Rail.json' | grep -q '\"department\":\"process-control.3.1\",\"name\":\"Fly Rail\"'"
check "an unseen department is 404" [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$webPort/state/SQ.txt")" = 404 ]
check "a variable Companion lacks is said" within 5 grep -qF \
    "cindravox-stdin: Companion 127.0.0.1:$httpPort: create the custom variable cindravox_fly_rail in Companion (the cue of Fly Rail (process-control.3.1))" "$log"
check "with its command's" within 5 grep -qF "create the custom variable cindravox_fly_rail_command in Companion (the last command of Fly Rail (process-control.3.1))" "$log"
check "and cindravox_last is the newer line" within 5 is companion cindravox_last "[stdin] Id: 3 | Process Control | Go | List:1 | 5"

# Made in Companion while the monitor runs, it shows its value without another GO.
echo cindravox_fly_rail > "$workFolder/companion.control.variables"
check "once it is made, cindravox_fly_rail shows the cue" within 15 is companion cindravox_fly_rail 5
check "what was missing is said once" said_once "$log" "create the custom variable cindravox_fly_rail in"
check "and the command's once" said_once "$log" "create the custom variable cindravox_fly_rail_command in"
close_window "$window" "$monitorPid"

# The options file: one line for each department and each target.
start_standin second "$secondHttpPort" "$secondOscPort" cindravox_lx cindravox_fly_rail
rm -f "$workFolder/companion.record"
oscdump -L "$dumpPort" > "$workFolder/dump" 2>&1 &
startedPids+=("$!")
check "oscdump listens" within 10 bash -c "ss -Hlun 'sport = :$dumpPort' | grep -q ."
optionsFile="$(dirname "$settingsFile")/options.ini"
mkdir -p "$(dirname "$optionsFile")"
cat > "$optionsFile" <<EOF
# the desk's Stream Deck, the deputy's, and the flys' tablet
department = lighting.1.2=LX
department = process-control.3.1=Fly Rail
companion = 127.0.0.1:$httpPort
companion = 127.0.0.1:$secondHttpPort
osc = 127.0.0.1:$dumpPort
web = $webPort
web-bind = 127.0.0.1
no-log = true
EOF

start_stdin_monitor fromFile
log="$workFolder/fromFile.log"
check "no line of the file is left out ($(tr '\n' '|' < "$log"))" bash -c "! grep -q 'options.ini' '$log'"
for target in "Companion 127.0.0.1:$httpPort" "Companion 127.0.0.1:$secondHttpPort" "OSC 127.0.0.1:$dumpPort"; do
    check "$target is said" grep -qx "departments' cues sent to $target" "$log"
done

send_to fromFile "$lightingGo"
send_to fromFile "$flyRailGo"
check "the first Companion has cindravox_lx" within 5 is companion cindravox_lx 38
check "so has the second" within 5 is second cindravox_lx 38
check "the second has the crew name with a blank" within 5 is second cindravox_fly_rail 5
check "/state/Fly%20Rail.txt from the file's name" answers /state/Fly%20Rail.txt 5

# dumped MESSAGE: oscdump printed it (after its time stamp).
dumped()
{
    cut -d' ' -f2- "$workFolder/dump" | grep -qxF "$1"
}

check "OSC: the lighting cue by its key" within 5 dumped '/cindravox/department/lighting.1.2/cue s "38"'
check "OSC: its command" within 5 dumped '/cindravox/department/lighting.1.2/command s "Go"'
check "OSC: the fly rail's cue by its key" within 5 dumped '/cindravox/department/process-control.3.1/cue s "5"'
check "OSC: the last message" within 5 dumped "/cindravox/last s \"[stdin] Id: 3 | Process Control | Go | List:1 | 5\""
close_window "$window" "$monitorPid"
