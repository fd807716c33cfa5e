#!/usr/bin/env bash
# The show report from a show log folder: cindravox-decode --report prints it as text,
# and the crew view of --web --log answers /report.json, /report.csv, /report.txt and
# /report/ with the address's choices. The log holds last week's show, a preshow check
# and tonight's two acts with an interval and a hold. Needs CINDRAVOX_DECODE.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))
udpPort=$((port + 1))
log="$work/log"
mkdir -p "$log"

# write_show: the show log's lines as the program writes them, each in its day's file.
python3 - "$log" <<'PYTHON'
import datetime, os, sys, time

folder = sys.argv[1]
now = time.time()
start = now - 5 * 3600

def line(t, command, cue, list_, run, n):
    stamp = datetime.datetime.fromtimestamp(t).astimezone().isoformat(timespec="milliseconds")
    data = cue.encode() + (b"\0" + list_.encode() if list_ else b"")
    message = bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, command]) + data + bytes([0xF7])
    hexed = " ".join("%02X" % b for b in message)
    name = {1: "Go", 2: "Stop", 3: "Resume"}[command]
    day = datetime.datetime.fromtimestamp(t).strftime("%Y-%m-%d")
    with open(os.path.join(folder, day + ".csv"), "a", newline="") as f:
        if f.tell() == 0:
            f.write("Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n")
        f.write('%s,"test",1,"Lighting","%s","%s","%s","",%s,%d\r\n' % (stamp, name, cue, list_, hexed, run + n))

def show(first, run, events):
    for n, (minute, command, cue) in enumerate(events):
        line(first + minute * 60, command, cue, "1", run, n)

acts = [(m, 1, str(m)) for m in range(30, 91)] + [(90.5, 2, ""), (92, 3, "")] + [(m, 1, str(m)) for m in range(110, 161)]
show(start - 7 * 86400, int((start - 7 * 86400 - 60) * 1e6), acts)
show(start, int((start - 130 * 60) * 1e6), [(-120, 1, "0.1"), (-119, 1, "0.2")])
show(start, int((start - 60) * 1e6), acts)
PYTHON

# The decode tool alone.
"$decode" --report "$log" > "$work/report.txt"
check "--report prints two acts and their interval ($(head -c 600 "$work/report.txt"))" \
    bash -c "grep -q '^Act 1 ' '$work/report.txt' && grep -q '^Interval ' '$work/report.txt' && grep -q '^Act 2 ' '$work/report.txt'"
check "the act lengths: 1:02:00 and 0:50:00" bash -c "grep '^Act 1 ' '$work/report.txt' | grep -q ' 1:02:00$' && grep '^Act 2 ' '$work/report.txt' | grep -q ' 0:50:00$'"
check "the run time and the show time" bash -c "grep -q '^Run time .* 1:52:00$' '$work/report.txt' && grep -q '^Show time .* 2:10:00$' '$work/report.txt'"
check "the hold of cue 90" grep -q "Lighting · id 1 · list 1   90    .*   0:01:30" "$work/report.txt"
check "the check two hours before is neither an act nor the preshow" \
    bash -c "[ \$(grep -c '^Act ' '$work/report.txt') -eq 2 ] && ! grep -q '^Preshow' '$work/report.txt'"

weekAgo=$(python3 -c 'import datetime, time; print(datetime.datetime.fromtimestamp(time.time() - 7 * 86400 - 5 * 3600 + 25 * 60).astimezone().isoformat(timespec="seconds"))')
"$decode" --report "$log" --from "$weekAgo" --to "${weekAgo%T*}T23:59:59" > "$work/week.txt"
check "--from and --to choose last week's show" grep -q "^Show report, .*$(date -d "${weekAgo%T*}" +%Y)" "$work/week.txt"
check "--from that is no time is a usage error" bash -c "! '$decode' --report '$log' --from yesterday 2> /dev/null"

# The crew view.
start_decoder --udp "$udpPort" --web "$port" --web-bind 127.0.0.1 --log "$log"
check "the web view is up" err_says "web view on http://127.0.0.1:$port/"

check "/report.json: two acts, an interval, a hold" bash -c "curl -sf 'http://127.0.0.1:$port/report.json' | python3 -c '
import json, sys
r = json.load(sys.stdin)
assert [a[\"seconds\"] for a in r[\"acts\"]] == [3720, 3000], r[\"acts\"]
assert [i[\"seconds\"] for i in r[\"intervals\"]] == [1080]
assert r[\"runSeconds\"] == 6720 and r[\"showSeconds\"] == 7800
assert [(h[\"department\"], h[\"cue\"], h[\"seconds\"]) for h in r[\"holds\"]] == [(\"lighting.1.1\", \"90\", 90)], r[\"holds\"]
assert r[\"departments\"][0][\"key\"] == \"lighting.1.1\" and r[\"departments\"][0][\"gos\"] == 112
assert len(r[\"performances\"]) == 1, \"only the days that tonight can span are read\"
'"
check "/report.json?merge=1: one act" bash -c "curl -sf 'http://127.0.0.1:$port/report.json?merge=1' | python3 -c 'import json, sys; r = json.load(sys.stdin); sys.exit(0 if len(r[\"acts\"]) == 1 and r[\"intervals\"] == [] else 1)'"

curl -sf "http://127.0.0.1:$port/report.csv?merge=1" > "$work/report.csv"
check "/report.csv read with ',' and with ';'" python3 - "$work/report.csv" <<'PYTHON'
import csv, io, sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
rows = list(csv.reader(io.StringIO(text)))
acts = [r for r in rows if r and r[0].startswith("Act")]
assert acts == [["Act 1", acts[0][1], acts[0][2], "2:10:00", "7800"]], acts
for row in csv.reader(io.StringIO(text), delimiter=";"):
    for cell in row:
        assert not cell[:1] in ("=", "+", "-", "@"), row
PYTHON
check "/report.txt is the text" bash -c "curl -sf 'http://127.0.0.1:$port/report.txt' | grep -q '^Show time .* 2:10:00$'"
check "/report/ is the page" bash -c "curl -sf 'http://127.0.0.1:$port/report/?merge=1' | grep -q 'report.js'"

# A day's file that never answers (a FIFO nobody writes: a share that hangs): the report
# is answered 503 at its deadline, and the rest of the crew view meanwhile.
mkfifo "$log/2099-01-01.csv"
curl -s -o "$work/hung" -w '%{http_code}' "http://127.0.0.1:$port/report.json" > "$work/hung-status" &
hungPid=$!
check "the page is served while the report waits" bash -c "curl -sf 'http://127.0.0.1:$port/state.json' | grep -q departments"
check "the report's answer comes at its deadline" ends_within "$hungPid" 30
check "503, the folder is not answering ($(cat "$work/hung-status") $(cat "$work/hung"))" \
    bash -c "[ \"\$(cat '$work/hung-status')\" = 503 ] && grep -qx \"The show log's folder is not answering\" '$work/hung'"

# The folder answers again; the report's thread is free to end with the tool.
exec 5> "$log/2099-01-01.csv"
exec 5>&-

kill -INT "$decoderPid"
check "Ctrl-C ends it" ends_within "$decoderPid" 10
decoderPid=""
