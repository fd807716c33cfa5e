# Sourced by the decode tool's tests: start_decoder runs it on pipes, err_says waits for
# what it says. Needs CINDRAVOX_DECODE.
set -euo pipefail

decode="$CINDRAVOX_DECODE"
work=$(mktemp -d)
decoderPid=""
trap '[ -z "$decoderPid" ] || kill "$decoderPid" 2>/dev/null || true; rm -rf "$work"' EXIT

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

# err_says TEXT: the decoder's standard error holds a line with TEXT within 5 s; where
# it does not, what it said instead is shown, which tells a port in use from a slow start.
err_says()
{
    for _ in $(seq 100); do
        grep -qF "$1" "$work/err" && return 0
        sleep 0.05
    done

    echo "the decoder's standard error, without \"$1\":" >&2
    sed 's/^/    /' "$work/err" >&2
    return 1
}
