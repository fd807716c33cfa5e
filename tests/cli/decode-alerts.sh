#!/usr/bin/env bash
# cindravox-decode's alerts end to end: a reference performance in the show log, tonight
# replayed over UDP, the alerts in the crew view's event stream, /alerts.json and on
# standard error. Needs CINDRAVOX_DECODE.
set -euo pipefail
exec python3 "$(dirname "$0")/decode_alerts.py"
