#!/usr/bin/env python3
"""A GO's way to Companion: the time from an MSC GO sent to cindravox-decode --udp on the
loopback to its cue's arrival at a Companion stand-in (HTTP, on the loopback), over 500
GOs 20 ms apart; then the same while a second Companion target takes connections and
never answers. Prints the median and the 99th percentile of each, in ms.

Usage: companion.py CINDRAVOX_DECODE"""

import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

decode = sys.argv[1]
numGos = 500
gap = 0.02


class StandIn:
    """Answers every request at once, and notes when each cue arrived."""

    def __init__(self, answers):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.answers = answers
        self.arrivals = {}
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.server.accept()
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        stream = client.makefile("rb")
        try:
            while True:
                head = stream.readline()
                if not head:
                    return
                length = 0
                while True:
                    line = stream.readline().strip()
                    if not line:
                        break
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                body = stream.read(length)
                now = time.monotonic()
                if not self.answers:
                    continue
                if b"/cindravox_lighting_1_2/" in head:
                    with self.lock:
                        self.arrivals.setdefault(body.decode(), now)
                client.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        except (ConnectionError, ValueError):
            pass
        finally:
            client.close()


def freePort():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def measure(withSilent):
    standIn = StandIn(True)
    arguments = [decode, "--udp", str(freePort()), "--bind", "127.0.0.1", "--companion", "127.0.0.1:%d" % standIn.port]
    if withSilent:
        silent = StandIn(False)
        arguments += ["--companion", "127.0.0.1:%d" % silent.port]
    udpPort = int(arguments[2])
    err = tempfile.TemporaryFile()
    tool = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=err)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    time.sleep(1)   # the tool's start; nothing is timed across it
    sent = {}
    base = random.randrange(1000, 9000) * 1000
    for i in range(numGos):
        cue = str(base + i).encode()
        message = bytes([0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01]) + cue + bytes([0x00, 0x32, 0xf7])
        sent[cue.decode()] = time.monotonic()
        sender.sendto(b"GMA\0MSC\0" + struct.pack("<I", 12 + len(message)) + message, ("127.0.0.1", udpPort))
        time.sleep(gap)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and len(standIn.arrivals) < numGos:
        time.sleep(0.05)
    tool.terminate()
    tool.wait(10)
    delays = sorted((standIn.arrivals[cue] - at) * 1000 for cue, at in sent.items() if cue in standIn.arrivals)
    if len(delays) < numGos:
        print("  %d of %d GOs arrived" % (len(delays), numGos))
    if not delays:
        return
    median = delays[len(delays) // 2]
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))]
    print("  %s: median %.2f ms, 99th percentile %.2f ms (aim: 50 ms)"
          % ("beside a second target that never answers" if withSilent else "alone", median, p99))


print("Companion over HTTP: a GO on the loopback to its cue at the stand-in, %d GOs %d ms apart" % (numGos, gap * 1000))
measure(False)
measure(True)
