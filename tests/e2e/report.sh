#!/usr/bin/env bash
# The show report and the crew view's fresh start per performance in a real browser
# (tests/e2e/report.py), against cindravox-stdin --web --log.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
check "the report in a browser" /usr/bin/python3 "$(dirname "$0")/report.py" "$stdinMonitor" "$port" "$CINDRAVOX_SHOTS" "$workFolder/show log"
