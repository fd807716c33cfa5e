#!/usr/bin/python3
"""The alerts' cost, run by ./bench.sh --alerts: two cindravox-decode --udp --web --log
side by side over the same seconds, given the same 1,000 MSC messages a second to 50
departments, one with --reference (a reference performance of 2,000 cues, 40 to each
department, logged the day before) and one without:

1. CPU (the tool's with its show-log writer's) with the reference / without (aim: 1.1
   or less).
2. Arrival to a viewer of /events: the time from a GO sent over UDP to its event read
   on the loopback, median and 99th percentile, for each.

Usage: alerts.py DECODE [SECONDS]
"""
import datetime
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

decode = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
rate = 1000
num_departments, num_cues = 50, 40


def cpu_ms(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
        with open(f"/proc/{pid}/task/{task}/children") as f:
            total += sum(cpu_ms(int(child)) * 1e6 for child in f.read().split())
    return total / 1e6


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def go_bytes(department, cue):
    # Five device ids, two formats, five lists: 50 departments.
    device, fmt, cue_list = 1 + department // 10, (0x01, 0x10)[department % 2], str(11 + department % 5)
    return bytes([0xf0, 0x7f, device, 0x02, fmt, 0x01]) + str(cue).encode() + b"\0" + cue_list.encode() + bytes([0xf7])


def order():
    # The reference's order, and tonight's: each round, every department's next cue.
    return [(d, r + 1) for r in range(num_cues) for d in range(num_departments)]


def write_reference(folder, day):
    start = datetime.datetime.combine(day, datetime.time(19, 0)).astimezone()
    lines = ["Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id,MSC time,Timecode"]
    first_id = int(start.timestamp() * 1e6)
    for i, (department, cue) in enumerate(order()):
        at = start + datetime.timedelta(seconds=i)
        data = go_bytes(department, cue)
        lines.append(f'{at.isoformat(timespec="milliseconds")},"UDP 127.0.0.1",{data[2]},"","GO","{cue}","{11 + department % 5}","",'
                     + " ".join(f"{b:02X}" for b in data) + f",{first_id + i},,")
    with open(os.path.join(folder, day.isoformat() + ".csv"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


class Tool:
    def __init__(self, folder, reference):
        self.udp, self.web = free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_STREAM)
        arguments = [decode, "--udp", str(self.udp), "--bind", "127.0.0.1", "--web", str(self.web),
                     "--web-bind", "127.0.0.1", "--log", folder]
        if reference:
            arguments += ["--reference", reference]
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=self.err)
        deadline = time.monotonic() + 10
        while True:
            try:
                self.viewer = socket.create_connection(("127.0.0.1", self.web))
                break
            except ConnectionRefusedError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.viewer.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
        received = b""
        while b": live\n\n" not in received:
            received += self.viewer.recv(65536)
        self.arrivals = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b""
        while True:
            try:
                chunk = self.viewer.recv(262144)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            pending += chunk
            while b"\n\n" in pending:
                frame, pending = pending.split(b"\n\n", 1)
                # Messages are the events with an id; alerts are events of their own kind.
                if frame.startswith(b"id: ") and b'"cueNumber":"' in frame and b"event: alert" not in frame:
                    self.arrivals.append(now)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.viewer.close()
        self.err.seek(0)
        return self.err.read().decode(errors="replace")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    root = tempfile.mkdtemp(prefix="cindravox-alerts-bench-")
    try:
        yesterday = datetime.date.today() - datetime.timedelta(days=1)
        folders = [os.path.join(root, name) for name in ("with", "without")]
        for folder in folders:
            os.makedirs(folder)
            write_reference(folder, yesterday)
        tools = [Tool(folders[0], yesterday.isoformat()), Tool(folders[1], None)]
        time.sleep(2)   # the reference read and the tools settled; nothing is timed across it

        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sequence = order()
        packets = [b"GMA\0MSC\0" + struct.pack("<I", 12 + len(m)) + m for m in (go_bytes(d, c) for d, c in sequence)]
        before = [cpu_ms(t.process.pid) for t in tools]
        sent = []
        start = time.monotonic()
        total = int(seconds * rate)
        for i in range(total):
            due = start + i / rate
            while time.monotonic() < due:
                pass
            packet = packets[i % len(packets)]
            sent.append(time.monotonic())
            for tool in tools:
                sender.sendto(packet, ("127.0.0.1", tool.udp))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(len(t.arrivals) < total for t in tools):
            time.sleep(0.05)
        after = [cpu_ms(t.process.pid) for t in tools]
        errs = [t.stop() for t in tools]

        cpu = [a - b for a, b in zip(after, before)]
        print(f"  CPU over {seconds:.0f} s at {rate} MSC messages a second, with --reference: {cpu[0]:.0f} ms, without: {cpu[1]:.0f} ms")
        print(f"  CPU with --reference / without (aim 1.1 or less): {cpu[0] / cpu[1]:.3f}")
        for name, tool in zip(("with --reference", "without"), tools):
            got = min(len(tool.arrivals), total)
            latencies = [(tool.arrivals[i] - sent[i]) * 1000 for i in range(got)]
            print(f"  arrival to viewer {name}: median {percentile(latencies, 50):.2f} ms, p99 {percentile(latencies, 99):.2f} ms"
                  f" ({got} of {total} events)")
        alerts = errs[0].count("alert: ")
        print(f"  alerts said with --reference: {alerts}; first lines: "
              + " | ".join(l for l in errs[0].splitlines() if "alerts:" in l)[:200])
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
