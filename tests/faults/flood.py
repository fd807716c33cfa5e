"""A hostile flood on the program's network inputs, each in a process of its own until
stopped (and never longer than a limit of its own): on the MSC over Ethernet port,
dense datagrams of junk, of SysEx that is not MSC and of the largest size; on the
network MIDI ports, junk from a stranger and, from a participant that joined (a small
AppleMIDI client of the harness's own), SysEx that is not MSC and SysEx of a megabyte
in segments. Sent to the loopback only."""
import os
import socket
import struct
import multiprocessing
import time

from inputs import go_bytes, msc_datagram

LONGEST = 300          # seconds: a flood stops by itself
UDP_ROUNDS_A_SECOND = 2000   # of five datagrams, one of them 65 KB: about a gigabit a second


def _udp_flood(port, stop):
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    target = ("127.0.0.1", port)
    datagrams = [
        b"junk",
        msc_datagram(bytes([0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7])),
        msc_datagram(bytes([0xF0, 0x7F, 0x01, 0x02, 0x01])),                  # cut short
        msc_datagram(bytes([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7])),            # not MSC
        msc_datagram(bytes([0xF0]) + bytes([0x55]) * 65480 + bytes([0xF7])),  # the largest
    ]
    # At the pace of a gigabit link filled by one sender: its largest datagram, 65 KB,
    # 2,000 times a second, and the small ones beside it. Faster than any link, a flood on
    # the loopback fills the kernel's buffer for the port whatever the reader does, and
    # what the kernel drops no program sees.
    sent, started = 0, time.monotonic()
    ends = started + LONGEST
    rounds = 0
    while not stop.is_set() and time.monotonic() < ends:
        for datagram in datagrams:
            try:
                sender.sendto(datagram, target)
                sent += 1
            except OSError:
                pass                        # the loopback's queue is full: on at once
        rounds += 1
        if rounds % 50 == 0:
            ahead = started + rounds / UDP_ROUNDS_A_SECOND - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
    sender.close()
    return sent


class AppleMidiClient:
    """Joins a network MIDI session as an initiator and sends RTP MIDI packets."""

    def __init__(self, port, name):
        self.target_control = ("127.0.0.1", port)
        self.target_data = ("127.0.0.1", port + 1)
        self.control, self.data = self._socket_pair()
        self.ssrc = int.from_bytes(os.urandom(4), "big")
        self.token = int.from_bytes(os.urandom(4), "big")
        self.name = name
        self.sequence = 0

    @staticmethod
    def _socket_pair():
        # Two ports side by side, as a session's control and data ports are.
        for _ in range(50):
            control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            control.bind(("127.0.0.1", 0))
            data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                data.bind(("127.0.0.1", control.getsockname()[1] + 1))
                return control, data
            except OSError:
                control.close()
                data.close()
        raise RuntimeError("no two free ports side by side")

    def _command(self, kind, extra=b""):
        return b"\xff\xff" + kind + struct.pack(">III", 2, self.token, self.ssrc) + extra

    def join(self, limit=5):
        for sock, target in ((self.control, self.target_control), (self.data, self.target_data)):
            sock.settimeout(limit)
            sock.sendto(self._command(b"IN", self.name.encode() + b"\0"), target)
            answer, _ = sock.recvfrom(2048)
            if answer[2:4] != b"OK":
                raise RuntimeError(f"the session answered {answer[:4]!r} to the invitation")
            sock.setblocking(False)

    def send_sysex(self, command):
        """One MIDI command list of one command (a SysEx or a segment of one)."""
        if len(command) <= 15:
            header = bytes([len(command)])
        else:
            header = bytes([0x80 | (len(command) >> 8), len(command) & 0xFF])
        self.sequence = (self.sequence + 1) & 0xFFFF
        packet = struct.pack(">BBHII", 0x80, 0x61, self.sequence, int(time.monotonic() * 10000) & 0xFFFFFFFF, self.ssrc)
        try:
            self.data.sendto(packet + header + command, self.target_data)
        except OSError:
            pass

    def leave(self):
        try:
            self.control.sendto(self._command(b"BY"), self.target_control)
        except OSError:
            pass
        self.control.close()
        self.data.close()


def _rtp_flood(port, stop, marker, marker_sent):
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    client = AppleMidiClient(port, "flood")
    client.join()
    # A GO first, that the harness looks for: the flood's participant was let in.
    client.send_sysex(go_bytes(marker))
    marker_sent.set()
    not_msc = bytes([0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7])
    middle = bytes([0xF7]) + bytes([0x55]) * 1000 + bytes([0xF0])
    sent, ends = 0, time.monotonic() + LONGEST
    while not stop.is_set() and time.monotonic() < ends:
        for _ in range(20):
            client.send_sysex(not_msc)
        # A SysEx of a megabyte, in segments: first, middle ones, last.
        client.send_sysex(bytes([0xF0, 0x7F, 0x01, 0x02]) + bytes([0x55]) * 1000 + bytes([0xF0]))
        for _ in range(1000):
            client.send_sysex(middle)
        client.send_sysex(bytes([0xF7, 0x55, 0xF7]))
        for target in (client.target_control, client.target_data):
            try:
                stranger.sendto(b"\xff\xffCK" + os.urandom(32), target)
                stranger.sendto(os.urandom(1400), target)
            except OSError:
                pass
        sent += 1024
    client.leave()
    stranger.close()
    return sent


def _run(function, errors, *arguments):
    try:
        function(*arguments)
    except Exception as error:
        errors.put(f"{function.__name__}: {error}")


class Flood:
    """The flood in processes of its own, so that it holds up neither the harness's
    viewers nor its clocks."""

    def __init__(self, udp_port=None, rtp_port=None, marker="900"):
        context = multiprocessing.get_context("fork")
        self.context = context
        self.stop_event = context.Event()
        self.marker_sent = context.Event()
        self.errors = context.Queue()
        self.processes = []
        self.udp_port, self.rtp_port, self.marker = udp_port, rtp_port, marker

    def start(self):
        self.stop_event.clear()
        self.marker_sent.clear()
        if self.udp_port:
            self.processes.append(self.context.Process(target=_run, args=(_udp_flood, self.errors, self.udp_port, self.stop_event), daemon=True))
        if self.rtp_port:
            self.processes.append(self.context.Process(target=_run, args=(_rtp_flood, self.errors, self.rtp_port, self.stop_event,
                                                                          self.marker, self.marker_sent), daemon=True))
        for process in self.processes:
            process.start()

    def stop(self):
        self.stop_event.set()
        for process in self.processes:
            process.join(10)
            if process.is_alive():
                process.kill()
                process.join()
        self.processes = []

    def error_list(self):
        found = []
        while not self.errors.empty():
            found.append(self.errors.get())
        return found
