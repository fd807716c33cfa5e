# Sourced by the shell tests: fail WHAT ends the test; check WHAT COMMAND... runs the
# command and ends the test unless it succeeds.

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

check()
{
    local what="$1"
    shift
    "$@" || fail "$what"
    echo "ok: $what"
}
