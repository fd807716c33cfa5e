#!/usr/bin/python3
"""Network MIDI figures, run by ./bench.sh --rtp-midi on a virtual display:

1. Datagram to line: the time from an RTP-MIDI packet carrying a GO sent to
   cindravox-decode --rtp-midi on the loopback to its line on the tool's output, median
   and 99th percentile (aim: p99 at most 10 ms).
2. The monitor's CPU at 1,000 MSC messages a second through a session against the same
   through --udp (MSC over Ethernet): two cindravox-stdin side by side over the same
   seconds, as a ratio (aim: 1.2 or less).

With --hanging-lookup (run by bench/rtp-midi.sh in a namespace where DNS never answers),
only the first, while the session also invites a name whose lookup hangs.

The participant is built here by hand: IN and OK on both ports, then RTP packets.
Usage: rtp-midi.py STDIN_MONITOR DECODE [--hanging-lookup]
"""
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time

stdin_monitor, decode = sys.argv[1], sys.argv[2]
base_port = 20000 + random.randrange(12000)


def cpu_ms(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e6


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def go_bytes(number):
    return bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01]) + str(number).encode() + bytes([0xF7])


class Participant:
    """Joins a session on the loopback and sends it GOs, one RTP packet each."""

    def __init__(self, port):
        self.port = port
        self.ssrc = random.getrandbits(32)
        self.sequence = random.getrandbits(16)
        for _ in range(50):
            self.control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.control.bind(("127.0.0.1", 0))
            try:
                self.data.bind(("127.0.0.1", self.control.getsockname()[1] + 1))
                break
            except OSError:
                self.control.close()
                self.data.close()
        token = random.getrandbits(32)
        invitation = b"\xff\xffIN" + struct.pack(">III", 2, token, self.ssrc) + b"bench\0"
        for sock, to in ((self.control, port), (self.data, port + 1)):
            for _ in range(100):
                sock.sendto(invitation, ("127.0.0.1", to))
                if select.select([sock], [], [], 0.1)[0]:
                    answer = sock.recv(2048)
                    if answer[2:4] == b"OK":
                        break
            else:
                raise SystemExit("the session did not answer")

    def send(self, number):
        self.sequence = (self.sequence + 1) & 0xFFFF
        midi = b"\x00" + go_bytes(number)
        header = struct.pack(">BBHII", 0x80, 0x61, self.sequence, 0, self.ssrc)
        self.data.sendto(header + bytes([0x20 | len(midi)]) + midi, ("127.0.0.1", self.port + 1))


def latency(count=400, extra=()):
    port = base_port
    process = subprocess.Popen([decode, "--rtp-midi", str(port), "--no-announce", *extra], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, bufsize=0)
    time.sleep(0.5)
    participant = Participant(port)
    times = []
    pending = b""
    for i in range(1, count + 1):
        sent = time.monotonic()
        participant.send(i)
        while f"| {i}\n".encode() not in pending:
            pending += os.read(process.stdout.fileno(), 65536)
        times.append((time.monotonic() - sent) * 1000)
        pending = pending[pending.index(f"| {i}\n".encode()) + len(f"| {i}\n"):]
        time.sleep(0.005)
    process.terminate()
    process.wait()
    return times


def load(seconds=10):
    session_port, udp_port = base_port + 10, base_port + 20
    with_session = subprocess.Popen([stdin_monitor, "--no-options", "--no-log", "--rtp-midi", str(session_port), "--no-announce"],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with_udp = subprocess.Popen([stdin_monitor, "--no-options", "--no-log", "--udp", str(udp_port)],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    participant = Participant(session_port)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    before = (cpu_ms(with_session.pid), cpu_ms(with_udp.pid))
    start = time.monotonic()
    for i in range(seconds * 1000):
        participant.send(i)
        message = go_bytes(i)
        udp.sendto(b"GMA\0MSC\0" + struct.pack("<I", 12 + len(message)) + message, ("127.0.0.1", udp_port))
        # 1,000 a second, in steps of 10 ms.
        if i % 10 == 9:
            delay = start + (i + 1) / 1000 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
    after = (cpu_ms(with_session.pid), cpu_ms(with_udp.pid))
    for process in (with_session, with_udp):
        process.terminate()
        process.wait()
    return after[0] - before[0], after[1] - before[1]


if sys.argv[3:] == ["--hanging-lookup"]:
    times = latency(extra=("--rtp-midi-connect", "console.example:5004"))
    print("  the same while a lookup of a name to invite hangs:")
    print(f"  median {percentile(times, 50):.2f}, 99th percentile {percentile(times, 99):.2f}")
    sys.exit(0)

times = latency()
print("Network MIDI, an RTP-MIDI packet to the decode tool's line (ms)")
print(f"  median {percentile(times, 50):.2f}, 99th percentile {percentile(times, 99):.2f}  (aim: p99 10 or less)")
session_cpu, udp_cpu = load()
print(f"{'':44s} {'--udp':>12s} {'--rtp-midi':>12s} {'ratio':>8s}")
print(f"{'CPU over 10 s at 1,000 MSC messages/s (ms)':44s} {udp_cpu:12.0f} {session_cpu:12.0f} {session_cpu / udp_cpu:8.2f}")
