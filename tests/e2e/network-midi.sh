#!/usr/bin/env bash
# A GO from a network MIDI session in a real window: cindravox-stdin --rtp-midi, invited by
# an independent peer (npm's rtpmidi, tests/network/peer.js) on the loopback, flashes
# green and settles on the cue; the crew view names the peer as the source. Needs
# NODE_PATH besides the usual.
source "$(dirname "$0")/lib.sh"
start_virtual_display

port=$((20000 + RANDOM % 12000))
webPort=$((port + 200))

start_stdin_monitor monitor --rtp-midi "$port" --rtp-midi-name "Stage monitor" --web "$webPort" --web-bind 127.0.0.1 --no-log
check "it says where to add the session" grep -qx "network MIDI session \"Stage monitor\" on 127.0.0.1:$port" "$workFolder/monitor.log"

timeout 30 node "$(dirname "$0")/../network/peer.js" invite "$port" node-peer $((port + 100)) 1.5/2 > "$workFolder/peer.log" 2>&1 &
startedPids+=("$!")

# The GO leaves once the peer has joined and the clocks are in step: the flash is waited for.
shot=""
for _ in $(seq 200); do
    shot=$(screenshot network-midi-flash)
    [ "$(pixel "$shot" 505 795)" = 00ff3e ] && break
    sleep 0.05
done
for point in "505 795" "995 505" "995 795"; do
    check "flash colour at $point" [ "$(pixel "$shot" $point)" = 00ff3e ]
done
sleep 2
check_settled_go_picture "$(screenshot network-midi-settled)"

check "the peer joined, said on standard error" grep -qx "cindravox-stdin: network MIDI: node-peer (127.0.0.1) joined" "$workFolder/monitor.log"
check "the crew view names the peer as the source" bash -c "curl -s http://127.0.0.1:$webPort/messages | grep -q '\"cueNumber\":\"1.5\".*\"source\":\"node-peer (127.0.0.1)\"'"
check "the peer left with BY" timeout 10 bash -c "until grep -qx 'cindravox-stdin: network MIDI: node-peer (127.0.0.1) left' '$workFolder/monitor.log'; do sleep 0.1; done"
close_window "$window" "$monitorPid"
