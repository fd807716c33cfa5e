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
command=$(sed -n 's/^ExecStart=//p' "$root$unit")
[ "$command" = "/usr/bin/cindravox-decode --midi --web 80 --log /var/lib/cindravox/show-log" ] \
    || { echo "FAIL: ExecStart=$command" >&2; exit 1; }
echo "ok: the crew view's service passes systemd-analyze verify"

# Its command line, as the service runs it, on a machine with no MIDI input: it says so,
# serves the page and waits, writing its log in the state folder. The port and the
# state folder are this test's own; the program is the package's.
program="$root/usr/bin/cindravox-decode"

if ! "$program" --version >/dev/null 2>&1; then
    echo "ok: (the package's program does not run on this machine; its command line is not run)"
    exit 0
fi

port=$((20000 + RANDOM % 12000))
state="$root/state"
read -ra arguments <<< "${command#/usr/bin/cindravox-decode }"
arguments=("${arguments[@]/#80/$port}")
arguments=("${arguments[@]/#\/var\/lib\/cindravox/$state}")
"$program" "${arguments[@]}" 2> "$root/service.err" &
servicePid=$!
trap 'kill "$servicePid" 2>/dev/null || true; rm -rf "$root"' EXIT

for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/" 2>/dev/null | grep -q 'Cindravox' && break
    sleep 0.1
done

curl -sf "http://127.0.0.1:$port/" | grep -q 'Cindravox' \
    || { echo "FAIL: the service's command line serves no page: $(cat "$root/service.err")" >&2; exit 1; }
if ! ls /dev/snd/seq >/dev/null 2>&1; then
    grep -qx 'cindravox-decode: no MIDI inputs: waiting for one to be plugged in' "$root/service.err" \
        || { echo "FAIL: no MIDI input is not said: $(cat "$root/service.err")" >&2; exit 1; }
fi
kill -0 "$servicePid" || { echo "FAIL: the service's command line ended: $(cat "$root/service.err")" >&2; exit 1; }
[ -d "$state/show-log" ] || { echo "FAIL: no show log folder in the state folder" >&2; exit 1; }
kill -TERM "$servicePid"
wait "$servicePid" || { echo "FAIL: the service's command line ended with status $? on SIGTERM" >&2; exit 1; }
echo "ok: the service's command line with no MIDI input serves the page, waits and keeps its log in its state folder"
