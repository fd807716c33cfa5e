#!/usr/bin/env bash
# The monitor's alerts against a reference performance, and an input's Active Sensing,
# in a real browser (tests/e2e/alerts.py).
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
check "alerts in a browser" /usr/bin/python3 "$(dirname "$0")/alerts.py" "$stdinMonitor" "$port" "$CINDRAVOX_SHOTS" "$workFolder/show log"
