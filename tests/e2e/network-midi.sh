#!/usr/bin/env bash
# A GO from a network MIDI session in a real window: cindravox-stdin --rtp-midi, invited by
# an independent peer (npm's rtpmidi, tests/network/peer.js) on the loopback, flashes
# green and settles on the cue; the crew view names the peer as the source. Needs
# NODE_PATH besides the usual.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
webPort=$((port + 200))

start_stdin_monitor monitor --rtp-midi "$port" --rtp-midi-name "Stage monitor" --no-announce --web "$webPort" --web-bind 127.0.0.1 --no-log
check "it says where to add the session" grep -qx "network MIDI session \"Stage monitor\" on 127.0.0.1:$port" "$workFolder/monitor.log"

# The peer sends its GO when the test writes the cue to it, once it has joined and the
# clocks are in step, so the flash is looked for at the moment it begins.
mkfifo "$workFolder/peer.in"
exec {peerInput}<>"$workFolder/peer.in"
timeout 30 node "$(dirname "$0")/../network/peer.js" invite "$port" node-peer $((port + 100)) - \
    < "$workFolder/peer.in" > "$workFolder/peer.log" 2>&1 {peerInput}>&- &
startedPids+=("$!")
check "the peer joins and is in step" timeout 20 bash -c "until grep -qx ready '$workFolder/peer.log'; do sleep 0.1; done"

# send_to_peer NAME BYTES: the peer sends a GO of cue 1.5 in list 2, those bytes.
send_to_peer()
{
    echo 1.5/2 >&"$peerInput"
}

check_go_pictures peer network-midi send_to_peer
exec {peerInput}>&-

check "the peer joined, said on standard error" grep -qx "cindravox-stdin: network MIDI: node-peer (127.0.0.1) joined" "$workFolder/monitor.log"
check "the crew view names the peer as the source" bash -c "curl -s http://127.0.0.1:$webPort/messages | grep -q '\"cueNumber\":\"1.5\".*\"source\":\"node-peer (127.0.0.1)\"'"
check "the peer left with BY" timeout 10 bash -c "until grep -qx 'cindravox-stdin: network MIDI: node-peer (127.0.0.1) left' '$workFolder/monitor.log'; do sleep 0.1; done"
close_window "$window" "$monitorPid"
