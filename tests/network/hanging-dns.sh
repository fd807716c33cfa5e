#!/usr/bin/env bash
# hanging-dns.sh COMMAND...: runs the command in a network and mount namespace of its own,
# where every DNS lookup hangs (for 30 s, then fails). A veth pair is the only network
# there besides the loopback; /etc/resolv.conf names a DNS server at an address whose
# frames go out of one end (a fixed neighbour entry, so not even ARP fails) and are
# dropped at the other, and /etc/hosts knows only localhost. Nothing leaves the
# namespace. Needs root.
set -euo pipefail

if [ "${CINDRAVOX_HANGING_DNS_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: needs root for its namespaces" >&2; exit 1; }
    CINDRAVOX_HANGING_DNS_INSIDE=1 exec unshare --net --mount --propagation private bash "$0" "$@"
fi

unset CINDRAVOX_HANGING_DNS_INSIDE
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT

ip link set lo up
ip link add v0 type veth peer name v1
ip addr add 10.78.0.1/24 dev v0
ip link set v0 up
ip link set v1 up
ip neigh add 10.78.0.53 lladdr 02:00:00:00:00:53 dev v0 nud permanent
printf 'nameserver 10.78.0.53\noptions timeout:30 attempts:1\n' > "$files/resolv.conf"
mount --bind "$files/resolv.conf" /etc/resolv.conf
printf '127.0.0.1 localhost\n' > "$files/hosts"
mount --bind "$files/hosts" /etc/hosts

"$@"
