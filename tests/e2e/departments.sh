#!/usr/bin/env bash
# The departments' board of the crew view in a real browser (tests/e2e/departments.py),
# against cindravox-stdin --web --log.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
check "the board in a browser" /usr/bin/python3 "$(dirname "$0")/departments.py" "$stdinMonitor" "$port" "$CINDRAVOX_SHOTS" "$workFolder/show log"
