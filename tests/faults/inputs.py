"""The program's inputs as a console feeds them: each has the options that open it,
sends a GO of a given cue number through it, provokes a line on standard error, and
gives a sender of any SysEx for the hostile load (hostile_sender(), called in the load's
own process). One class an input; the table of inputs in run.py names them."""
import multiprocessing
import os
import socket
import subprocess
import time


def go_bytes(cue):
    return bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01]) + cue.encode("ascii") + bytes([0xF7])


def msc_datagram(sysex):
    """MSC over Ethernet: 'GMA\\0MSC\\0', the whole datagram's length, then the bytes."""
    return b"GMA\0MSC\0" + (12 + len(sysex)).to_bytes(4, "little") + sysex


class NotSent(Exception):
    """The input did not take the GO: the program's fault, not the harness's."""


class StdinInput:
    """The stand-in MIDI input: hex lines on the program's standard input. The harness
    and the hostile load write to it from two processes: a line at a time, each whole
    (a long line is more than a pipe writes at once)."""
    name = "stdin"
    network = False

    def __init__(self, case):
        self.case = case
        self.lock = multiprocessing.get_context("fork").Lock()

    def options(self):
        return []

    def start(self):
        pass

    def send_go(self, cue):
        self.send_line(" ".join(f"{b:02X}" for b in go_bytes(cue)))

    def send_line(self, line):
        with self.lock:
            self.case.program.stdin.write((line + "\n").encode("ascii"))
            self.case.program.stdin.flush()

    def hostile_sender(self):
        fd = self.case.program.stdin.fileno()
        lock = self.lock

        def send(sysex):
            line = sysex.hex(" ").upper().encode("ascii") + b"\n"
            with lock:
                while line:
                    line = line[os.write(fd, line):]
        send.close = lambda: None
        return send

    def provoke_warning(self):
        # A message cut short by a voice message: said on standard error.
        self.send_line("F0 7F 01 02 01")
        self.send_line("90 40 40")

    def stop(self):
        pass


class UdpInput:
    """MSC over Ethernet: one datagram of the MSC bytes."""
    name = "udp"
    network = True

    def __init__(self, case):
        self.case = case
        self.port = case.ports["udp"]
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def options(self):
        return ["--udp", str(self.port), "--bind", "127.0.0.1"]

    def start(self):
        pass

    def send_go(self, cue):
        self.socket.sendto(msc_datagram(go_bytes(cue)), ("127.0.0.1", self.port))

    def hostile_sender(self):
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        target = ("127.0.0.1", self.port)

        def send(sysex):
            try:
                sender.sendto(msc_datagram(sysex), target)
            except OSError:
                pass                        # the loopback's queue is full: on at once
        send.close = sender.close
        return send

    def provoke_warning(self):
        # Datagrams that are not MSC over Ethernet: counted and said on standard error.
        for _ in range(3):
            self.socket.sendto(b"junk", ("127.0.0.1", self.port))

    def stop(self):
        self.socket.close()


class RtpMidiInput:
    """A network MIDI session: npm's rtpmidi (tests/network/peer.js) invites the program
    and sends a GO for each cue written to it. The peer gives up after 30 s, so it is
    started again when it has."""
    name = "rtp-midi"
    network = True

    def __init__(self, case):
        self.case = case
        self.port = case.ports["rtp-midi"]
        self.peer_port = case.ports["peer"]
        self.peer = None
        self.peer_log = os.path.join(case.work, "peer.log")
        self.unjoinable = False

    def options(self):
        return ["--rtp-midi", str(self.port), "--rtp-midi-name", "Fault harness", "--no-announce"]

    def start(self, limit=20):
        script = os.path.join(os.path.dirname(__file__), "..", "network", "peer.js")
        log = open(self.peer_log, "ab")
        self.peer = subprocess.Popen(["node", script, "invite", str(self.port), "lighting-desk", str(self.peer_port), "-"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        log.close()
        self.case.started.append(self.peer)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            line = self.peer.stdout.readline()          # the peer says 'ready' or ends
            if not line:
                break
            if line.strip() == b"ready":
                self.unjoinable = False
                return
        self.unjoinable = True
        self.peer.kill()
        raise NotSent(f"the network MIDI peer did not join within {limit} s (see {self.peer_log})")

    def send_go(self, cue):
        if self.peer is None or self.peer.poll() is not None:
            # A session that did not let the peer in a moment ago is given less time now.
            self.start(3 if self.unjoinable else 20)
        self.peer.stdin.write((cue + "\n").encode("ascii"))
        self.peer.stdin.flush()

    def hostile_sender(self):
        # A participant of its own, as a second console on the session; a long SysEx in
        # segments of at most 1,000 bytes, as a sender's MIDI command list holds them.
        from flood import AppleMidiClient
        client = AppleMidiClient(self.port, "hostile console")
        client.join()

        def send(sysex):
            if len(sysex) <= 1000:
                client.send_sysex(sysex)
                return
            pieces = [sysex[at:at + 998] for at in range(0, len(sysex), 998)]
            client.send_sysex(pieces[0] + b"\xF0")
            for piece in pieces[1:-1]:
                client.send_sysex(b"\xF7" + piece + b"\xF0")
            client.send_sysex(b"\xF7" + pieces[-1])
        send.close = client.leave
        return send

    def provoke_warning(self):
        # A participant that joins and leaves: both said on standard error.
        from flood import AppleMidiClient
        probe = AppleMidiClient(self.port, "stderr-probe")
        try:
            probe.join()
        except OSError as error:
            self.case.note(f"the probe's invitation: {error}")
        probe.leave()

    def stop(self):
        if self.peer is not None and self.peer.poll() is None:
            self.peer.stdin.close()                     # says BY
            try:
                self.peer.wait(3)
            except subprocess.TimeoutExpired:
                self.peer.kill()


