#!/usr/bin/env bash
# Installs npm's rtpmidi 1.0.0, the independent network MIDI peer of the tests, into
# FOLDER (in the build folder, never globally), unless it is there already.
set -euo pipefail
folder="$1"

if grep -qs '"version": "1.0.0"' "$folder/node_modules/rtpmidi/package.json"; then
    exit 0
fi

mkdir -p "$folder"
cd "$folder"
[ -f package.json ] || npm init -y > /dev/null
# Without its optional mDNS modules it cannot announce or browse: nothing is multicast.
npm install --no-audit --no-fund --omit=optional --save-exact rtpmidi@1.0.0 > install.log 2>&1 || { cat install.log >&2; exit 1; }
grep -qs '"version": "1.0.0"' node_modules/rtpmidi/package.json
