#!/usr/bin/env bash
# A show log on a share that stops answering: a FUSE file system of the tests' own
# (tests/faults/stalling_share.py, the fault harness's) in front of a real folder, in a
# mount namespace of its own, told to stop answering while cindravox-decode --udp --web
# --log writes and serves its log there. /log/ and a day's file then get 503 within the
# folder's deadline, a GO still reaches a viewer of /events at once, / answers, and
# SIGTERM ends the program within 2 s; started while the share hangs, the tool serves at
# once and fills its history in once the share answers. The share is always made to
# answer again, and unmounted, in the clean-up.
# Needs root (a mount namespace) and /dev/fuse.
if [ "${CINDRAVOX_FUSE_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for its mount namespace" >&2; exit 1; }
    CINDRAVOX_FUSE_INSIDE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

set -euo pipefail
source "$(dirname "$0")/../checks.sh"

decode="$CINDRAVOX_DECODE"
work=$(mktemp -d)
real="$work/real"
share="$work/share"
control="$work/control"
mkdir "$real" "$share"
mkfifo "$control"
exec {controlFd}<>"$control"
startedPids=()
today=$(date +%F).csv

# Whatever happens, the share answers again (so that what waits on it ends), and goes.
release_share()
{
    echo answer >&"$controlFd" 2>/dev/null || true

    for pid in "${startedPids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done

    if mountpoint -q "$share"; then
        local connection
        connection=$(stat -c %d "$share" 2>/dev/null || true)
        fusermount -u -z "$share" 2>/dev/null || umount -l "$share" 2>/dev/null || true

        # Only this test's own connection, where it still lingers.
        [ -z "$connection" ] || [ ! -e "/sys/fs/fuse/connections/$((connection & 0xff))/abort" ] \
            || echo 1 > "/sys/fs/fuse/connections/$((connection & 0xff))/abort" 2>/dev/null || true
    fi

    [ -z "${fsPid:-}" ] || kill "$fsPid" 2>/dev/null || true
    rm -rf "$work"
}
trap release_share EXIT

stop_share()
{
    echo stop >&"$controlFd"
    within 5 grep -qx stopped "$work/fs.out"
}

answer_again()
{
    echo answer >&"$controlFd"
}

# Told on its standard input; this shell keeps the pipe open for writing, so that it
# never ends while the test runs.
/usr/bin/python3 "$(dirname "$0")/../faults/stalling_share.py" "$real" "$share" \
    -o attr_timeout=0,entry_timeout=0,negative_timeout=0 < "$control" > "$work/fs.out" 2> "$work/fs.err" &
fsPid=$!
check "the test's own share is mounted" within 10 mountpoint -q "$share"

# A day of an earlier run, whose messages the crew view keeps.
printf 'Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n2020-01-01T21:43:07.512+01:00,"Desk",1,"Lighting","Go","9","","",F0 7F 01 02 01 01 39 F7,1000\r\n' \
    > "$real/2020-01-01.csv"

# go CUE: a GO of that cue, as MSC over Ethernet (its header, length and message).
go()
{
    local message='\xF0\x7F\x01\x02\x01\x01' digit
    for digit in $(printf '%s' "$1" | od -An -tx1); do message+="\\x$digit"; done
    printf "\x47\x4D\x41\x00\x4D\x53\x43\x00\\x$(printf '%02x' $((7 + ${#1})))\x00\x00\x00$message\xF7" > "/dev/udp/127.0.0.1/$udpPort"
}

# start_decoder NAME: the tool on fresh ports, its log in the share; sets decoderPid.
start_decoder()
{
    udpPort=$((20000 + RANDOM % 12000))
    webPort=$((udpPort + 1))
    "$decode" --udp "$udpPort" --web "$webPort" --log "$share" > "$work/$1.out" 2> "$work/$1.err" &
    decoderPid=$!
    startedPids+=("$decoderPid")
}

answers()    # answers PATH STATUS: the crew view answers PATH with STATUS
{
    [ "$(curl -s -o "$work/body" -w '%{http_code}' --max-time 10 "http://127.0.0.1:$webPort$1")" = "$2" ]
}

start_viewer()    # start_viewer FILE: a viewer of /events, live
{
    curl -sN "http://127.0.0.1:$webPort/events" > "$1" &
    startedPids+=("$!")
    within 10 grep -qx ': live' "$1"
}

start_decoder first
check "the crew view is up" within 10 answers / 200
check "a viewer is live" start_viewer "$work/seen"
go 1
check "GO 1 reaches the viewer" within 5 grep -q '"cueNumber":"1"' "$work/seen"
check "and is in the log" within 5 grep -q '"Go","1"' "$real/$today"
check "/log/ lists the days" answers /log/ 200
check "with today's" grep -q "$today" "$work/body"
check "the kept message of the earlier run is in the history" within 5 answers /messages 200
check "that is, cue 9" grep -q '"cueNumber":"9"' "$work/body"

check "the share stops answering" stop_share

asked=$EPOCHREALTIME
check "/log/ gets 503" answers /log/ 503
waited=$(echo "($EPOCHREALTIME - $asked) * 1000 / 1" | bc)
check "saying the folder is not answering" grep -q "not answering" "$work/body"
check "within its 2 s deadline and a little ($waited ms)" [ "$waited" -lt 4000 ]
check "a day's file gets 503 too" answers "/log/$today" 503

check "/ answers" answers / 200
check "a new viewer joins" start_viewer "$work/seen2"

sent=$EPOCHREALTIME
go 2
check "GO 2 reaches the viewers at once" within 2 grep -q '"cueNumber":"2"' "$work/seen"
echo "GO 2 took $(echo "($EPOCHREALTIME - $sent) * 1000 / 1" | bc) ms"
check "every one" within 2 grep -q '"cueNumber":"2"' "$work/seen2"

kill -TERM "$decoderPid"
check "SIGTERM ends the tool within 2 s while the share hangs" ends_within "$decoderPid" 2

# Started while the share hangs: it serves at once; its history fills in later.
start_decoder second
check "started while the share hangs, / answers" within 10 answers / 200
check "a viewer is live" start_viewer "$work/seen3"
go 3
check "GO 3 reaches the viewer" within 2 grep -q '"cueNumber":"3"' "$work/seen3"
check "the tool said the folder did not answer at the start" grep -q "not answering at the start" "$work/second.err"
answer_again
check "once the share answers, the kept messages are in the history" \
    within 10 bash -c "curl -s --max-time 5 http://127.0.0.1:$webPort/messages | grep -q '\"cueNumber\":\"9\"'"
check "before this run's" bash -c "curl -s --max-time 5 http://127.0.0.1:$webPort/messages | grep -o '\"cueNumber\":\"[0-9]*\"' | paste -sd ' ' | grep -q '9.*3'"
check "/log/ answers again" within 10 answers /log/ 200
kill -TERM "$decoderPid"
check "the tool ends" ends_within "$decoderPid" 5
echo "PASS"
