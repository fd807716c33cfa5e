#!/usr/bin/env bash
# cindravox-decode on the demo show, from the file and from standard input: each MSC
# message decoded with the monitor's names, other MIDI traffic left out. Run in every
# build, the arm64 one under qemu-user included, it checks the decoder's results there.
# Needs CINDRAVOX_DECODE.
source "$(dirname "$0")/lib.sh"

show="$(dirname "$0")/../../resources/demo-show.txt"
expected="Id: 1 | Lighting | Go | List:1 | 1
Id: 1 | Lighting | Go | List:1 | 2.5
Id: 2 | Sound | Go | List:3 | Path:1 | 14
Id: 16 | Machinery | Go | List:2 | 7
Id: 16 | Machinery | Stop
Id: 16 | Machinery | Resume
Id: 112 | Video | Go | 3
Id: 5 | Pyro | Fire
Id: 1 | Lighting | Go | List:12 | Path:4 | 105.5
Id: 9 | Process Control | Load | Cue:20
Id: 127 | All Types | All Off
Id: 127 | All Types | Restore
Id: 1 | Lighting | Go Off"

check "the demo show from its file" [ "$("$CINDRAVOX_DECODE" "$show")" = "$expected" ]
check "and from standard input" [ "$("$CINDRAVOX_DECODE" < "$show")" = "$expected" ]
check "every field in JSON" [ "$("$CINDRAVOX_DECODE" --json "$show" | sed -n 9p)" = \
    '{"deviceId":1,"commandFormat":1,"commandFormatName":"Lighting","command":1,"commandName":"Go","cueNumber":"105.5","cueList":"12","cuePath":"4","department":"lighting.1.12"}' ]
