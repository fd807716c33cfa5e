#!/usr/bin/env bash
# The show log's CSV as spreadsheets of any locale read it: cindravox-decode --udp --log
# writes GOs whose cue texts hold a semicolon, a tab, a comma and formula starts. Read
# with a comma as the separator, every line has its ten fields and each cue reads as the
# tool wrote it; read with a semicolon or a tab (as spreadsheets in many European
# locales do), no cell begins as a formula would. Needs CINDRAVOX_DECODE.
source "$(dirname "$0")/lib.sh"

port=$((20000 + RANDOM % 12000))
log="$work/log"

# go CUE: a GO with this cue number, as MSC over Ethernet.
go()
{
    python3 -c 'import socket, struct, sys
cue = sys.argv[2].encode()
message = bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01]) + cue + bytes([0xF7])
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(
    b"GMA\0MSC\0" + struct.pack("<I", 12 + len(message)) + message, ("127.0.0.1", int(sys.argv[1])))' "$port" "$1"
}

start_decoder --udp "$port" --log "$log" --json
check "the tool listens on the port" err_says "listening on UDP port $port"

cues=("x;=1+1" $'a\t-b' "1,5" "'=c" "@d" "+e;-f" "7")
for cue in "${cues[@]}"; do
    go "$cue"
    check "GO ${cue@Q} is decoded" read -r -t 5 line <&4
done

kill -INT "$decoderPid"
check "Ctrl-C ends it" ends_within "$decoderPid" 5
decoderPid=""

file=$(ls "$log"/*.csv)
check "each separator's reading" python3 - "$file" "${cues[@]}" <<'PYTHON'
import csv, sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
cues = sys.argv[2:]

rows = list(csv.reader(text.splitlines(keepends=True)))[1:]
assert len(rows) == len(cues), rows
for row, cue in zip(rows, cues):
    assert len(row) == 12, f"a comma split a field: {row}"
    # The text mark goes before each formula start that a cell could begin with.
    marked = cue.replace(";=", ";'=").replace("\t-", "\t'-").replace(";-", ";'-")
    if marked[0] in "=+-@" or marked.startswith("'="):
        marked = "'" + marked
    assert row[5] == marked, (row[5], marked)

for separator in ";\t":
    for row in csv.reader(text.splitlines(keepends=True), delimiter=separator):
        for cell in row:
            assert not cell or cell[0] not in "=+-@", f"a cell begins as a formula with {separator!r}: {cell!r} in {row}"
PYTHON
