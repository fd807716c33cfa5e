#!/bin/sh
# Draws logo.png, the wordmark shown at the bottom right of the monitor:
# a 300 x 97 RGBA picture on a transparent background. Needs ImageMagick and
# the DejaVu fonts; run it from this folder after changing the design.
set -eu
convert -size 300x97 xc:none \
    -fill '#00ff3e' -draw 'circle 40,48 40,18' \
    -fill '#1c1c1c' -draw 'circle 40,48 40,30' \
    -fill '#00ff3e' -draw 'circle 40,48 40,41' \
    -font DejaVu-Sans-Bold -pointsize 36 -fill white -annotate +82+58 'Cindravox' \
    -font DejaVu-Sans -pointsize 13 -fill '#9a9a9a' -annotate +84+80 'MIDI SHOW CONTROL' \
    -define png:exclude-chunks=date,time -strip PNG32:logo.png
