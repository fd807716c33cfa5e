#!/usr/bin/env bash
# A show log on a disk that stops answering: an ext4 image on a loop device of the test's
# own, mounted in a mount namespace of its own, frozen with fsfreeze while cindravox-stdin
# --web writes its log there. Every GO sent during the freeze reaches a crew view viewer
# within a second and flashes the window, the log says it fell behind, and the program's
# memory stays bounded; once thawed, the lines are written in order and the log says the
# disk answers again. SIGTERM during a freeze closes the window within 3 s and says what
# may not be written. The file system is always thawed in the clean-up. Needs root.
if [ "${CINDRAVOX_FROZEN_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for its loop device and mount namespace" >&2; exit 1; }
    CINDRAVOX_FROZEN_INSIDE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
today=$(date +%F).csv

go()
{
    printf 'F0 7F 01 02 01 01'
    printf ' %02X' $(printf '%s' "$1" | od -An -tu1)
    printf ' F7\n'
}

disk="$workFolder/disk"
mkdir "$disk"
truncate -s 64M "$workFolder/disk.img"
mkfs.ext4 -q "$workFolder/disk.img"
mount -o loop "$workFolder/disk.img" "$disk" || fail "the test's own disk could not be mounted"

# A frozen file system stops every writer: it is thawed whatever happens.
thaw_and_unmount()
{
    fsfreeze -u "$disk" 2>/dev/null || true

    for pid in "${startedPids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done

    sleep 0.5
    umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null || true
    cleanup
}
trap thaw_and_unmount EXIT

# cues FILE: the cue numbers of the GOs in an event stream or a log file, in order.
cues()
{
    if grep -q '^data: ' "$1"; then
        event_cues "$1"
    else
        grep -o '^[^,]*,"[^"]*",1,"Lighting","Go","[0-9]*"' "$1" | grep -o '[0-9]*"$' | tr -d '"'
    fi
}
export -f cues

start_stdin_monitor frozen --web "$port" --log "$disk/log"
curl -sN "http://127.0.0.1:$port/events" > "$workFolder/seen.out" &
startedPids+=("$!")
check "the viewer is live" within 10 grep -qx ': live' "$workFolder/seen.out"
send_to frozen "$(go 1)"
check "the first line is written" within 5 grep -q '"Go","1"' "$disk/log/$today"
check "and seen" within 5 grep -q '"cueNumber":"1"' "$workFolder/seen.out"
rssBefore=$(awk '/VmRSS/ { print $2 }' "/proc/$monitorPid/status")

fsfreeze -f "$disk"

# Each GO reaches the viewer within a second, though its line cannot be written: the
# wait of each is said, the median must be within a second, and none may take 3 s (a
# loaded machine may hold one up for a moment; a viewer held up by the disk waits on).
waits=()
for cue in 2 3 4 5; do
    sent=$EPOCHREALTIME
    send_to frozen "$(go "$cue")"
    check "GO $cue reaches the viewer" within 3 grep -q "\"cueNumber\":\"$cue\"" "$workFolder/seen.out"
    waits+=("$(echo "($EPOCHREALTIME - $sent) * 1000 / 1" | bc)")
done
median=$(printf '%s\n' "${waits[@]}" | sort -n | sed -n 2p)
check "the median within a second (${waits[*]} ms)" [ "$median" -lt 1000 ]
check "the log says it fell behind, on standard error" \
    within 5 grep -q 'the disk has not answered for 0.5 s; messages are kept in memory and written when it does' "$workFolder/frozen.log"
check "and on the crew view, as a notice" within 5 grep -q '^event: notice' "$workFolder/seen.out"
check_go_pictures frozen frozen-disk

# A burst while frozen: the viewer keeps up, and memory stays within bounds.
for cue in $(seq 100 2099); do go "$cue"; done > "$workFolder/burst.txt"
split -l 100 "$workFolder/burst.txt" "$workFolder/burst-part-"
for part in "$workFolder"/burst-part-*; do
    cat "$part" >&"${frozenInput}"
    sleep 0.05
done
check "the burst reaches the viewer" within 20 grep -q '"cueNumber":"2099"' "$workFolder/seen.out"
rssDuring=$(awk '/VmRSS/ { print $2 }' "/proc/$monitorPid/status")
check "memory grew by less than 64 MB ($rssBefore kB, then $rssDuring kB)" [ $((rssDuring - rssBefore)) -lt 65536 ]
logged=$(cues "$disk/log/$today" | paste -sd ' ')
check "nothing was written while frozen ($logged)" [ "$logged" = 1 ]

fsfreeze -u "$disk"
check "once thawed, the disk answers again, said" within 20 grep -q 'the disk answers again' "$workFolder/frozen.log"
check "every line is written, in order" \
    within 20 bash -c "[ \"\$(cues '$disk/log/$today' | paste -sd ' ')\" = \"\$(cues '$workFolder/seen.out' | paste -sd ' ')\" ]"
check "all 2,005 of them" [ "$(cues "$disk/log/$today" | wc -l)" -eq 2005 ]

# SIGTERM while frozen: within 3 s the window is gone, what may not be written is said, and
# the program has ended. Its log's writes wait in a process of their own, which alone waits
# for the disk (a write to a frozen file system cannot be interrupted, not even by SIGKILL).
fsfreeze -f "$disk"
send_to frozen "$(go 7)"
check "GO 7 reaches the viewer" within 1 grep -q '"cueNumber":"7"' "$workFolder/seen.out"
writer=$(pgrep -P "$monitorPid" -x 'show-log writer' || true)
check "the log is written by a process of the program's own ($writer)" [ -n "$writer" ]
kill -TERM "$monitorPid"
check "SIGTERM closes the window within 3 s" within 3 bash -c "! xdotool getwindowname $window > /dev/null 2>&1"
check "saying what may not be written" \
    within 3 grep -q 'the disk did not answer before the end; up to 1 message(s) are not written' "$workFolder/frozen.log"
check "and the program has ended within 3 s, the disk still frozen" ends_within "$monitorPid" 3
fsfreeze -u "$disk"
check "once thawed, the writer finishes the line it held and ends" ends_within "$writer" 5
check "GO 7 is in the log after all" bash -c "cues '$disk/log/$today' | grep -qx 7"
