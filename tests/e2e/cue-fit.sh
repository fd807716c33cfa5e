#!/usr/bin/env bash
# The crew view's big cue, whole at every page size, in a real browser
# (tests/e2e/cue_fit.py), against cindravox-stdin --web --log.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
check "the cue fits in a browser" /usr/bin/python3 "$(dirname "$0")/cue_fit.py" "$stdinMonitor" "$port" "$CINDRAVOX_SHOTS" "$workFolder/show log"
