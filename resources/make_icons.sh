#!/bin/sh
# Draws the application icon's PNG sizes from icons/cindravox.svg, for the desktop's
# hicolor theme. Needs rsvg-convert (librsvg2-bin); run it from this folder after
# changing the emblem.
set -eu
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" icons/cindravox.svg > "icons/cindravox-$size.png"
done
