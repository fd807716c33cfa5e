#!/usr/bin/env bash
# cindravox-decode as a network MIDI participant, against an independent peer on the
# loopback (npm's rtpmidi 1.0.0, tests/network/peer.js): invited, it decodes the peer's
# GOs in order, named by the peer; the peer leaves with BY and comes back with a new SSRC
# without a false loss; inviting, it joins the peer's session and decodes what it sends.
# Then usage errors and a port in use. Needs CINDRAVOX_DECODE and NODE_PATH.
source "$(dirname "$0")/lib.sh"

peerScript="$(cd "$(dirname "$0")/../network" && pwd)/peer.js"
peer()
{
    timeout 30 node "$peerScript" "$@" 2> /dev/null
}
export -f peer
export peerScript

port=$((20000 + RANDOM % 12000))
peerPort=$((port + 100))

# Never announced from here: the machine's real network is no place for a test's sessions
# (tests/network/announce.sh announces in a namespace of its own).
start_decoder --rtp-midi "$port" --rtp-midi-name "Stage monitor" --time --no-announce
check "it says where to add it" err_says "network MIDI session \"Stage monitor\" on 127.0.0.1:$port"

check "the peer invites it and sends three GOs" bash -c "[ \"\$(peer invite $port node-peer $peerPort 1 2.5 3 | grep -c '^sent')\" = 3 ]"
for cue in 1 2.5 3; do
    check "GO $cue is decoded" read -r -t 5 line <&4
    check "in order, named by the peer ($line)" bash -c "[[ '$line' =~ ^[0-9:.]{12}\ \[node-peer\ \(127\.0\.0\.1\)\]\ Id:\ 1\ \|\ Lighting\ \|\ Go\ \|\ $cue$ ]]"
done
check "the peer joined" err_says "cindravox-decode: network MIDI: node-peer (127.0.0.1) joined"
check "and left with BY" err_says "cindravox-decode: network MIDI: node-peer (127.0.0.1) left"

# The same peer again, on the same ports: a new SSRC and sequence numbers, no loss.
check "the peer comes back" bash -c "[ \"\$(peer invite $port node-peer $peerPort 4 | grep -c '^sent')\" = 1 ]"
check "its GO is decoded" read -r -t 5 line <&4
check "named by the peer ($line)" bash -c "[[ '$line' == *'[node-peer (127.0.0.1)] Id: 1 | Lighting | Go | 4' ]]"
check "no false loss" bash -c "! grep -q 'lost' '$work/err'"
check "nothing said of announcing, with --no-announce" bash -c "! grep -q 'announced' '$work/err'"

kill -INT "$decoderPid"
check "Ctrl-C ends it" ends_within "$decoderPid" 5
check "with status 0 ($status)" [ "$status" -eq 0 ]
decoderPid=""

# Inviting: the peer's session answers and sends two GOs, as JSON with their participant.
peer answer lighting-desk "$peerPort" 7 8 > "$work/peer.out" &
peerPid=$!
check "the peer's session is open" within 10 grep -qx listening "$work/peer.out"
start_decoder --rtp-midi-connect "127.0.0.1:$peerPort" --json
for cue in 7 8; do
    check "GO $cue from the invited session" read -r -t 10 line <&4
    check "as JSON with its participant ($line)" bash -c "[[ '$line' == *'\"cueNumber\":\"$cue\"'*'\"port\":\"lighting-desk (127.0.0.1)\",\"department\":\"lighting.1\"}' ]]"
done
check "the invited session joined" err_says "cindravox-decode: network MIDI: lighting-desk (127.0.0.1) joined"
wait "$peerPid" || true
kill -INT "$decoderPid"
ends_within "$decoderPid" 5 || true
decoderPid=""

# Usage errors: status 2.
for arguments in "--rtp-midi 0" "--rtp-midi 65535" "--rtp-midi five" "--rtp-midi-connect desk" "--rtp-midi-connect desk:0" \
                 "--rtp-midi-connect desk:65535" "--rtp-midi-connect :5004" "--rtp-midi-allow 10.0.0.0/8" "--no-announce" "--rtp-midi-name Desk" \
                 "--rtp-midi 5004 --rtp-midi-allow 10.0.0.0/33" "--rtp-midi 5004 some.syx"; do
    set +e
    "$decode" $arguments < /dev/null > /dev/null 2> "$work/usage"
    status=$?
    set -e
    check "$arguments: usage error ($status)" [ "$status" -eq 2 ]
done

# A port of the pair in use: status 1, naming the port.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", int(sys.argv[1]) + 1))
open(sys.argv[2], "w").close()
time.sleep(10)' "$port" "$work/blocking" &
blocker=$!
timeout 5 bash -c "until [ -e '$work/blocking' ]; do sleep 0.05; done"
set +e
"$decode" --rtp-midi "$port" --no-announce < /dev/null > /dev/null 2> "$work/in-use"
status=$?
set -e
kill "$blocker"
check "the data port in use: status 1 ($status)" [ "$status" -eq 1 ]
# (A Debug build's JUCE says its version first.)
check "said in one line, naming the port ($(cat "$work/in-use"))" \
    [ "$(grep -v '^JUCE v' "$work/in-use")" = "cindravox-decode: RTP-MIDI port $((port + 1)): Address already in use" ]
