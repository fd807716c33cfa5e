"""A network MIDI participant of the tests' own on the loopback, and a generator of MIDI
Time Code through it: quarter frames at 25 fps, each at its time."""
import random
import select
import socket
import struct
import threading
import time

FPS = 25
QUARTER = 1 / (FPS * 4)


class Participant:
    """Joins the session on the loopback and sends it MIDI, one RTP packet a command."""

    def __init__(self, port, name):
        self.port, self.ssrc, self.sequence = port, random.getrandbits(32), random.getrandbits(16)
        self.lock = threading.Lock()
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
        invitation = b"\xff\xffIN" + struct.pack(">III", 2, random.getrandbits(32), self.ssrc) + name.encode() + b"\0"
        for sock, to in ((self.control, port), (self.data, port + 1)):
            for _ in range(100):
                sock.sendto(invitation, ("127.0.0.1", to))
                if select.select([sock], [], [], 0.1)[0] and sock.recv(2048)[2:4] == b"OK":
                    break
            else:
                raise SystemExit("the session did not answer")

    def send(self, midi):
        with self.lock:
            self.sequence = (self.sequence + 1) & 0xFFFF
            body = b"\x00" + bytes(midi)
            header = struct.pack(">BBHII", 0x80, 0x61, self.sequence, 0, self.ssrc)
            # A list longer than 15 bytes takes the long header, its length in 12 bits.
            length = bytes([0x20 | len(body)]) if len(body) < 16 else bytes([0xA0 | len(body) >> 8, len(body) & 0xFF])
            self.data.sendto(header + length + body, ("127.0.0.1", self.port + 1))

    def full_frame(self, count):
        f, s = count % FPS, count // FPS
        self.send([0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20 | s // 3600, s // 60 % 60, s % 60, f, 0xF7])


class Generator:
    """Quarter frames at 25 fps from a frame on, on a thread of its own, each at its time."""

    def __init__(self, participant, start):
        self.participant, self.start, self.stopping = participant, start, False
        self.begun = time.monotonic() + 0.05
        # A check that fails ends the test at once, generator and all.
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.sent = 0
        self.thread.start()

    def position(self, at):
        """The frame the sender is in at a monotonic time."""
        return self.start + int((at - self.begun) / QUARTER) // 4

    def run(self):
        k = 0
        while not self.stopping:
            delay = self.begun + k * QUARTER - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            frame = self.start + (k // 8) * 2
            f, s = frame % FPS, frame // FPS
            piece = k % 8
            nibbles = [f & 15, f >> 4, s % 60 & 15, s % 60 >> 4, s // 60 % 60 & 15, s // 60 % 60 >> 4,
                       s // 3600 & 15, (s // 3600 >> 4) | 1 << 1]
            self.participant.send([0xF1, piece << 4 | nibbles[piece]])
            self.last = (k, time.monotonic())
            k += 1
        self.sent = k

    def stop(self):
        self.stopping = True
        self.thread.join()
        k, _ = self.last
        return self.start + k // 4   # the frame of the last quarter frame sent
