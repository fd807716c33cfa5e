#!/usr/bin/env bash
# Network MIDI figures (bench/rtp-midi.py) on a virtual display of their own, after a
# Release build. Run by ./bench.sh --rtp-midi.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh

start_virtual_display
export HOME
HOME=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$HOME"' EXIT

/usr/bin/python3 bench/rtp-midi.py build/release/tools/cindravox-stdin build/release/tools/cindravox-decode

# The same latency with a lookup hanging needs a namespace of its own, so root.
if [ "$(id -u)" -eq 0 ]; then
    tests/network/hanging-dns.sh /usr/bin/python3 bench/rtp-midi.py build/release/tools/cindravox-stdin \
        build/release/tools/cindravox-decode --hanging-lookup
else
    echo "  (the latency while a lookup hangs needs root, for a network namespace)"
fi
