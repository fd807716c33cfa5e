#!/usr/bin/env bash
# A network MIDI session told to invite a name while the name's lookup hangs, in a network
# and mount namespace of the test's own where DNS never answers (hanging-dns.sh), so
# nothing leaves the namespace. cindravox-decode --rtp-midi P --rtp-midi-connect
# console.example:5004, and a participant built by hand on the loopback
# (hanging-lookup.py): its invitations and clock exchange are answered at once, its GOs
# are printed at once, and SIGTERM ends the tool within a second with every GO printed,
# while the lookup still hangs. Needs root and CINDRAVOX_DECODE.
set -euo pipefail

if [ "${CINDRAVOX_LOOKUP_INSIDE:-}" != 1 ]; then
    CINDRAVOX_LOOKUP_INSIDE=1 exec bash "$(dirname "$0")/hanging-dns.sh" bash "$0" "$@"
fi

source "$(dirname "$0")/../checks.sh"
participant="$(cd "$(dirname "$0")" && pwd)/hanging-lookup.py"

work=$(mktemp -d)
decoderPid=""
cleanup()
{
    local status=$?
    [ "$status" -eq 0 ] || { for file in "$work"/*; do [ -f "$file" ] && { echo "--- ${file##*/}:"; cat "$file"; }; done; }
    [ -z "$decoderPid" ] || kill -KILL "$decoderPid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

check "a lookup of the name hangs here" bash -c 'timeout 2 getent ahostsv4 console.example > /dev/null; [ $? -eq 124 ]'

# ThreadSanitizer sleeps a second at exit while another thread runs, as the lookup here
# does by design: the tool's own end is what is timed.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}atexit_sleep_ms=0"

port=$((20000 + RANDOM % 12000))
started=$EPOCHREALTIME
"$CINDRAVOX_DECODE" --rtp-midi "$port" --rtp-midi-connect console.example:5004 --no-announce --json \
    > "$work/out" 2> "$work/err" &
decoderPid=$!
check "the session is open" within 10 grep -q "network MIDI session" "$work/err"

python3 "$participant" "$port" "$work/out" 30 > "$work/measures"
check "the participant sent its GOs" grep -qx "sent 40" "$work/measures"

# Told to end while the lookup, begun as the tool started, still hangs.
kill -TERM "$decoderPid"
check "SIGTERM ends it within a second" ends_within "$decoderPid" 1
decoderPid=""
check "with status 0 ($status)" [ "$status" -eq 0 ]
elapsed=$(( ${EPOCHREALTIME//[.,]/} / 1000 - ${started//[.,]/} / 1000 ))
check "the lookup was still hanging ($elapsed ms since the start)" \
    bash -c "[ $elapsed -lt 30000 ] && ! grep -q 'does not resolve' '$work/err'"

for n in $(seq 1 40); do
    check "GO $n was printed" grep -q "\"cueNumber\":\"$n\"" "$work/out"
done

# A session held up by the lookup would answer after seconds. Each wait is said; all are
# within a second even on a loaded machine, and most within 100 ms.
cat "$work/measures"
check "every answer and GO within a second" \
    awk '$1 != "sent" && ($2 == "never" || $2 > 1000) { bad = 1 } END { exit bad }' "$work/measures"
check "the median GO within 100 ms" \
    bash -c "grep '^go-' '$work/measures' | sort -k2 -n | awk '{ v[NR] = \$2 } END { exit !(v[int((NR + 1) / 2)] < 100) }'"
