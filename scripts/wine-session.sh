# Sourced, not run: start_wine_session makes a throw-away Wine prefix (WINEPREFIX) that
# never stops to offer its Mono or Gecko add-ons; stop_wine_session ends its
# wineserver and removes it. Programs it runs need a display (virtual-display.sh).
#
# For as long as the session lasts, a Wine command prompt waits on a pipe with its
# output on /dev/null. Wine's own services (explorer, services, plugplay) then start
# once, from it, and stay. Without it they start again with whichever program runs
# first after the last one ended, and keep that program's output open: CTest then
# waited for such a test until every other test had ended (four minutes once), and
# every program paid for the services' start.

start_wine_session()
{
    export WINEPREFIX
    WINEPREFIX=$(mktemp -d)
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1
    wineserver -w

    mkfifo "$WINEPREFIX/keep-alive"
    wine cmd.exe < "$WINEPREFIX/keep-alive" >/dev/null 2>&1 &
    exec {wineKeepAlive}> "$WINEPREFIX/keep-alive"

    # Ready once a program has started and ended beside it.
    wine cmd.exe /c exit < /dev/null > /dev/null 2>&1
}

stop_wine_session()
{
    [ -n "${WINEPREFIX:-}" ] || return 0
    [ -n "${wineKeepAlive:-}" ] && exec {wineKeepAlive}>&-
    unset wineKeepAlive
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    unset WINEPREFIX
}
