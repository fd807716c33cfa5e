#!/usr/bin/env bash
# Plays the demo show to standard output, one message every CINDRAVOX_DEMO_PAUSE
# seconds (1.5 by default), over and over until the reader goes away.
# Usage: scripts/play-demo.sh | cindravox-stdin
set -u
show="$(dirname "$0")/../resources/demo-show.txt"
pause="${CINDRAVOX_DEMO_PAUSE:-1.5}"

while :; do
    while IFS= read -r line; do
        case "$line" in ''|'#'*) continue ;; esac
        echo "$line" || exit 0
        sleep "$pause"
    done < "$show"
done
