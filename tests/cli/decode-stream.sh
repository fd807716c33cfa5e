#!/usr/bin/env bash
# cindravox-decode on live input, as from 'amidi -d' or a raw MIDI device: each message
# is printed as soon as it is complete, while the input stays open, and Ctrl-C or
# SIGTERM end the tool at once with status 0 and what was decoded already printed.
# Needs CINDRAVOX_DECODE and CINDRAVOX_STDIN, the two tools.
source "$(dirname "$0")/lib.sh"

start_decoder
echo "F0 7F 01 02 01 01 31 2E 35 00 32 F7" >&3
check "a hex line is printed while the input stays open" read -r -t 1 line <&4
check "as the monitor shows it ($line)" [ "$line" = "Id: 1 | Lighting | Go | List:2 | 1.5" ]

kill -INT "$decoderPid"
check "Ctrl-C ends the tool within 2 s" ends_within "$decoderPid" 2
check "with status 0 ($status)" [ "$status" -eq 0 ]
exec 3>&- 4<&-

# A raw MIDI stream without line ends, with other traffic before the message.
start_decoder
printf '\x90\x3c\x64\xf0\x7f\x02\x02\x10\x02\xf7' >&3
check "raw bytes are printed at their F7" read -r -t 1 line <&4
check "as the monitor shows them ($line)" [ "$line" = "Id: 2 | Sound | Stop" ]
printf '\xf0\x7f\x02\x02\x01' >&3
kill -INT "$decoderPid"
check "Ctrl-C in the middle of a message ends the tool within 2 s" ends_within "$decoderPid" 2
check "with status 0 ($status)" [ "$status" -eq 0 ]
check "and nothing half-printed" [ -z "$(timeout 1 cat <&4)" ]
exec 3>&- 4<&-

start_decoder --time
echo " 20:0   System exclusive          F0 7F 01 02 01 01 31 F7" >&3
check "an aseqdump line is printed with its time" read -r -t 1 line <&4
check "the time comes first ($line)" bash -c "[[ '$line' =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\ Id:\ 1\ \|\ Lighting\ \|\ Go\ \|\ 1$ ]]"
kill -TERM "$decoderPid"
check "SIGTERM ends the tool within 2 s" ends_within "$decoderPid" 2
check "with status 0 ($status)" [ "$status" -eq 0 ]
exec 3>&- 4<&-

# Timecode in a live stream is read as it arrives: a full frame alone is a locate, said
# once as full frames only, and a GO after it carries no timecode (none is running).
start_decoder
echo "F0 7F 7F 01 01 21 00 0A 05 F7" >&3
check "a full frame in a live stream is said" read -r -t 5 line <&4
check "as full frames only ($line)" [ "$line" = "timecode: full frames only, at 01:00:10:05 25 fps (stdin)" ]
echo "F0 7F 01 02 01 01 31 F7" >&3
check "a GO after it is printed" read -r -t 5 line <&4
check "with no timecode ($line)" [ "$line" = "Id: 1 | Lighting | Go | 1" ]
exec 3>&-
check "the end of the input ends the tool within 5 s" ends_within "$decoderPid" 5
exec 4<&-

# A line that is not hex, in a live stream: said with its line number and skipped; what
# follows is decoded as it arrives, and the end's status says that a line was skipped.
start_decoder
printf 'F0 7F 01 02 01 01 31 F7\nF0 7F zz 02\n' >&3
check "a good line before a bad one is printed" read -r -t 5 line <&4
check "the bad line is said with its number" err_says "cindravox-decode: stdin:2:7: 'zz' is not a hexadecimal byte, line skipped"
echo "F0 7F 01 02 01 01 32 F7" >&3
check "the line after the bad one is decoded while the input stays open" read -r -t 5 line <&4
check "as the monitor shows it ($line)" [ "$line" = "Id: 1 | Lighting | Go | 2" ]
exec 3>&-
check "the end of the input ends the tool within 5 s" ends_within "$decoderPid" 5
check "with status 2, a line was skipped ($status)" [ "$status" -eq 2 ]
exec 4<&-

# Errors name the program, the input and the reason.
set +e
"$decode" "$work/missing.syx" 2> "$work/err"
status=$?
set -e
check "a missing file: status 1" [ "$status" -eq 1 ]
# (A Debug build of JUCE prints its version on standard error first.)
check "a missing file: reported ($(cat "$work/err"))" grep -qFx "cindravox-decode: $work/missing.syx: No such file or directory" "$work/err"

check "--version" [ "$("$decode" --version)" = "cindravox-decode 1.0.0" ]
check "cindravox-stdin --version" [ "$("$CINDRAVOX_STDIN" --version)" = "cindravox-stdin 1.0.0" ]
check "cindravox-stdin --help" bash -c "'$CINDRAVOX_STDIN' --help | grep -q '^Usage: cindravox-stdin'"
set +e
"$CINDRAVOX_STDIN" --kiosk 2> /dev/null
status=$?
set -e
check "cindravox-stdin with an unknown option: status 2" [ "$status" -eq 2 ]
