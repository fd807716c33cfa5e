#!/usr/bin/env bash
# ./run.sh as a user starts it: it passes its arguments to the monitor, with --demo too,
# and the demo's messages go to a show log of the demo's own, thrown away at its end,
# never to the user's. Without a display, run.sh starts one of its own.
source "$(dirname "$0")/lib.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"

# The arguments reach the monitor: it prints the options in force.
printed=$(env -u DISPLAY "$root/run.sh" --no-options --web 8080 --follow-inputs --print-options 2> "$workFolder/print.err")
check "run.sh passes its arguments ($printed)" bash -c "grep -qx 'web=8080' <<< '$printed' && grep -qx 'follow-inputs=true' <<< '$printed'"

# The user's show log, as a real show left it.
export XDG_STATE_HOME="$workFolder/state"
userLog="$XDG_STATE_HOME/cindravox/show-log"
mkdir -p "$userLog"
printf 'time,source\n' > "$userLog/2020-01-01.csv"
before=$(cd "$userLog" && ls -la --time-style=full-iso && md5sum ./*)

port=$((20000 + RANDOM % 12000))
export TMPDIR="$workFolder/tmp"
mkdir -p "$TMPDIR"
CINDRAVOX_DEMO_PAUSE=0.1 setsid env -u DISPLAY "$root/run.sh" --demo --no-options --web "$port" \
    > "$workFolder/run.out" 2> "$workFolder/run.err" &
runPid=$!
startedPids+=("$runPid")

# The demo's departments reach the crew view: the monitor serves where it was told.
for _ in $(seq 200); do
    curl -sf "http://127.0.0.1:$port/state.json" 2>/dev/null | grep -q '"department"' && break
    sleep 0.1
done
check "run.sh --demo --web $port serves the demo's departments" \
    bash -c "curl -sf 'http://127.0.0.1:$port/state.json' | grep -q '\"department\"'"
check "the demo writes a log of its own" bash -c "ls '$TMPDIR'/cindravox-demo-log.*/*.csv"

# SIGTERM quits the monitor as the window's close does; run.sh ends with it.
kill -TERM -- "-$runPid"
check "run.sh ends within 10 s of SIGTERM" ends_within "$runPid" 10
check "the demo's log is thrown away at the end ($(ls "$TMPDIR"))" [ -z "$(ls -A "$TMPDIR")" ]
check "the user's show log is untouched" [ "$(cd "$userLog" && ls -la --time-style=full-iso && md5sum ./*)" = "$before" ]
