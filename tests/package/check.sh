#!/usr/bin/env bash
# Checks the Debian package that ./package.sh wrote, without installing it: lintian, the
# desktop entry and metainfo validators, the icons and man pages, the crew view's
# service (systemd-analyze verify), and the unpacked
# programs themselves: cindravox-decode on a message, and the monitor's window coming up
# and closing with status 0 on a virtual display.
# Usage: tests/package/check.sh dist/cindravox_VERSION_ARCH.deb
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
deb="$(realpath "$1")"
appId=com.tallowmere.cindravox

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

echo "lintian:"
lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "ok: lintian reports no error and no warning"

dpkg-deb -x "$deb" "$unpacked"
usr="$unpacked/usr"

desktop-file-validate "$usr/share/applications/$appId.desktop"
echo "ok: desktop entry"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$appId.metainfo.xml"

for size in 16 32 48 64 128 256; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/$appId.png"
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || { echo "FAIL: $icon is not ${size}x${size}" >&2; exit 1; }
done
[ -f "$usr/share/icons/hicolor/scalable/apps/$appId.svg" ] || { echo "FAIL: no scalable icon" >&2; exit 1; }
echo "ok: icons"

for page in cindravox cindravox-decode cindravox-stdin; do
    warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: man page $page: $warnings" >&2; exit 1; }
done
echo "ok: man pages"

"$here/verify-service.sh" "$unpacked"

decoded=$(echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" | "$usr/bin/cindravox-decode")
[ "$decoded" = "Id: 1 | Lighting | Go | List:2 | 1.5" ] || { echo "FAIL: the unpacked cindravox-decode printed '$decoded'" >&2; exit 1; }
echo "ok: the unpacked cindravox-decode decodes"
"$usr/bin/cindravox-decode" --version

# The unpacked monitor in the end-to-end harness.
export CINDRAVOX_MONITOR="$usr/bin/cindravox" CINDRAVOX_STDIN="$usr/bin/cindravox-stdin"
export CINDRAVOX_SHOTS="${CINDRAVOX_SHOTS:-$unpacked/screenshots}"
bash -c 'source "$1/../e2e/lib.sh"; start_virtual_display; start_monitor
         check_geometry "the installed monitor shows its window at 500, 500" "$window" "500 500 500 300"
         close_window "$window" "$monitorPid"' check "$here"

echo "The package passed its checks."
