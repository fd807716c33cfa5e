#!/usr/bin/env bash
# The show log of the real program: a SIGKILL in the middle of a burst loses nothing
# that a viewer saw, a restart gives a viewer exactly what it missed, a full disk leaves
# whole lines and the window flashing, and a file removed under the program is started
# anew.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
log="$workFolder/show log"
today=$(date +%F).csv

go()
{
    printf 'F0 7F 01 02 01 01'
    printf ' %02X' $(printf '%s' "$1" | od -An -tu1)
    printf ' F7\n'
}

# csv_check FILE: every line whole, the header first, each id once; prints the cues.
csv_check()
{
    python3 - "$1" <<'PYTHON'
import csv, sys
data = open(sys.argv[1], "rb").read()
assert data.endswith(b"\r\n"), "the file ends in the middle of a line"
rows = list(csv.reader(data.decode("utf-8").splitlines(keepends=True)))
assert rows[0] == ["Time", "Source", "Device id", "Command format", "Command", "Cue", "List", "Path", "Bytes", "Id", "MSC time", "Timecode"], rows[0]
ids = set()
for row in rows[1:]:
    assert len(row) == 12 and row[4] == "Go" and row[8].startswith("F0 7F") and row[8].endswith("F7"), row
    assert row[9] not in ids, "id twice: " + row[9]
    ids.add(row[9])
    print(row[5])
PYTHON
}
export -f csv_check

# --- A SIGKILL in the middle of a burst -------------------------------------------------
start_stdin_monitor killed --web "$port" --log "$log"
curl -sN "http://127.0.0.1:$port/events" > "$workFolder/seen.out" &
readerPid=$!
startedPids+=("$readerPid")
check "the viewer is live" within 10 grep -qx ': live' "$workFolder/seen.out"

for i in $(seq 1 2000); do go "$i"; done > "$workFolder/burst.txt"
split -l 100 "$workFolder/burst.txt" "$workFolder/burst-part-"
for part in "$workFolder"/burst-part-*; do
    cat "$part" >&"${killedInput}"
    sleep 0.01
    # Killed once the viewer has seen some but not all of it.
    if [ "$(grep -c '^data: {"id"' "$workFolder/seen.out")" -ge 600 ]; then
        kill -KILL "$monitorPid"
        break
    fi
done
wait "$monitorPid" 2>/dev/null || true
sleep 0.3
kill "$readerPid" 2>/dev/null || true

event_cues "$workFolder/seen.out" > "$workFolder/seen.cues"
csv_check "$log/$today" > "$workFolder/logged.cues" || fail "the log after SIGKILL is not whole CSV"
seen=$(wc -l < "$workFolder/seen.cues")
logged=$(wc -l < "$workFolder/logged.cues")
check "the viewer saw part of the burst ($seen)" [ "$seen" -ge 600 ] && [ "$seen" -lt 2000 ]
check "every message the viewer saw is in the log, in order ($logged logged)" \
    bash -c "[ \"\$(head -n $seen '$workFolder/logged.cues')\" = \"\$(cat '$workFolder/seen.cues')\" ]"
check "the log holds the burst from its start, each once" bash -c "[ \"\$(cat '$workFolder/logged.cues')\" = \"\$(seq 1 $logged)\" ]"
knownWindows="${knownWindows/ $window / }"

# --- A restart: a viewer gets exactly what it missed, of both runs ----------------------
rm -rf "$log"
start_stdin_monitor first --web "$port" --log "$log"
for cue in 1 2 3; do send_to first "$(go "$cue")"; done
curl -sN --max-time 2 "http://127.0.0.1:$port/events" > "$workFolder/before.out" || true
lastId=$(grep '^id: ' "$workFolder/before.out" | tail -1 | cut -c5-)
check "the viewer saw the first three ($(grep -c '^data: {"id"' "$workFolder/before.out"))" [ "$(grep -c '^data: {"id"' "$workFolder/before.out")" -eq 3 ]
for cue in 4 5 6; do send_to first "$(go "$cue")"; done
check "the first run logged six" timeout 5 bash -c "until [ \$(grep -c Go '$log/$today' 2>/dev/null) -eq 6 ]; do sleep 0.1; done"
close_window "$window" "$monitorPid"
knownWindows="${knownWindows/ $window / }"

start_stdin_monitor second --web "$port" --log "$log"
for cue in 7 8; do send_to second "$(go "$cue")"; done
check "the second run logged two more" timeout 5 bash -c "until [ \$(grep -c Go '$log/$today') -eq 8 ]; do sleep 0.1; done"
sleep 0.3
curl -sN --max-time 2 -H "Last-Event-ID: $lastId" "http://127.0.0.1:$port/events" > "$workFolder/after.out" || true
missed=$(event_cues "$workFolder/after.out" | paste -sd ' ')
check "the viewer gets exactly what it missed, across the restart ($missed)" [ "$missed" = "4 5 6 7 8" ]
check "and is told of no loss" bash -c "! grep -q 'event: lost' '$workFolder/after.out'"
ids=$(grep '^id: ' "$workFolder/after.out" | cut -c5- | paste -sd ' ')
check "ids keep growing ($ids)" bash -c "[ \"\$(printf '%s\n' $ids | sort -n | paste -sd ' ')\" = '$ids' ] && [ ${ids%% *} -gt $lastId ]"

# A file removed under the running program: a new one is started, with its header.
rm "$log/$today"
send_to second "$(go 9)"
check "a removed file is started anew" timeout 5 bash -c "[ \"\$(csv_check '$log/$today' 2>/dev/null)\" = 9 ] || { sleep 0.5; [ \"\$(csv_check '$log/$today')\" = 9 ]; }"
close_window "$window" "$monitorPid"
knownWindows="${knownWindows/ $window / }"

# --- A full disk --------------------------------------------------------------------------
disk="$workFolder/disk"
mkdir "$disk"
mount -t tmpfs -o size=256k tmpfs "$disk" || fail "a small disk of the test's own could not be mounted"
unmount_disk()
{
    for pid in "${startedPids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done

    sleep 0.5
    umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null || true
    cleanup
}
trap unmount_disk EXIT

start_stdin_monitor full --web "$port" --log "$disk/log"
curl -sN "http://127.0.0.1:$port/events" > "$workFolder/notices.out" &
startedPids+=("$!")
send_to full "$(go 1)"
check "the first line is written" timeout 5 bash -c "until grep -q ',1,' '$disk/log/$today' 2>/dev/null; do sleep 0.1; done"
# Filled up: the log's file then has only the rest of its last page, far less than the
# lines that follow.
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
for i in $(seq 2 150); do send_to full "$(go "$i")"; sleep 0.005; done
check "the disk full is said once" timeout 5 bash -c "until grep -q 'No space left on device' '$workFolder/full.log'; do sleep 0.1; done"
# The rest of the file's last page can take a later, smaller batch when the burst comes
# slowly (a retry falls within it): each spell of failing is said once, and its end too.
said=$(grep -c 'No space left on device' "$workFolder/full.log")
writingAgain=$(grep -c 'writing again' "$workFolder/full.log" || true)
check "said once a spell ($said, writing again $writingAgain)" [ "$said" -eq $((writingAgain + 1)) ]
check "and on the crew view, as a notice" timeout 5 bash -c "until grep -q '^event: notice' '$workFolder/notices.out'; do sleep 0.1; done"
check_go_pictures full show-log-disk-full
check "the file holds only whole lines" csv_check "$disk/log/$today" > /dev/null
before=$(csv_check "$disk/log/$today" | wc -l)

rm "$disk/filler"
sleep 5.5
send_to full "$(go 99)"
check "writing again is said, with the count" timeout 5 bash -c "until [ \$(grep -Ec 'writing again; [0-9]+ message\\(s\\) in between were not written' '$workFolder/full.log') -gt $writingAgain ]; do sleep 0.1; done"
echo "      $(grep 'writing again' "$workFolder/full.log")"
check "the next message is written" timeout 5 bash -c "until csv_check '$disk/log/$today' | tail -1 | grep -qx 99; do sleep 0.2; done"
check "only whole lines, and more than before ($before)" [ "$(csv_check "$disk/log/$today" | wc -l)" -gt "$before" ]
close_window "$window" "$monitorPid"
