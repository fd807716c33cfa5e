# Sourced, not run: start_wine_session makes a throw-away Wine prefix (WINEPREFIX) that
# never stops to offer its Mono or Gecko add-ons; stop_wine_session ends its
# wineserver and removes it. Programs it runs need a display (virtual-display.sh).

start_wine_session()
{
    export WINEPREFIX
    WINEPREFIX=$(mktemp -d)
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1
    wineserver -w
}

stop_wine_session()
{
    [ -n "${WINEPREFIX:-}" ] || return 0
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    unset WINEPREFIX
}
