#!/usr/bin/python3
"""MIDI Time Code from a generator of the test's own, a network MIDI participant on the
loopback, into cindravox-decode --rtp-midi --web --log --json: full frames only, the
strip's time within a frame of the generator's while it runs, its rate, stopped, a
locate, lost; a GO stamped with the timecode at its arrival in the event stream and the
log. Screenshots of the strip at laptop and phone sizes.

Usage: timecode.py DECODE PORT SHOTS LOG_FOLDER
"""
import json
import os
import random
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from browser import check, wait_for, open_browser, view_as, shoot  # noqa: E402

decode, web_port, shots, log_folder = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
session_port = int(web_port) + 2
FPS = 25
QUARTER = 1 / (FPS * 4)


def frames(h, m, s, f):
    return ((h * 60 + m) * 60 + s) * FPS + f


def text(count):
    f, s = count % FPS, count // FPS
    return f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}:{f:02d}"


def count_of(t):
    h, m, s, f = (int(p) for p in t.replace(";", ":").split(":"))
    return frames(h, m, s, f)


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
            self.data.sendto(header + bytes([0x20 | len(body)]) + body, ("127.0.0.1", self.port + 1))

    def full_frame(self, count):
        f, s = count % FPS, count // FPS
        self.send([0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20 | s // 3600, s // 60 % 60, s % 60, f, 0xF7])


class Generator:
    """Quarter frames at 25 fps from a frame on, on a thread of its own, each at its time."""

    def __init__(self, participant, start):
        self.participant, self.start, self.stopping = participant, start, False
        self.begun = time.monotonic() + 0.05
        # A daemon, so that a failed check ends the test rather than waiting on it.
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


def state():
    with urllib.request.urlopen(f"http://127.0.0.1:{web_port}/state.json", timeout=5) as response:
        return json.loads(response.read())["timecode"]


lines = []
decoder = subprocess.Popen([decode, "--rtp-midi", str(session_port), "--no-announce", "--web", web_port, "--log", log_folder,
                            "--json"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
threading.Thread(target=lambda: [lines.append(json.loads(line)) for line in decoder.stdout], daemon=True).start()


def changes():
    return [line["change"] for line in lines if "change" in line]


def _try(read):
    try:
        return read()
    except OSError:
        return False


check("the crew view answers", wait_for(lambda: _try(state) is not False, 10))
check("no timecode at first", state() is None)
sender = Participant(session_port, "tc-gen")

# Full frames only, before any quarter frame.
sender.full_frame(frames(0, 59, 0, 0))
tc = wait_for(lambda: (lambda s: s if s and s["state"] == "full frames only" else None)(state()), 5)
check(f"full frames only, at its time ({tc})", tc is not None and tc["time"] == "00:59:00:00" and tc["kind"] == "full frames only")
check("told as a change", wait_for(lambda: "full frames only" in changes(), 5))

browser = open_browser()
view_as(browser, 1366, 768)
browser.get(f"http://127.0.0.1:{web_port}/")
strip = lambda: browser.execute_script(
    "const t = document.getElementById('timecode'); return t.hidden ? null : "
    "[document.getElementById('timecodeTime').textContent, t.dataset.state, document.getElementById('timecodeRate').textContent,"
    " document.getElementById('timecodeKind').textContent, document.getElementById('timecodeSource').textContent]")
check("the strip says full frames only", wait_for(lambda: (strip() or [None, None])[1] == "full frames only", 10))
shoot(browser, shots, "timecode-full-frames-laptop")

# Running: the strip within a frame of the generator whenever it is looked at.
generator = Generator(sender, frames(1, 0, 10, 0))
tc = wait_for(lambda: (lambda s: s if s and s["state"] == "running" else None)(state()), 5)
check(f"/state.json: running at 25 fps from the session ({tc})", tc is not None and tc["rate"] == 25 and not tc["dropFrame"]
      and tc["kind"] == "quarter frames" and tc["source"].startswith("tc-gen") and len(tc["read"]) == 29)
check("told as a change", wait_for(lambda: "running" in changes(), 5))
check("the strip runs", wait_for(lambda: (strip() or [None, None])[1] == "running", 5))
worst = 0
for _ in range(40):
    before = generator.position(time.monotonic())
    shown = strip()
    after = generator.position(time.monotonic())
    frame = count_of(shown[0])
    worst = max(worst, max(before - frame, frame - after, 0))
    time.sleep(random.uniform(0.01, 0.09))
check(f"the strip is within a frame of the generator at 40 moments (worst {worst} frame(s) off)", worst <= 1)
check(f"with its rate, kind and source ({strip()[2:]})", strip()[2] == "25 fps" and strip()[3] == "quarter frames"
      and strip()[4].startswith("tc-gen"))
shoot(browser, shots, "timecode-running-laptop")
view_as(browser, 390, 844)
time.sleep(0.2)
shoot(browser, shots, "timecode-running-phone")
view_as(browser, 1366, 768)

# A GO, stamped with the timecode at its arrival.
sent_at = generator.position(time.monotonic())
sender.send([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, ord("7"), 0xF7])
go = wait_for(lambda: next((line for line in lines if line.get("cueNumber") == "7"), None), 5)
check(f"the GO's JSON line carries the timecode ({go and go.get('timecode')})",
      go is not None and abs(count_of(go["timecode"]) - sent_at) <= 2)
log_file = os.path.join(log_folder, time.strftime("%Y-%m-%d.csv"))
logged = wait_for(lambda: os.path.exists(log_file) and open(log_file).read().strip().endswith(go["timecode"]), 5)
check("and the show log's last column", logged)
header = open(log_file).readline().strip()
check(f"which the header names ({header})", header.endswith(",MSC time,Timecode"))
check("and the history's row", wait_for(lambda: browser.execute_script(
    "const c = document.querySelector('#rows td.cell-timecode'); return c && c.textContent") == go["timecode"], 5))

# Stopped: the sender stops and says where with a full frame.
stopped_at = generator.stop()
sender.full_frame(stopped_at)
tc = wait_for(lambda: (lambda s: s if s and s["state"] == "stopped" else None)(state()), 5)
check(f"stopped at the last frame ({tc and tc['time']} after {text(stopped_at)})", tc is not None and tc["time"] == text(stopped_at))
check("the strip says stopped at that time", wait_for(lambda: strip()[:2] == [text(stopped_at), "stopped"], 5))
check("told as a change", wait_for(lambda: "stopped" in changes(), 5))
shoot(browser, shots, "timecode-stopped-laptop")

# A locate while stopped.
sender.full_frame(frames(1, 30, 0, 0))
check("located: the strip shows the new time", wait_for(lambda: strip()[:2] == ["01:30:00:00", "stopped"], 5))
check("told as a jump", wait_for(lambda: "jumped" in changes(), 5))

# Lost: quarter frames that cease with no full frame.
generator = Generator(sender, frames(1, 30, 0, 0))
check("running again", wait_for(lambda: (state() or {}).get("state") == "running", 5))
time.sleep(0.5)
lost_at = generator.stop()
tc = wait_for(lambda: (lambda s: s if s and s["state"] == "lost" else None)(state()), 5)
check(f"lost at the last frame read ({tc and tc['time']} after {text(lost_at)})", tc is not None and tc["time"] == text(lost_at))
time.sleep(0.5)
check("never run on past it", state()["time"] == text(lost_at) and strip()[0] == text(lost_at))
check("told as a change", wait_for(lambda: "lost" in changes(), 5))
shoot(browser, shots, "timecode-lost-laptop")
view_as(browser, 390, 844)
time.sleep(0.2)
shoot(browser, shots, "timecode-lost-phone")

# Never a line per frame.
check(f"a few change lines, not one a frame ({changes()})", len(changes()) < 10)

browser.quit()
decoder.terminate()
decoder.wait(10)
