#!/usr/bin/python3
"""Timecode's figures, run by ./bench.sh --timecode on a virtual display:

1. The monitor's CPU with four inputs of 30 fps quarter frames (120 a second each, one
   RTP-MIDI packet each, from four participants of a network MIDI session) against
   none: cindravox-stdin side by side over the same seconds, each with four
   participants joined and given the same 20 GOs a second, as a ratio (aim: 1.05 or
   less); and a third given as many packets of note-ons (which no input hands on)
   instead of the quarter frames, to tell the cost of reading timecode from that of
   receiving 480 packets a second.
2. A GO's arrival to its event at a viewer of the crew view (cindravox-decode
   --rtp-midi --web, /events on the loopback), median and 99th percentile, without
   timecode and while four participants send 30 fps quarter frames; each twice,
   interleaved, so that the spread of the runs shows the noise (aim: the same within
   noise).

The participants are built here by hand: IN and OK on both ports, then RTP packets.
Usage: timecode.py STDIN_MONITOR DECODE
"""
import os
import random
import select
import socket
import struct
import subprocess
import sys
import threading
import time

stdin_monitor, decode = sys.argv[1], sys.argv[2]
base_port = 20000 + random.randrange(12000)
quarter_frames_per_second = 120


def cpu_ms(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e6


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def go_bytes(number):
    return bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01]) + str(number).encode() + bytes([0xF7])


def quarter_frame(index):
    # 30 fps from 01:00:00:00: the train of the frame two before, piece by piece.
    frame = index // 8 * 2
    seconds, frames = divmod(frame, 30)
    minutes, seconds = divmod(seconds, 60)
    piece = index % 8
    values = (frames & 15, frames >> 4, seconds & 15, seconds >> 4, minutes & 15, minutes >> 4, 1, 3 << 1)
    return bytes([0xF1, piece << 4 | values[piece]])


class Participant:
    """Joins a session on the loopback and sends it MIDI, one RTP packet a message. A
    session gives one address at most four places: each input has an address of its own."""

    def __init__(self, port, name, host="127.0.0.1"):
        self.port = port
        self.ssrc = random.getrandbits(32)
        self.sequence = random.getrandbits(16)
        for _ in range(50):
            self.control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.control.bind((host, 0))
            try:
                self.data.bind((host, self.control.getsockname()[1] + 1))
                break
            except OSError:
                self.control.close()
                self.data.close()
        token = random.getrandbits(32)
        invitation = b"\xff\xffIN" + struct.pack(">III", 2, token, self.ssrc) + name.encode() + b"\0"
        for sock, to in ((self.control, port), (self.data, port + 1)):
            for _ in range(100):
                sock.sendto(invitation, ("127.0.0.1", to))
                if select.select([sock], [], [], 0.1)[0]:
                    answer = sock.recv(2048)
                    if answer[2:4] == b"OK":
                        break
            else:
                raise SystemExit("the session did not answer")

    def send(self, midi):
        self.sequence = (self.sequence + 1) & 0xFFFF
        command = b"\x00" + midi
        header = struct.pack(">BBHII", 0x80, 0x61, self.sequence, 0, self.ssrc)
        self.data.sendto(header + bytes([0x20 | len(command)]) + command, ("127.0.0.1", self.port + 1))


def send_timecode(participants, stop, message=quarter_frame):
    """Quarter frames at 30 fps on every participant, paced by the clock, until stop."""
    start = time.monotonic()
    index = 0
    while not stop.is_set():
        for participant in participants:
            participant.send(message(index))
        index += 1
        delay = start + index / quarter_frames_per_second - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def load(seconds=10):
    ports = base_port, base_port + 10, base_port + 100
    monitors = [subprocess.Popen([stdin_monitor, "--no-options", "--no-log", "--rtp-midi", str(port), "--no-announce"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for port in ports]
    time.sleep(3)
    groups = [[Participant(port, f"input {i}", f"127.0.0.{2 + i}") for i in range(4)] for port in ports]
    stop = threading.Event()
    senders = [threading.Thread(target=send_timecode, args=(groups[1], stop)),
               threading.Thread(target=send_timecode, args=(groups[2], stop, lambda i: bytes([0x90, 0x3C, i % 128])))]
    for sender in senders:
        sender.start()
    time.sleep(1)
    before = [cpu_ms(m.pid) for m in monitors]
    start = time.monotonic()
    for i in range(seconds * 20):
        for group in groups:
            group[i % 4].send(go_bytes(i))
        delay = start + (i + 1) / 20 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    after = [cpu_ms(m.pid) for m in monitors]
    stop.set()
    for sender in senders:
        sender.join()
    for monitor in monitors:
        monitor.terminate()
        monitor.wait()
    return [a - b for a, b in zip(after, before)]


def latency(port, with_timecode, count=300):
    process = subprocess.Popen([decode, "--rtp-midi", str(port), "--no-announce", "--web", str(port + 5), "--web-bind", "127.0.0.1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # The crew view is said first, then the session once it listens.
    while b"network MIDI session" not in process.stderr.readline():
        pass
    threading.Thread(target=lambda: process.stderr.read(), daemon=True).start()
    viewer = socket.create_connection(("127.0.0.1", port + 5))
    viewer.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
    received = b""
    while b": live\n\n" not in received:
        received += viewer.recv(65536)

    desk = Participant(port, "desk")
    playback = [Participant(port, f"playback {i}", f"127.0.0.{2 + i}") for i in range(4)]
    stop = threading.Event()
    sender = threading.Thread(target=send_timecode, args=(playback, stop))
    if with_timecode:
        sender.start()
    time.sleep(1)

    sent = {}
    latencies = []

    def read():
        pending = b""
        while len(latencies) < count:
            chunk = viewer.recv(65536)
            if not chunk:
                return
            now = time.monotonic()
            pending += chunk
            while b"\n\n" in pending:
                frame, pending = pending.split(b"\n\n", 1)
                marker = frame.find(b'"cueNumber":"') if frame.startswith(b"id: ") else -1
                if marker >= 0:
                    number = int(frame[marker + 13:frame.index(b'"', marker + 13)])
                    latencies.append(now - sent[number])

    reader = threading.Thread(target=read)
    reader.start()
    # Spaced 10 to 40 ms apart, at random, so that GOs fall anywhere among the frames.
    for number in range(count):
        sent[number] = time.monotonic()
        desk.send(go_bytes(number))
        time.sleep(random.uniform(0.010, 0.040))
    reader.join(10)
    stop.set()
    if with_timecode:
        sender.join()
    process.terminate()
    process.wait(10)
    viewer.close()
    ms = [1000 * value for value in latencies]
    return len(ms), percentile(ms, 50), percentile(ms, 99)


print("Timecode: a GO's arrival at cindravox-decode --rtp-midi --web to its event at a viewer (ms)")
print(f"  {'':40s} {'GOs':>5s} {'median':>8s} {'p99':>8s}")
for run in range(2):
    for with_timecode in (False, True):
        label = "with four inputs of 30 fps timecode" if with_timecode else "without timecode"
        received, median, p99 = latency(base_port + 20 + 10 * (2 * run + with_timecode), with_timecode)
        print(f"  {label:40s} {received:5d} {median:8.2f} {p99:8.2f}")

without, with_timecode, notes = load()
print(f"{'Monitor CPU over 10 s at 20 GOs/s (ms)':44s} {'none':>10s} {'4 x 30 fps':>10s} {'ratio':>8s}")
print(f"{'  four inputs of 30 fps timecode against none':44s} {without:10.0f} {with_timecode:10.0f} {with_timecode / without:8.2f}"
      "  (aim: 1.05 or less)")
print(f"{'  as many packets of note-ons against none':44s} {without:10.0f} {notes:10.0f} {notes / without:8.2f}")
print(f"{'  timecode against as many note-ons':44s} {notes:10.0f} {with_timecode:10.0f} {with_timecode / notes:8.2f}")
