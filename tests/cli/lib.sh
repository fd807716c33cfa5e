# Sourced by the decode tool's tests: start_decoder runs it on pipes, ends_within waits
# for its end. Needs CINDRAVOX_DECODE.
set -euo pipefail

decode="$CINDRAVOX_DECODE"
work=$(mktemp -d)
decoderPid=""
trap '[ -n "$decoderPid" ] && kill "$decoderPid" 2>/dev/null; rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

# start_decoder ARGS...: the decoder reading a pipe that the test holds open on fd 3,
# writing to a pipe that the test reads on fd 4.
start_decoder()
{
    rm -f "$work/in" "$work/out"
    mkfifo "$work/in" "$work/out"
    "$decode" "$@" < "$work/in" > "$work/out" 2> "$work/err" &
    decoderPid=$!
    exec 3> "$work/in" 4< "$work/out"
}

# ends_within SECONDS: the decoder has ended by then; sets status.
ends_within()
{
    for _ in $(seq $(($1 * 20))); do
        kill -0 "$decoderPid" 2>/dev/null || break
        sleep 0.05
    done

    kill -0 "$decoderPid" 2>/dev/null && return 1
    status=0
    wait "$decoderPid" || status=$?
    decoderPid=""
}

# err_says TEXT: the decoder's standard error holds a line with TEXT within 5 s.
err_says()
{
    for _ in $(seq 100); do
        grep -qF "$1" "$work/err" && return 0
        sleep 0.05
    done

    return 1
}
