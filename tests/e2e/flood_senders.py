#!/usr/bin/python3
"""Floods a program on the loopback from three senders at once, as fast as they can, until
it stops taking the traffic or SECONDS pass: writes "flooding" to standard output once
all three send.

  flood_senders.py rtp-midi PORT SECONDS   three participants of its network MIDI session
                                           (IN and OK on both ports), each sending packets
                                           of 1,365 empty SysEx and a GO between them
  flood_senders.py udp PORT SECONDS        three senders of MSC over Ethernet
"""
import random
import select
import socket
import struct
import sys
import threading
import time

kind, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
go = bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x31, 0xF7])
# The longest list (4,094 bytes, no delta time first): 1,365 empty System Exclusive messages.
empty_sysex = b"\x8f\xfe" + b"\x00".join([b"\xf0\xf7"] * 1365)


class Participant:
    def __init__(self, name):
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
        invitation = b"\xff\xffIN" + struct.pack(">III", 2, token, self.ssrc) + name.encode() + b"\0"
        for sock, to in ((self.control, port), (self.data, port + 1)):
            for _ in range(100):
                sock.sendto(invitation, ("127.0.0.1", to))
                if select.select([sock], [], [], 0.1)[0] and sock.recv(2048)[2:4] == b"OK":
                    break
            else:
                raise SystemExit("the session did not answer")

    def packet(self, section):
        self.sequence = (self.sequence + 1) & 0xFFFF
        return struct.pack(">BBHII", 0x80, 0x61, self.sequence, 0, self.ssrc) + section

    def send(self):
        self.data.sendto(self.packet(empty_sysex), ("127.0.0.1", port + 1))
        self.data.sendto(self.packet(bytes([0x20 | (len(go) + 1), 0x00]) + go), ("127.0.0.1", port + 1))


class UdpSender:
    def __init__(self, name):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(self):
        self.socket.sendto(b"GMA\0MSC\0" + struct.pack("<I", 12 + len(go)) + go, ("127.0.0.1", port))


senders = [(Participant if kind == "rtp-midi" else UdpSender)(f"flood{i}") for i in range(3)]
end = time.monotonic() + seconds


def flood(sender):
    # A program that has gone refuses the datagrams: that ends the flood too.
    try:
        while time.monotonic() < end:
            for _ in range(100):
                sender.send()
    except OSError:
        pass


threads = [threading.Thread(target=flood, args=(sender,)) for sender in senders]
for thread in threads:
    thread.start()
print("flooding", flush=True)
for thread in threads:
    thread.join()
