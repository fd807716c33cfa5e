#!/usr/bin/env bash
# 200,000 messages into the real window as fast as the pipe takes them: MSC of every
# command, other System Exclusive messages up to 4 KB, notes, clock and active sensing.
# The window keeps painting, its memory stays level, and the close button still ends it
# with status 0. The pipe delivers far faster than a MIDI cable (some 100,000 messages a
# second against at most about 1,000), so the queue overflows and drops the newest
# messages, as it should; the last MSC message, sent after a pause, is the one shown.
source "$(dirname "$0")/lib.sh"
start_virtual_display

total=${CINDRAVOX_SOAK_MESSAGES:-200000}
last="F0 7F 01 02 01 01 39 39 2E 39 00 37 F7"

awk -v total="$total" -v last="$last" 'BEGIN {
    split ("01 10 20 30 50 60 7F 02", formats, " ")
    for (i = 1; i < total; ++i) {
        kind = i % 10
        if (kind < 3) {
            command = i % 12
            line = sprintf ("F0 7F %02X 02 %s %02X", i % 128, formats[i % 8 + 1], command)
            if (command == 1)
                line = line sprintf (" 3%d 2E 3%d 00 3%d", i % 10, (i / 10) % 10, (i / 100) % 10)
            print line " F7"
        } else if (kind < 5) {
            printf "90 %02X 64\n", i % 128
        } else if (kind < 7) {
            print "F8"
        } else if (kind == 7) {
            print "FE"
        } else {
            # Other System Exclusive traffic; every thousandth message 4 KB long.
            size = (i % 1000 == 8) ? 4090 : 10 + i % 50
            line = "F0 7D"
            for (b = 0; b < size; ++b)
                line = line sprintf (" %02X", (i + b) % 128)
            print line " F7"
        }
    }
}' > "$workFolder/traffic"

check "the stream holds $((total - 1)) messages" [ "$(wc -l < "$workFolder/traffic")" -eq $((total - 1)) ]

start_stdin_monitor soak

head -n 1000 "$workFolder/traffic" >&"$soakInput"
sleep 1
rssAfterFirst=$(awk '/VmRSS/ { print $2 }' "/proc/$monitorPid/status")

tail -n +1001 "$workFolder/traffic" >&"$soakInput" &
writer=$!
startedPids+=("$writer")

sleep 0.3
busy=$(screenshot soak-busy)
check "it keeps painting under the stream: the flash is on" [ "$(count_pixels "$busy" 500 500 500 300 00ff3e)" -gt 1000 ]

started=$SECONDS
wait "$writer"
sleep 0.5
send_to soak "$last"
echo "ok: $total messages written in $((SECONDS - started + 1)) s or less"

# Once the last message's flash is over.
shown=$(picture_when soak-end 505 795 1c1c1c)
rssAtEnd=$(awk '/VmRSS/ { print $2 }' "/proc/$monitorPid/status")
echo "resident memory: ${rssAfterFirst} kB after the first thousand messages, ${rssAtEnd} kB at the end"
check "memory within 10 MB of what it was after the first thousand messages" \
    [ $((rssAtEnd - rssAfterFirst)) -lt 10240 -a $((rssAfterFirst - rssAtEnd)) -lt 10240 ]

close_window "$window" "$monitorPid"

# The same message alone, in a fresh monitor at the same place, draws the same picture.
start_stdin_monitor reference
send_to reference "$last"
# Shown (the waiting picture has nothing white in its top strip), and its flash over.
deadline=$((SECONDS + 20))
until [ "$(count_pixels "$(screenshot soak-reference)" 500 500 500 120 ffffff)" -gt 0 ] || [ "$SECONDS" -ge "$deadline" ]; do :; done
reference=$(picture_when soak-reference 505 795 1c1c1c)
close_window "$window" "$monitorPid"

convert "$shown" -crop 500x300+500+500 +repage "$workFolder/shown.png"
convert "$reference" -crop 500x300+500+500 +repage "$workFolder/reference.png"
difference=$(compare -metric AE "$workFolder/shown.png" "$workFolder/reference.png" null: 2>&1 || true)
check "the last MSC message sent is the one shown ($difference pixels differ)" [ "$difference" = 0 ]
