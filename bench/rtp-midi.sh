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
