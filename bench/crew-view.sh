#!/usr/bin/env bash
# The crew view's figures (bench/crew-view.py) on a virtual display of their own, after
# a Release build. Run by ./bench.sh --crew-view.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/virtual-display.sh

start_virtual_display
export HOME
HOME=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$HOME"' EXIT

# CINDRAVOX_BASELINE_STDIN: a cindravox-stdin of another version to compare the CPU with.
/usr/bin/python3 bench/crew-view.py build/release/tools/cindravox-stdin build/release/tools/cindravox-decode ${CINDRAVOX_BASELINE_STDIN:+"$CINDRAVOX_BASELINE_STDIN"}
echo
/usr/bin/python3 bench/crew-view-page.py build/release/tools/cindravox-stdin
