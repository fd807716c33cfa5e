# Sourced by the shell tests: fail WHAT ends the test; check WHAT COMMAND... runs the
# command and ends the test unless it succeeds; ends_within waits for a process's end.

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# ends_within PID SECONDS: the process, a child of this shell, has ended by then; sets
# status to its exit status.
ends_within()
{
    local deadline=$(( ${EPOCHREALTIME//[.,]/} + $2 * 1000000 ))

    while kill -0 "$1" 2>/dev/null && [ "${EPOCHREALTIME//[.,]/}" -lt "$deadline" ]; do
        sleep 0.05
    done

    kill -0 "$1" 2>/dev/null && return 1
    status=0
    wait "$1" || status=$?
}

check()
{
    local what="$1"
    shift
    "$@" || fail "$what"
    echo "ok: $what"
}

# within SECONDS COMMAND...: the command succeeds within SECONDS, tried again every tenth
# of a second. For what a slow or loaded machine does late, where a single look would
# take late for wrong.
within()
{
    local deadline=$(( ${EPOCHREALTIME//[.,]/} + $1 * 1000000 ))
    shift

    until "$@"; do
        [ "${EPOCHREALTIME//[.,]/}" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
