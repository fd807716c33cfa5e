#!/usr/bin/env bash
# The show log's writer process killed while cindravox-decode --udp --web --log writes a
# stream of GOs: a new one is started at once, which the tool says once, the one killed
# is reaped, and the day's file has every GO once, in order. Then the disk stops
# answering (an ext4 image on a loop device of the test's own, mounted in a mount
# namespace of its own, frozen with fsfreeze), and SIGTERM ends the tool within 2 s all
# the same; the new writer finishes once thawed. Always thawed. Needs root.
if [ "${CINDRAVOX_FROZEN_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for its loop device and mount namespace" >&2; exit 1; }
    CINDRAVOX_FROZEN_INSIDE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

set -euo pipefail
source "$(dirname "$0")/../checks.sh"

decode="$CINDRAVOX_DECODE"
work=$(mktemp -d)
disk="$work/disk"
decoderPid=""
senderPid=""
today=$(date +%F).csv
udpPort=$((20000 + RANDOM % 12000))
webPort=$((udpPort + 1))

# A frozen file system stops every writer: it is thawed whatever happens.
thaw_and_unmount()
{
    fsfreeze -u "$disk" 2>/dev/null || true

    for pid in $decoderPid $senderPid; do
        kill -KILL "$pid" 2>/dev/null || true
    done

    sleep 0.5
    umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null || true
    rm -rf "$work"
}
trap thaw_and_unmount EXIT

mkdir "$disk"
truncate -s 64M "$work/disk.img"
mkfs.ext4 -q "$work/disk.img"
mount -o loop "$work/disk.img" "$disk" || fail "the test's own disk could not be mounted"

# send FIRST LAST: GOs with those cue numbers as MSC over Ethernet, 5 ms apart.
send()
{
    python3 - "$udpPort" "$1" "$2" <<'PY'
import socket, sys, time
port, first, last = (int(a) for a in sys.argv[1:4])
out = socket.socket (socket.AF_INET, socket.SOCK_DGRAM)
for cue in range (first, last + 1):
    msc = bytes ([0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01]) + str (cue).encode() + bytes ([0xf7])
    out.sendto (b"GMA\0MSC\0" + (12 + len (msc)).to_bytes (4, "little") + msc, ("127.0.0.1", port))
    time.sleep (0.005)
PY
}

# cues: the cue numbers of the GOs in the day's file, in order.
cues()
{
    grep -o '^[^,]*,"[^"]*",1,"Lighting","Go","[0-9]*"' "$disk/log/$today" | grep -o '[0-9]*"$' | tr -d '"'
}

writer_of()
{
    pgrep -P "$1" -x 'show-log writer' || true
}

"$decode" --udp "$udpPort" --web "$webPort" --log "$disk/log" < /dev/null > "$work/out" 2> "$work/err" &
decoderPid=$!
check "the tool listens" within 10 grep -q "listening on UDP port $udpPort" "$work/err"
first=$(writer_of "$decoderPid")
check "its log is written by a process of its own ($first)" [ -n "$first" ]

send 1 1000 &
senderPid=$!
check "the stream is being written" within 10 bash -c "[ \$(grep -c '\"Go\"' '$disk/log/$today' 2>/dev/null || echo 0) -ge 200 ]"
kill -KILL "$first"
check "the stream was still going when the writer was killed" kill -0 "$senderPid"
wait "$senderPid"
senderPid=""

check "a new writer is started" within 5 bash -c "[ -n \"\$(pgrep -P $decoderPid -x 'show-log writer')\" ]"
second=$(writer_of "$decoderPid")
check "a new one ($first, then $second)" [ "$second" != "$first" ]
check "the one killed is reaped, no zombie left" within 5 bash -c "[ ! -e /proc/$first ]"
check "said once, on standard error" within 5 bash -c "[ \$(grep -c 'show log writer died; started a new one' '$work/err') -eq 1 ]"
check "every GO is in the file once, in order" \
    within 10 bash -c "[ \"\$(grep -o '^[^,]*,\"[^\"]*\",1,\"Lighting\",\"Go\",\"[0-9]*\"' '$disk/log/$today' | grep -o '[0-9]*\"\$' | tr -d '\"' | paste -sd ' ')\" = \"$(seq 1 1000 | paste -sd ' ')\" ]"
check "with no line cut ($(cues | wc -l) GOs)" [ "$(grep -c . "$disk/log/$today")" -eq 1001 ]

# The disk stops answering after the restart: the new writer waits for it, the tool does not.
fsfreeze -f "$disk"
send 1001 1001
check "GO 1001 is decoded" within 5 grep -q '1001' "$work/out"
kill -TERM "$decoderPid"
check "SIGTERM ends the tool within 2 s, the disk still frozen" ends_within "$decoderPid" 2
decoderPid=""
check "saying what may not be written" grep -q 'the disk did not answer before the end; up to 1 message(s) are not written' "$work/err"
fsfreeze -u "$disk"
check "once thawed, the writer left behind ends" within 5 bash -c "[ ! -e /proc/$second ] || grep -q '^State:.*Z' /proc/$second/status"
check "GO 1001 is in the log after all" bash -c "grep -q '\"Go\",\"1001\"' '$disk/log/$today'"
