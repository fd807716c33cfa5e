#!/usr/bin/env bash
# The network MIDI session's announcement through avahi-daemon, in a network and mount
# namespace of the test's own: a veth pair is the only network there, and the message bus
# and avahi-daemon are started there too, so nothing is announced on the machine's real
# interfaces. cindravox-decode says the session is not announced while no daemon runs,
# is announced (avahi-browse lists and resolves it) once one starts, and again after the
# daemon restarts; a second session of the same name is announced under the name that
# Avahi gives and answers an independent peer's invitation with it (npm's rtpmidi,
# tests/network/peer.js); on exit the announcement is withdrawn. Needs root,
# CINDRAVOX_DECODE and NODE_PATH.
set -euo pipefail

if [ "${CINDRAVOX_ANNOUNCE_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for its namespaces" >&2; exit 1; }
    CINDRAVOX_ANNOUNCE_INSIDE=1 exec unshare --net --mount --propagation private bash "$0" "$@"
fi

source "$(dirname "$0")/../checks.sh"
peerScript="$(cd "$(dirname "$0")" && pwd)/peer.js"

work=$(mktemp -d)
pids=()
cleanup()
{
    local status=$? file

    # What the programs and the daemon said, when a check failed.
    if [ "$status" -ne 0 ]; then
        for file in "$work"/*.err "$work/avahi.log"; do
            [ -f "$file" ] && { echo "--- ${file##*/}:"; cat "$file"; }
        done
    fi

    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The namespace's own network: a veth pair, multicast routed to one end.
ip link set lo up
ip link add v0 type veth peer name v1
ip addr add 10.77.0.1/24 dev v0
ip addr add 10.77.0.2/24 dev v1
ip link set v0 up
ip link set v1 up
ip route add 224.0.0.0/4 dev v0

# Its own /run, where the message bus and avahi-daemon keep their sockets.
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon
unset DBUS_SYSTEM_BUS_ADDRESS

cat > "$work/bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF

cat > "$work/avahi.conf" <<'EOF'
[server]
host-name=cindravox-announce
use-ipv4=yes
use-ipv6=no
allow-interfaces=v0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2> "$work/bus.log" &
pids+=("$!")
check "the namespace's message bus is there" timeout 10 bash -c 'until [ -S /run/dbus/system_bus_socket ]; do sleep 0.05; done'

avahiPid=""
start_avahi()
{
    avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits > "$work/avahi.log" 2>&1 &
    avahiPid=$!
    pids+=("$avahiPid")
}

stop_avahi()
{
    kill "$avahiPid"
    wait "$avahiPid" || true
}

# says FILE LINE: the line appears in the file within 15 seconds.
says()
{
    timeout 15 bash -c 'until grep -qxF -- "$2" "$1"; do sleep 0.1; done' _ "$1" "$2"
}

# sessions [-r]: what avahi-browse finds of the type, a line each, names unescaped (\032).
sessions()
{
    avahi-browse -pt "$@" _apple-midi._udp 2> /dev/null | perl -pe 's/\\(\d{3})/chr($1)/ge'
}
export -f sessions

# browse NAME PORT: avahi-browse resolves the session NAME to the namespace's address and PORT.
browse()
{
    timeout 15 bash -c 'until sessions -r | grep -qxF "=;v0;IPv4;$1;_apple-midi._udp;local;cindravox-announce.local;10.77.0.1;$2;"; do sleep 0.2; done' _ "$1" "$2"
}

not_listed()
{
    timeout 15 bash -c 'while sessions | grep -qF ";$1;"; do sleep 0.2; done' _ "$1"
}

port=$((20000 + RANDOM % 12000))
"$CINDRAVOX_DECODE" --rtp-midi "$port" --rtp-midi-name "Stage monitor" > "$work/first.out" 2> "$work/first.err" &
firstPid=$!
pids+=("$firstPid")

check "it says where to add it" says "$work/first.err" "network MIDI session \"Stage monitor\" on 10.77.0.1:$port"
check "without a daemon, it says that it is not announced" \
    says "$work/first.err" "cindravox-decode: network MIDI session \"Stage monitor\" is not announced on the network (avahi-daemon is not running): add it by an address above"

start_avahi
check "once the daemon runs, it says that it is announced" says "$work/first.err" "cindravox-decode: network MIDI session \"Stage monitor\" is announced on the network"
check "avahi-browse resolves it to its address and control port" browse "Stage monitor" "$port"

stop_avahi
check "the daemon gone, it says that it is not announced" \
    bash -c "timeout 15 bash -c 'until [ \"\$(grep -c \"is not announced\" \"$work/first.err\")\" -ge 2 ]; do sleep 0.1; done'"
sleep 1
check "once, while its client waits for the daemon" [ "$(grep -c 'is not announced' "$work/first.err")" = 2 ]
start_avahi
check "the daemon back, the session is announced again" \
    bash -c "timeout 15 bash -c 'until [ \"\$(grep -c \"is announced on the network\$\" \"$work/first.err\")\" = 2 ]; do sleep 0.1; done'"
check "and resolved again" browse "Stage monitor" "$port"

# A second session of the same name: Avahi gives it another, which it then answers with.
secondPort=$((port + 2))
"$CINDRAVOX_DECODE" --rtp-midi "$secondPort" --rtp-midi-name "Stage monitor" > "$work/second.out" 2> "$work/second.err" &
secondPid=$!
pids+=("$secondPid")
check "a second session of the name is announced as \"Stage monitor #2\"" \
    says "$work/second.err" "cindravox-decode: network MIDI session \"Stage monitor\" is announced on the network as \"Stage monitor #2\", since another session there has its name"
check "resolved under that name on its own port" browse "Stage monitor #2" "$secondPort"
timeout 30 node "$peerScript" invite "$secondPort" node-peer $((port + 100)) 7 > "$work/peer.log" 2>&1 || true
check "the peer's invitation is answered with the new name" grep -q 'Invitation accepted by Stage monitor #2' "$work/peer.log"
check "and its GO decoded" bash -c "timeout 5 bash -c 'until grep -q \"Go | 7\$\" \"$work/second.out\"; do sleep 0.1; done'"

kill -TERM "$firstPid"
check "the first one ends with status 0" ends_within "$firstPid" 5
check "its announcement is withdrawn" not_listed "Stage monitor"
check "the second one's stays" browse "Stage monitor #2" "$secondPort"
