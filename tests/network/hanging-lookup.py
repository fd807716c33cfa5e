#!/usr/bin/env python3
"""A network MIDI participant built by hand on the loopback, for hanging-lookup.sh.

    hanging-lookup.py PORT OUTPUT NUM_GOS

Joins the session on 127.0.0.1:PORT (IN on the control port, then on the data port),
sends a clock exchange and NUM_GOS GOs, 100 ms apart, and measures each answer and each
GO's line in OUTPUT (the decode tool's --json output); then ten more GOs at once. Prints
one line per measure, "NAME MILLISECONDS", and "sent N" once every GO is sent; exits 1
where an answer never came."""

import json
import socket
import struct
import sys
import time

port, outputPath, numGos = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
token, ssrc = 0x1234, 0x5678


def exchange(command):
    return b"\xff\xff" + command + struct.pack(">III", 2, token, ssrc) + b"hand\x00"


def bind_pair():
    for _ in range(50):
        control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        control.bind(("127.0.0.1", 0))
        try:
            data.bind(("127.0.0.1", control.getsockname()[1] + 1))
            return control, data
        except OSError:
            control.close()
            data.close()
    sys.exit("no pair of ports")


def ask(sock, destination, packet, name):
    """Sends packet and waits up to 10 s for a session packet in answer; prints the wait."""
    start = time.monotonic()
    sock.sendto(packet, destination)
    sock.settimeout(10)
    try:
        answer, _ = sock.recvfrom(2048)
    except socket.timeout:
        print(f"{name} never", flush=True)
        sys.exit(1)
    print(f"{name} {(time.monotonic() - start) * 1000:.1f}", flush=True)
    return answer


def rtp_go(sequence, cue):
    header = struct.pack(">BBHII", 0x80, 0x61, sequence, 0, ssrc)
    sysex = bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01]) + cue.encode() + bytes([0xF7])
    return header + bytes([0x20 | (len(sysex) + 1), 0x00]) + sysex


def printed_cues():
    cues = set()
    with open(outputPath) as output:
        for line in output:
            try:
                cues.add(json.loads(line)["cueNumber"])
            except (ValueError, KeyError):
                pass
    return cues


control, data = bind_pair()
answer = ask(control, ("127.0.0.1", port), exchange(b"IN"), "control-invitation")
assert answer[2:4] == b"OK", answer
answer = ask(data, ("127.0.0.1", port + 1), exchange(b"IN"), "data-invitation")
assert answer[2:4] == b"OK", answer

clock = b"\xff\xffCK" + struct.pack(">IB3xQQQ", ssrc, 0, 1234, 0, 0)
answer = ask(data, ("127.0.0.1", port + 1), clock, "clock")
assert answer[2:4] == b"CK" and answer[8] == 1, answer

for n in range(1, numGos + 1):
    cue = str(n)
    sent = time.monotonic()
    data.sendto(rtp_go(n, cue), ("127.0.0.1", port + 1))
    while cue not in printed_cues() and time.monotonic() - sent < 10:
        time.sleep(0.002)
    waited = (time.monotonic() - sent) * 1000
    print(f"go-{cue} {waited:.1f}" if cue in printed_cues() else f"go-{cue} never", flush=True)
    time.sleep(max(0.0, 0.1 - waited / 1000))

# The last ten at once, for the tool to print even as it is told to end.
for n in range(numGos + 1, numGos + 11):
    data.sendto(rtp_go(n, str(n)), ("127.0.0.1", port + 1))

print(f"sent {numGos + 10}", flush=True)
