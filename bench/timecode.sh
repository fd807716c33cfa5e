#!/usr/bin/env bash
# Timecode's figures (bench/timecode.py) on a virtual display of their own, after a
# Release build. Run by ./bench.sh --timecode.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh

start_virtual_display
export HOME
HOME=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$HOME"' EXIT

/usr/bin/python3 bench/timecode.py build/release/tools/cindravox-stdin build/release/tools/cindravox-decode
