#!/usr/bin/env bash
# cindravox-decode --udp on the loopback: MSC over Ethernet datagrams are printed as they
# arrive, named by their sender, whatever their length field says; other datagrams print
# nothing and are counted at the end; --midi works beside it; a port in use, a bad port
# and Ctrl-C end the tool with the documented status. Needs CINDRAVOX_DECODE.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))

# send HEX...: one datagram of these bytes to the tool, through bash's /dev/udp.
send()
{
    local bytes
    bytes=$(printf '\\x%s' "$@")
    printf "$bytes" > "/dev/udp/127.0.0.1/$port"
}

start_decoder --udp "$port" --midi
check "the tool listens on the port" err_says "listening on UDP port $port"

send 47 4d 41 00 4d 53 43 00 18 00 00 00 f0 7f 01 02 01 01 31 2e 35 00 32 f7
check "a datagram is printed at once" read -r -t 1 line <&4
check "named by its sender, as the monitor shows it ($line)" [ "$line" = "[127.0.0.1] Id: 1 | Lighting | Go | List:2 | 1.5" ]

send 47 4d 41 00 4d 53 43 00 00 00 00 00 f0 7f 10 02 10 02 f7
check "a datagram with a wrong length field is printed" read -r -t 1 line <&4
check "as its message ($line)" [ "$line" = "[127.0.0.1] Id: 16 | Sound | Stop" ]

send 6a 75 6e 6b
send 47 4d 41 00 4d 53 43 00 0f 00 00 00 f0 7f 01
send 47 4d 41 00 4d 53 43 00 10 00 00 00 f0 43 10 f7
send 47 4d 41 00 4d 53 43 00 13 00 00 00 f0 7f 01 02 01 01 f7
check "datagrams that are not MSC print nothing; the next one is printed" read -r -t 1 line <&4
check "in its turn ($line)" [ "$line" = "[127.0.0.1] Id: 1 | Lighting | Go" ]

set +e
"$decode" --udp "$port" 2> "$work/in-use"
status=$?
set -e
check "a second copy on the port: status 1 ($status)" [ "$status" -eq 1 ]
check "naming the port and the reason ($(cat "$work/in-use"))" \
    grep -qFx "cindravox-decode: UDP port $port: Address already in use" "$work/in-use"

kill -INT "$decoderPid"
check "Ctrl-C ends the tool within 2 s" ends_within "$decoderPid" 2
check "with status 0 ($status)" [ "$status" -eq 0 ]
check "the ignored datagrams are counted ($(cat "$work/err"))" \
    grep -qFx "cindravox-decode: 3 datagram(s) that were not MSC over Ethernet ignored" "$work/err"
exec 3>&- 4<&-

for bad in 0 65536 -1 abc ""; do
    set +e
    "$decode" --udp "$bad" 2> /dev/null
    status=$?
    set -e
    check "--udp '$bad': a usage error, status 2 ($status)" [ "$status" -eq 2 ]
done

set +e
"$decode" --udp "$port" --bind 192.0.2.1 2> "$work/foreign"
status=$?
set -e
check "an address that is not this machine's: status 1 ($status)" [ "$status" -eq 1 ]
check "naming it and the reason ($(cat "$work/foreign"))" \
    grep -qFx "cindravox-decode: UDP port $port on 192.0.2.1: Cannot assign requested address" "$work/foreign"
