#!/usr/bin/python3
"""The crew view's figures, run by ./bench.sh --crew-view on a virtual display:

1. Arrival to event: the time from a GO written into a program's standard input to its
   event read by a viewer of /events on the loopback, median and 99th percentile, for
   the monitor (cindravox-stdin, its 50 ms tick included) and for cindravox-decode.
2. The monitor's CPU and resident memory (with --no-log) at 1,000 MSC messages a second
   to 50 departments with 0, 10 and 100 viewers: three monitors side by side over the same
   seconds, given the same messages, as ratios to the one with none.
3. Where BASELINE_STDIN_MONITOR is given (a cindravox-stdin of another version, such as
   one without the departments' board), a fourth monitor of that version with 100
   viewers beside them: its CPU against this version's.

Usage: crew-view.py STDIN_MONITOR DECODE [BASELINE_STDIN_MONITOR]
"""
import os
import random
import selectors
import socket
import subprocess
import sys
import threading
import time

stdin_monitor, decode = sys.argv[1], sys.argv[2]
baseline = sys.argv[3] if len(sys.argv) > 3 else None
base_port = 20000 + random.randrange(20000)


def cpu_ms(pid):
    """A program's CPU with its children's: the show-log writer is a process of its own."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
        with open(f"/proc/{pid}/task/{task}/children") as f:
            total += sum(cpu_ms(int(child)) * 1e6 for child in f.read().split())
    return total / 1e6


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start(program, port, *options):
    process = subprocess.Popen([program, "--web", str(port), "--web-bind", "127.0.0.1", *options],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    process.stderr.readline()   # "web view on ...": it serves
    return process


def connect_viewer(port):
    viewer = socket.create_connection(("127.0.0.1", port))
    viewer.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
    received = b""
    while b": live\n\n" not in received:
        received += viewer.recv(65536)
    return viewer


def go(number):
    # A GO whose cue number is the sequence number, in hex text as the programs read it.
    return ("F0 7F 01 02 01 01 " + " ".join(f"{ord(c):02X}" for c in str(number)) + " F7\n").encode()


def department_go(number):
    # The same, spread over 50 departments: five device ids, two formats, five lists.
    department = number % 50
    device, fmt, cue_list = 1 + department // 10, (0x01, 0x10)[department % 2], str(11 + department % 5)
    data = " ".join(f"{ord(c):02X}" for c in str(number)) + " 00 " + " ".join(f"{ord(c):02X}" for c in cue_list)
    return f"F0 7F {device:02X} 02 {fmt:02X} 01 {data} F7\n".encode()


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def latency(program, port, count=400):
    process = start(program, port)
    viewer = connect_viewer(port)
    # The monitor says where to look before its window is up: measured from then,
    # the first messages would wait for the start.
    time.sleep(2)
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
                # Messages are the events with an id; the board sent on joining has none.
                marker = frame.find(b'"cueNumber":"') if frame.startswith(b"id: ") else -1
                if marker >= 0:
                    number = int(frame[marker + 13:frame.index(b'"', marker + 13)])
                    latencies.append(now - sent[number])

    reader = threading.Thread(target=read)
    reader.start()

    # Spaced 10 to 40 ms apart, at random, so that arrivals fall anywhere in the tick.
    for number in range(count):
        sent[number] = time.monotonic()
        process.stdin.write(go(number))
        process.stdin.flush()
        time.sleep(random.uniform(0.010, 0.040))

    reader.join(10)
    process.terminate()
    process.wait(10)
    viewer.close()
    ms = [1000 * value for value in latencies]
    return len(ms), percentile(ms, 50), percentile(ms, 99)


def drain(viewers, stop):
    selector = selectors.DefaultSelector()
    for viewer in viewers:
        viewer.setblocking(False)
        selector.register(viewer, selectors.EVENT_READ)
    while not stop.is_set():
        for key, _ in selector.select(0.1):
            try:
                key.fileobj.recv(1 << 20)
            except BlockingIOError:
                pass


def load(programs, viewer_counts, seconds=10):
    # Without the show log, whose cost ./bench.sh --show-log measures: this is the crew view's.
    processes = [start(program, base_port + 10 + i, "--no-log") for i, program in enumerate(programs)]
    viewers = [[connect_viewer(base_port + 10 + i) for _ in range(n)] for i, n in enumerate(viewer_counts)]
    stop = threading.Event()
    drainer = threading.Thread(target=drain, args=([v for group in viewers for v in group], stop))
    drainer.start()
    time.sleep(1)

    before = [cpu_ms(p.pid) for p in processes]
    # 1,000 a second: each 10 ms, ten GOs into every monitor.
    start_time = time.monotonic()
    for tick in range(seconds * 100):
        block = b"".join(department_go(tick * 10 + i) for i in range(10))
        for process in processes:
            process.stdin.write(block)
            process.stdin.flush()
        time.sleep(max(0.0, start_time + (tick + 1) * 0.01 - time.monotonic()))
    time.sleep(0.5)
    cpu = [cpu_ms(p.pid) - b for p, b in zip(processes, before)]
    rss = [resident_kb(p.pid) for p in processes]

    stop.set()
    drainer.join()
    for process in processes:
        process.terminate()
        process.wait(10)
    return cpu, rss


monitor = latency(stdin_monitor, base_port)
decoder = latency(decode, base_port + 1)
programs, viewer_counts = [stdin_monitor] * 3, [0, 10, 100]
if baseline:
    programs.append(baseline)
    viewer_counts.append(100)
cpu, rss = load(programs, viewer_counts)

print(f"{'Arrival to event read by a viewer (ms)':<48} {'events':>8} {'median':>8} {'99th':>8}   aim for the 99th")
print(f"{'  the monitor (cindravox-stdin), tick included':<48} {monitor[0]:>8} {monitor[1]:>8.1f} {monitor[2]:>8.1f}   50 + 10 ms")
print(f"{'  cindravox-decode':<48} {decoder[0]:>8} {decoder[1]:>8.1f} {decoder[2]:>8.1f}   10 ms")
print()
print(f"{'The monitor, 1,000 MSC messages/s to 50 departments':<48} {'0 viewers':>10} {'10':>10} {'100':>10}")
print(f"{'  CPU (ms)':<48} {cpu[0]:>10.0f} {cpu[1]:>10.0f} {cpu[2]:>10.0f}")
print(f"{'  CPU, ratio to 0 viewers (aim: 100 at most 2)':<48} {1:>10.2f} {cpu[1] / cpu[0]:>10.2f} {cpu[2] / cpu[0]:>10.2f}")
print(f"{'  resident memory (kB)':<48} {rss[0]:>10} {rss[1]:>10} {rss[2]:>10}")
print(f"{'  resident memory, ratio to 0 viewers':<48} {1:>10.2f} {rss[1] / rss[0]:>10.2f} {rss[2] / rss[0]:>10.2f}")
if baseline:
    print()
    print(f"{'Against ' + baseline + ', 100 viewers each':<48}")
    print(f"{'  CPU (ms), this version and the other':<48} {cpu[2]:>10.0f} {cpu[3]:>10.0f}")
    print(f"{'  CPU, ratio (aim: 1.05 at most)':<48} {cpu[2] / cpu[3]:>10.2f}")
