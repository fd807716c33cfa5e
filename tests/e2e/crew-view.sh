#!/usr/bin/env bash
# The crew view: cindravox-stdin --web in a real browser (tests/e2e/crew_view.py), then
# the window's flash while hundreds of viewers idle or stall and a burst reaches one that
# reads, and the monitor's web options.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))

for arguments in "--web 0" "--web 65536" "--web eighty" "--web-bind 127.0.0.1" "--web $port --web-bind localhost" "--rtp-midi-name Desk"; do
    set +e
    "$stdinMonitor" $arguments > "$workFolder/usage.out" 2> "$workFolder/usage.err" < /dev/null
    status=$?
    set -e
    check "cindravox-stdin $arguments: status 2 ($status)" [ "$status" -eq 2 ]
done

check "--help lists the web options" bash -c "'$monitor' --help | grep -q -- '--web PORT' && '$monitor' --help | grep -q -- '--web-bind ADDRESS'"

check "the page in a browser" /usr/bin/python3 "$(dirname "$0")/crew_view.py" "$stdinMonitor" "$port" "$CINDRAVOX_SHOTS" "$workFolder/show log"

# A port in use: the monitor says so and goes on watching MIDI.
# The browser test's monitor may still be letting go of the port: the blocker waits for it.
python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
for attempt in range(100):
    try:
        s.bind(("127.0.0.1", int(sys.argv[1])))
        break
    except OSError:
        time.sleep(0.1)
s.listen()
open(sys.argv[2], "w").close()
time.sleep(60)' "$port" "$workFolder/blocking" &
blocker=$!
startedPids+=("$blocker")
timeout 15 bash -c "until [ -e '$workFolder/blocking' ]; do sleep 0.1; done" || fail "the port could not be taken for the test"
start_stdin_monitor busy --web "$port" --web-bind 127.0.0.1
check "a port in use is said in one line" grep -qx "cindravox-stdin: web port $port on 127.0.0.1: Address already in use" "$workFolder/busy.log"
check_go_pictures busy web-port-in-use
kill "$monitorPid" "$blocker"
wait "$monitorPid" "$blocker" 2>/dev/null || true
# The X server may give the next window the same id.
knownWindows="${knownWindows/ $window / }"

# Hundreds of viewers that never read, one that does, and a burst of thousands.
start_stdin_monitor monitor --web "$port"
check "the monitor says where to look" grep -q "^web view on http://127.0.0.1:$port/$" "$workFolder/monitor.log"

python3 - "$port" > "$workFolder/stalled.log" 2>&1 <<'PYTHON' &
import socket, sys, time
viewers = []
for i in range(250):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", int(sys.argv[1])))
    s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
    viewers.append(s)
print("connected", flush=True)
time.sleep(120)
PYTHON
stalledPid=$!
startedPids+=("$stalledPid")
check "250 viewers connect" timeout 20 bash -c "until grep -q connected '$workFolder/stalled.log'; do sleep 0.1; done"

curl -sN "http://127.0.0.1:$port/events" > "$workFolder/reader.out" &
readerPid=$!
startedPids+=("$readerPid")
check "the reading viewer is live" within 10 grep -qx ': live' "$workFolder/reader.out"

burst=3000
awk -v n="$burst" 'BEGIN { for (i = 1; i <= n; ++i) { line = "F0 7F 01 02 01 01"; for (j = 1; j <= length (i); ++j) line = line sprintf (" %02X", 48 + substr (i, j, 1)); print line " F7" } }' > "$workFolder/burst.txt"
# In steps of 100, each well within what the monitor takes from its MIDI thread in one tick.
split -l 100 "$workFolder/burst.txt" "$workFolder/burst-part-"
for part in "$workFolder"/burst-part-*; do
    cat "$part" >&"${monitorInput}"
    sleep 0.02
done

check "the reading viewer gets the whole burst" timeout 30 bash -c "until [ \$(grep -c '^data: {\"id\"' '$workFolder/reader.out') -ge $burst ]; do sleep 0.2; done"
# The GOs of whole numbers: the burst. The show log keeps an earlier check's GO, which is caught up on too.
check "complete and in order" [ "$(event_cues "$workFolder/reader.out")" = "$(seq 1 $burst)" ]

# The window still flashes on time, once the burst's flash is over.
picture_when crew-view-after-burst 505 795 1c1c1c > /dev/null
check_go_pictures monitor crew-view-busy
