#!/usr/bin/env bash
# MIDI Time Code through the decode tool into the crew view, in a real browser
# (tests/e2e/timecode.py): a generator of the test's own on a network MIDI session.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))
check "timecode from a generator" /usr/bin/python3 "$(dirname "$0")/timecode.py" "$CINDRAVOX_DECODE" "$port" "$CINDRAVOX_SHOTS" "$workFolder/show log"
