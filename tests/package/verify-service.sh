#!/usr/bin/env bash
# Checks the crew view's systemd service in an unpacked package with systemd-analyze
# verify: its options, and its program at the path it names. The unit is verified in a
# root of its own, the unpacked package with this machine's units beside it (the targets
# it is ordered after), so that nothing of the package need be installed.
# Usage: tests/package/verify-service.sh UNPACKED
set -euo pipefail
unpacked="$1"
unit=/usr/lib/systemd/system/cindravox-crew-view.service

[ -f "$unpacked$unit" ] || { echo "FAIL: no $unit in the package" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp -a "$unpacked/." "$root/"
cp -an /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"

# Unknown or bad options are only warned about: any word from it is a failure.
said=$(systemd-analyze verify --man=no --root="$root" "$unit" 2>&1) \
    || { echo "FAIL: systemd-analyze verify: $said" >&2; exit 1; }
[ -z "$said" ] || { echo "FAIL: systemd-analyze verify: $said" >&2; exit 1; }
grep -qx 'ExecStart=/usr/bin/cindravox-decode --midi --web 80' "$root$unit"
echo "ok: the crew view's service passes systemd-analyze verify"
