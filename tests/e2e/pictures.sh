# Sourced: screenshots of the virtual display and checks of what the monitor draws in
# them. Needs DISPLAY and CINDRAVOX_SHOTS, and check (tests/checks.sh). CINDRAVOX_PACE,
# 1 by default, is how many times slower than this machine the one running the checks
# is (an emulated one, see reference_time); every time limit here is multiplied by it.
pace=${CINDRAVOX_PACE:-1}

# reference_time: milliseconds that drawing, writing and reading back a picture of the
# screen's size take, the best of three: the work a screenshot and a look at it make.
reference_time()
{
    local best="" start took

    for _ in 1 2 3; do
        start=${EPOCHREALTIME//[.,]/}
        /usr/bin/convert -size 1600x1200 xc:'#1c1c1c' -fill white -draw 'circle 800,600 900,700' png:- \
            | /usr/bin/convert png:- -format '%[hex:p{800,600}]' info: >/dev/null
        took=$(( (${EPOCHREALTIME//[.,]/} - start) / 1000 ))
        [ -z "$best" ] || [ "$took" -lt "$best" ] && best=$took
    done

    echo "$best"
}

# pace_against MILLISECONDS: how many times slower than that reference_time here is, at
# least 1.
pace_against()
{
    local here
    here=$(reference_time)
    echo $(( here > $1 ? (here + $1 - 1) / $1 : 1 ))
}

# screenshot NAME: the whole screen, as CINDRAVOX_SHOTS/NAME.png; prints the file's name.
# The picture is written under another name and renamed once whole: an import that is
# killed at its time limit leaves no file, never a cut one (nor an older picture).
screenshot()
{
    local file="$CINDRAVOX_SHOTS/$1.png" partial="$CINDRAVOX_SHOTS/.partial-$1.png"
    local started=$SECONDS status=0
    rm -f "$file"
    timeout $((20 * pace)) import -window root "$partial" || status=$?

    if [ "$status" -eq 0 ]; then
        mv -f "$partial" "$file"
    else
        rm -f "$partial"
        echo "  (screenshot $1: import ended with status $status after $((SECONDS - started)) s)" >&2
    fi

    echo "$file"
}

# greenish_colour RRGGBB: the colour of the arrival flash, solid or fading: any clear
# green counts, which the dark ground has none of (1c1c1c); the solid flash is 00ff3e.
greenish_colour()
{
    local red green
    [ ${#1} -eq 6 ] || return 1
    red=$((16#${1:0:2}))
    green=$((16#${1:2:2}))
    [ "$green" -ge $((red + 32)) ]
}

# picture_when NAME X Y COLOUR: takes screenshot NAME until the point has the colour, for
# 20 s at most at this machine's pace; prints the screenshot's file. A deadline, not an
# expected time: under emulation Wine's first paint has come after more than 20 s.
picture_when()
{
    local shot deadline=$((SECONDS + 20 * pace))

    while :; do
        shot=$(screenshot "$1")
        [ "$(pixel "$shot" "$2" "$3")" = "$4" ] || [ "$SECONDS" -ge "$deadline" ] && break
        sleep 0.1
    done

    echo "$shot"
}

# start_flash_watch [X Y [X Y ...]]: watches one point of the screen (the bottom left
# corner of a window at 500, 500 unless given) for the arrival flash, from before the
# message is sent, for 10 s at most: screenshots are too slow for a quarter-second flash
# on a loaded or emulated machine. The other points given are read the moment it is seen.
start_flash_watch()
{
    flashWatch=$(mktemp)
    # Ahead of busy neighbours where allowed (nice runs it all the same where not): a
    # watch kept off the processor for the flash's solid quarter of a second misses it.
    nice -n -10 /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/watch_pixel.py" "${1:-505}" "${2:-795}" $((10 * pace)) "${@:3}" > "$flashWatch" 2>&1 &
    flashWatcher=$!
    local deadline=$((SECONDS + 5 * pace))

    until grep -q '^watching$' "$flashWatch" || [ "$SECONDS" -ge "$deadline" ]; do
        sleep 0.05
    done

    grep -q '^watching$' "$flashWatch" || echo "  (the flash watch did not start: $(tr '\n' '|' < "$flashWatch"))" >&2
}

# flash_seen: waits for the watch's end; sets flashColour to the last colour it saw, and
# flashColours to it and the other points' colours.
flash_seen()
{
    wait "$flashWatcher" || true
    flashColours=$(tail -n 1 "$flashWatch")
    flashColour=${flashColours%% *}
    rm -f "$flashWatch"
}

# pixel FILE X Y: the colour at a point, as six hex digits.
pixel()
{
    [ -f "$1" ] || return 0   # no screenshot: no colour
    /usr/bin/convert "$1" -format '%[hex:p{'"$2,$3"'}]' info: | cut -c1-6 | tr 'A-F' 'a-f'
}

# count_pixels FILE X Y WIDTH HEIGHT COLOUR: how many pixels of the area have the colour.
count_pixels()
{
    /usr/bin/convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fill black +opaque "#$6" -fill white -opaque "#$6" \
        -format '%[fx:round(mean*w*h)]' info:
}

# count_drawn FILE X Y WIDTH HEIGHT: how many pixels of the area differ from the dark
# background, text of any shade and its smoothing included.
count_drawn()
{
    /usr/bin/convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fill black -opaque '#1c1c1c' -fill white +opaque black \
        -format '%[fx:round(mean*w*h)]' info:
}

# check_notes_drawn SHOT LINES: the waiting picture of a 500 x 300 window at 500, 500
# lists that many lines under the waiting line, and nothing below them.
check_notes_drawn()
{
    local line

    for line in $(seq 0 $(($2 - 1))); do
        check "note $line drawn" [ "$(count_drawn "$1" 510 $((671 + line * 15)) 480 15)" -gt 300 ]
    done

    check "nothing drawn below the notes" [ "$(count_drawn "$1" 500 $((671 + $2 * 15)) 380 $((105 - $2 * 15)))" -eq 0 ]
}

# check_waiting_picture SHOT: the screenshot shows the waiting picture of a first start,
# a 500 x 300 window at 500, 500.
check_waiting_picture()
{
    local shot="$1"
    check "dark background" [ "$(pixel "$shot" 505 505)" = 1c1c1c ]
    check "dark background at the bottom left" [ "$(pixel "$shot" 505 795)" = 1c1c1c ]
    # The waiting line, font height 30, centred at (750, 650): white in its band, none above it.
    check "waiting line in white at the centre" [ "$(count_pixels "$shot" 560 635 380 30 ffffff)" -gt 200 ]
    check "nothing white above the waiting line" [ "$(count_pixels "$shot" 500 500 500 120 ffffff)" -eq 0 ]
    # The logo box is (386, 276, 114, 20) in the window: the logo's green ring is there.
    check "logo in its box" [ "$(count_pixels "$shot" 886 776 114 20 00ff3e)" -gt 10 ]
    check "no green outside the logo box" [ "$(count_pixels "$shot" 500 500 500 270 00ff3e)" -eq 0 ]
}

# check_flash_colours X Y [X Y ...]: after flash_seen, for a watch of these points, each
# of them had the solid flash colour.
check_flash_colours()
{
    local colours i=0
    read -r -a colours <<< "$flashColours"

    while [ $# -ge 2 ]; do
        check "flash colour at $1 $2 (${colours[i]:-none})" [ "${colours[i]:-none}" = 00ff3e ]
        shift 2
        i=$((i + 1))
    done
}

# check_go_pictures NAME SHOT [SEND]: sends a GO (device 1, Lighting, cue 1.5 in list 2)
# to the monitor started as NAME, a 500 x 300 window at 500, 500, and checks what it
# shows: solid green all over, then the dark picture with every text in white in its
# place. The settled screenshot is kept as SHOT-settled. SEND, send_to by default, is
# called with NAME and the GO's bytes in hex.
check_go_pictures()
{
    local points=(505 795 995 505 995 795 940 786 750 740)
    # Once the flash of any message before is over: the watch takes the first green it sees.
    picture_when "$2-before" 505 795 1c1c1c > /dev/null
    start_flash_watch "${points[@]}"
    "${3:-send_to}" "$1" "F0 7F 01 02 01 01 31 2E 35 00 32 F7"
    flash_seen

    # Away from the text, the whole window is the flash colour, the logo box included:
    # the flash begins solid, so these are read the moment its first point turns green.
    check_flash_colours "${points[@]}"

    check_settled_go_picture "$(picture_when "$2-settled" 505 795 1c1c1c)"
}

# check_settled_go_picture SHOT: the screenshot shows the dark picture of that GO, with
# every text in white in its place.
check_settled_go_picture()
{
    local settled="$1"
    check "no green after the flash" [ "$(count_pixels "$settled" 500 500 500 270 00ff3e)" -eq 0 ]
    check "dark background again" [ "$(pixel "$settled" 505 795)" = 1c1c1c ]

    # Top strip (10, 10, 480, 30): "Id: 1" at the left, "Lighting" at the right, "Go" in the
    # middle; second row (10, 40, 480, 30): "List:2" at the left; "1.5" in the middle.
    check "Id line at the top left" [ "$(count_pixels "$settled" 508 505 100 40 ffffff)" -gt 20 ]
    check "command format at the top right" [ "$(count_pixels "$settled" 880 505 112 40 ffffff)" -gt 20 ]
    check "command in the top middle" [ "$(count_pixels "$settled" 715 500 70 45 ffffff)" -gt 20 ]
    check "list in the second row" [ "$(count_pixels "$settled" 508 540 120 35 ffffff)" -gt 20 ]
    check "nothing at the right of the second row" [ "$(count_pixels "$settled" 850 545 140 25 ffffff)" -eq 0 ]
    check "cue number in the middle" [ "$(count_pixels "$settled" 650 580 200 140 ffffff)" -gt 500 ]
}
