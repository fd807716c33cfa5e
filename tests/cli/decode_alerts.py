"""cindravox-decode --udp --web --log --reference: what did not happen, end to end.

A short reference performance is put in a show log folder (yesterday at 19:32): lighting
cues 1 to 6 three seconds apart, and sound cue 12 linked to lighting 3, 0.3 s after it.
Tonight is replayed over UDP from the loopback:
- with lighting 2 and 5 left out and sound 12 ten seconds late: exactly two skips, a link
  not followed and then followed late, each within 1 s of the moment it became true, in
  the event stream, /alerts.json and on standard error;
- unchanged: none;
- one department from two sources (127.0.0.1 and 127.0.0.2), one missing a GO: behind
  within 1 s, in step after.
Each run ends with a GO that gives a known alert after every deadline of the replay has
passed, so that "none" is waited for, not slept for.
"""

import datetime
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

decode = os.environ["CINDRAVOX_DECODE"]
failures = 0


def check(what, ok):
    global failures
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures += 1


def msc(fmt, cue, device=1, cue_list="1"):
    return bytes([0xF0, 0x7F, device, 0x02, fmt, 0x01]) + cue.encode() + b"\0" + cue_list.encode() + bytes([0xF7])


LX, SQ = 0x01, 0x10


def datagram(message):
    return b"GMA\0MSC\0" + len(message).to_bytes(4, "little") + message


def csv_line(when, source, fmt_name, fmt, cue, row_id):
    hex_bytes = " ".join("%02X" % b for b in msc(fmt, cue))
    stamp = when.isoformat(timespec="milliseconds")
    return f'{stamp},"{source}",1,"{fmt_name}","Go","{cue}","1","",{hex_bytes},{row_id}\r\n'


class Viewer:
    """The crew view's event stream, read on a thread: each alert with when it came."""

    def __init__(self, port):
        self.alerts = []
        self.lines = []
        self.live = threading.Event()
        self.cond = threading.Condition()
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        buffer = b""
        kind = None
        while True:
            data = self.sock.recv(65536)
            if not data:
                return
            buffer += data
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                line = line.decode("utf-8", "replace").rstrip("\r")
                if line == ": live":
                    self.live.set()
                if line.startswith("event: "):
                    kind = line[7:]
                elif line.startswith("data: ") and kind == "alert":
                    with self.cond:
                        self.alerts.append((time.time(), json.loads(line[6:])))
                        self.cond.notify_all()
                elif line == "":
                    kind = None

    def wait_for(self, count, timeout=20):
        with self.cond:
            return self.cond.wait_for(lambda: len(self.alerts) >= count, timeout)


def start_tool(folder, udp_port, web_port, when):
    err = open(os.path.join(folder, "err-%d.txt" % web_port), "w")
    out = open(os.path.join(folder, "out-%d.txt" % web_port), "w")
    args = [decode, "--udp", str(udp_port), "--web", str(web_port), "--web-bind", "127.0.0.1", "--log", os.path.join(folder, "log"), "--json"]
    if when:
        args += ["--reference", when]
    tool = subprocess.Popen(args, stdout=out, stderr=err)
    return tool, err.name, out.name


def wait_until(predicate, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def file_says(path, text):
    with open(path, encoding="utf-8") as f:
        return text in f.read()


def run(folder, when, schedule, sources=None):
    """Starts the tool, sends the schedule [(seconds, fmt, cue, source address)], returns
    (tool, viewer, times sent by index, stderr path, stdout path, web port)."""
    udp_port = random.randint(20000, 30000)
    web_port = udp_port + 1
    tool, err, out = start_tool(folder, udp_port, web_port, when)
    check("the tool listens", wait_until(lambda: file_says(err, "web view on")))
    if when:
        check("the reference is read", wait_until(lambda: file_says(err, "alerts: compared with")))
    viewer = Viewer(web_port)
    check("the viewer is live", viewer.live.wait(10))

    senders = {}
    sent = []
    start = time.time() + 0.2
    for seconds, fmt, cue, address in schedule:
        if address not in senders:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((address, 0))
            senders[address] = s
        delay = start + seconds - time.time()
        if delay > 0:
            time.sleep(delay)   # the replay's own timing, not a wait for the tool
        senders[address].sendto(datagram(msc(fmt, cue)), ("127.0.0.1", udp_port))
        sent.append(time.time())
    return tool, viewer, sent, err, out, web_port


def alerts_json(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/alerts.json" % port, timeout=5) as answer:
        return json.load(answer)


def stop(tool):
    tool.terminate()
    tool.wait(10)


def main():
    folder = tempfile.mkdtemp(prefix="cindravox-alerts-")
    try:
        os.makedirs(os.path.join(folder, "log"))

        # The reference: yesterday at 19:32, local time with its offset.
        day = (datetime.datetime.now() - datetime.timedelta(days=1)).replace(hour=19, minute=32, second=0, microsecond=0).astimezone()
        rows = []
        for i in range(6):
            rows.append((day + datetime.timedelta(seconds=3 * i), "Lighting", LX, str(i + 1)))
        rows.insert(3, (day + datetime.timedelta(seconds=6.3), "Sound", SQ, "12"))
        with open(os.path.join(folder, "log", day.strftime("%Y-%m-%d") + ".csv"), "w", newline="") as f:
            f.write("Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n")
            for n, (when, name, fmt, cue) in enumerate(rows):
                f.write(csv_line(when, "10.0.0.5", name, fmt, cue, 100 + n))
        reference = day.strftime("%Y-%m-%dT19:33")

        # Tonight, shorter: one second between lighting cues, the link as in the reference.
        full = [(0, LX, "1"), (1, LX, "2"), (2, LX, "3"), (2.3, SQ, "12"), (3, LX, "4"), (4, LX, "5"), (5, LX, "6")]
        sentinel = (6, LX, "3")    # back from 6, and sound 12 awaited 1.3 s

        # Lighting 2 and 5 left out, sound 12 ten seconds late.
        changed = [(0, LX, "1"), (2, LX, "3"), (3, LX, "4"), (5, LX, "6"), (12.3, SQ, "12")]
        schedule = [(t, f, c, "127.0.0.1") for t, f, c in changed] + [(13, LX, "3", "127.0.0.1")]
        tool, viewer, sent, err, out, port = run(folder, reference, schedule)
        check("six alerts come", viewer.wait_for(6))
        got = [(a["kind"], a["department"], a["cue"]) for _, a in viewer.alerts]
        expected = [("skipped", "lighting.1.1", "2"), ("not-followed", "sound.1.1", "12"), ("skipped", "lighting.1.1", "5"),
                    ("followed-late", "sound.1.1", "12"), ("back", "lighting.1.1", "3"), ("not-followed", "sound.1.1", "12")]
        check("exactly the skips, the link not followed and followed late, then the end's own: %s" % got, got == expected)
        moments = [sent[1], sent[1] + 1.3, sent[3], sent[4], sent[5], sent[5] + 1.3]
        for (received, alert), moment in zip(viewer.alerts, moments):
            check("%s %s within 1 s (%.2f s)" % (alert["kind"], alert["cue"], received - moment), -0.05 <= received - moment <= 1.0)
        first = viewer.alerts[0][1]
        check("an alert has its fields: %s" % first, set(first) >= {"kind", "department", "cue", "time", "source", "text"}
              and first["text"] == "Lighting \u00b7 id 1 \u00b7 list 1 skipped 2: 1 \u2192 3" and first["source"] == "127.0.0.1")
        listed = alerts_json(port)
        check("/alerts.json lists the same alerts", [(a["kind"], a["department"], a["cue"]) for a in listed["alerts"]] == expected)
        check("and which performance they compare with (%s)" % listed["reference"],
              listed["reference"] == "compared with " + day.strftime("%a ") + str(day.day) + day.strftime(" %b 19:32"))
        check("each alert is a line on standard error", wait_until(lambda: file_says(err, "cindravox-decode: alert: Lighting \u00b7 id 1 \u00b7 list 1 skipped 5: 4 \u2192 6 (127.0.0.1)")))
        check("and with --json a line with \"alert\" on standard output",
              wait_until(lambda: file_says(out, '{"alert":{"kind":"followed-late","department":"sound.1.1","cue":"12"')))
        stop(tool)

        # The same replay, unchanged: nothing but the end's own.
        schedule = [(t, f, c, "127.0.0.1") for t, f, c in full] + [(sentinel[0], sentinel[1], sentinel[2], "127.0.0.1")]
        tool, viewer, sent, err, out, port = run(folder, reference, schedule)
        check("the end's alerts come", viewer.wait_for(2))
        got = [(a["kind"], a["cue"]) for _, a in viewer.alerts]
        check("an unchanged replay says nothing before them: %s" % got, got == [("back", "3"), ("not-followed", "12")])
        stop(tool)

        # One department from two sources, the backup missing lighting 3; no reference.
        two = [(0, "1", "127.0.0.1"), (0.01, "1", "127.0.0.2"), (1, "2", "127.0.0.1"), (1.01, "2", "127.0.0.2"), (2, "3", "127.0.0.1")]
        tool, viewer, sent, err, out, port = run(folder, None, [(t, LX, c, a) for t, c, a in two])
        check("behind comes", viewer.wait_for(1))
        received, alert = viewer.alerts[0]
        check("the backup behind at 3: %s" % alert, (alert["kind"], alert["cue"], alert["source"]) == ("behind", "3", "127.0.0.2"))
        check("within 1 s of the moment the GO was not matched (%.2f s)" % (received - sent[4] - 1.0), -0.05 <= received - sent[4] - 1.0 <= 1.0)
        main_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        main_socket.bind(("127.0.0.1", 0))
        backup = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        backup.bind(("127.0.0.2", 0))
        main_socket.sendto(datagram(msc(LX, "4")), ("127.0.0.1", port - 1))
        backup.sendto(datagram(msc(LX, "4")), ("127.0.0.1", port - 1))
        check("in step comes", viewer.wait_for(2))
        alert = viewer.alerts[1][1]
        check("the backup in step at 4: %s" % alert, (alert["kind"], alert["cue"], alert["source"]) == ("in-step", "4", "127.0.0.2"))
        stop(tool)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    sys.exit(1 if failures else 0)


main()
