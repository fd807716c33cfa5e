#!/usr/bin/python3
"""The show log against the crew view, run by ./bench.sh --show-log:

1. Start: the time from starting cindravox-decode --udp --web --log DIR to its crew view
   being up, with an empty log folder, with one day of about 1,000 messages (the history
   the crew view keeps) and with a year of days (365 files, about 100 MB, today's the
   largest), median of five starts each; the year's as ratios to the others (aim against
   the empty folder: 1.1 or less).
2. Arrival to event: the time from an MSC over Ethernet datagram to its event read by a
   viewer of /events, median and 99th percentile, alone and while five slow clients
   (about 2 MB a second each) download a 50 MB day; and the tool's resident memory
   before and during the downloads.

Usage: show-log-downloads.py DECODE
"""
import datetime
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

decode = sys.argv[1]
base_port = 20000 + random.randrange(20000)
line_template = '{day}T21:43:07.512+01:00,"Desk",1,"Lighting","Go","{cue}","","",F0 7F 01 02 01 01 31 F7,{id}\r\n'
header = "Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n"


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def write_day(folder, day, size, first_id):
    lines, total, next_id = [header], len(header), first_id
    while total < size:
        line = line_template.format(day=day, cue=next_id % 1000, id=next_id)
        lines.append(line)
        total += len(line)
        next_id += 1
    with open(os.path.join(folder, f"{day}.csv"), "w", newline="") as file:
        file.write("".join(lines))
    return next_id


def make_year(folder):
    today = datetime.date.today()
    next_id = 1
    for back in range(364, 0, -1):
        next_id = write_day(folder, (today - datetime.timedelta(days=back)).isoformat(), 150_000, next_id)
    write_day(folder, today.isoformat(), 50_000_000, next_id)


def start(folder, port):
    process = subprocess.Popen([decode, "--udp", str(port), "--web", str(port + 1), "--log", folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    started = time.monotonic()
    for line in process.stderr:
        if line.startswith(b"web view on"):
            took = time.monotonic() - started
            # What it says later is read away, so that it never waits on a full pipe.
            threading.Thread(target=process.stderr.read, daemon=True).start()
            return process, took
    raise SystemExit("the tool did not start")


def stop(process):
    process.terminate()
    process.wait()


def startup(folder, port):
    times = []
    for _ in range(5):
        process, took = start(folder, port)
        times.append(took * 1000)
        stop(process)
    return percentile(times, 50)


def go(number):
    message = bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01]) + str(number).encode() + bytes([0xF7])
    return b"GMA\0MSC\0" + struct.pack("<I", 12 + len(message)) + message


def event_latency(port, count=300):
    viewer = socket.create_connection(("127.0.0.1", port + 1))
    viewer.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
    received = b""
    while b": live" not in received:
        received += viewer.recv(65536)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    times = []
    for i in range(count):
        cue = f"{900000 + i}"
        sent = time.monotonic()
        udp.sendto(go(cue), ("127.0.0.1", port))
        while f'"cueNumber":"{cue}"'.encode() not in received:
            received += viewer.recv(65536)
        times.append((time.monotonic() - sent) * 1000)
        received = received[received.index(f'"cueNumber":"{cue}"'.encode()):]
        time.sleep(0.02)
    viewer.close()
    return times


def slow_download(port, stop_flag, done):
    client = socket.create_connection(("127.0.0.1", port + 1))
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    client.sendall(f"GET /log/{datetime.date.today().isoformat()}.csv HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode())
    total = 0
    while not stop_flag.is_set():
        chunk = client.recv(65536)
        if not chunk:
            break
        total += len(chunk)
        time.sleep(len(chunk) / 2_000_000)
    client.close()
    done.append(total)


folder = tempfile.mkdtemp()
empty = os.path.join(folder, "empty")
year = os.path.join(folder, "year")
os.makedirs(empty)
os.makedirs(year)
make_year(year)
one_day = os.path.join(folder, "one-day")
os.makedirs(one_day)
write_day(one_day, datetime.date.today().isoformat(), 1000 * len(line_template), 1)
size_mb = sum(os.path.getsize(os.path.join(year, name)) for name in os.listdir(year)) / 1e6

try:
    empty_ms = startup(empty, base_port)
    day_ms = startup(one_day, base_port)
    year_ms = startup(year, base_port)
    print("Show log, the crew view's start (ms, median of 5)")
    print(f"  empty folder {empty_ms:.0f}; one day of 1,000 messages {day_ms:.0f}; a year of days ({len(os.listdir(year))} files,"
          f" {size_mb:.0f} MB) {year_ms:.0f}")
    print(f"  a year against an empty folder {year_ms / empty_ms:.2f} (aim: 1.1 or less), against one day {year_ms / day_ms:.2f}")

    process, _ = start(year, base_port)
    alone = event_latency(base_port)
    idle_rss = rss_kb(process.pid)
    stop_flag, done = threading.Event(), []
    downloads = [threading.Thread(target=slow_download, args=(base_port, stop_flag, done)) for _ in range(5)]
    for thread in downloads:
        thread.start()
    time.sleep(1)
    during = event_latency(base_port)
    busy_rss = rss_kb(process.pid)
    stop_flag.set()
    for thread in downloads:
        thread.join()
    stop(process)

    print("Arrival to a viewer's event with the log on (ms)")
    print(f"  alone: median {percentile(alone, 50):.2f}, 99th percentile {percentile(alone, 99):.2f}")
    print(f"  while five slow clients download a 50 MB day: median {percentile(during, 50):.2f},"
          f" 99th percentile {percentile(during, 99):.2f}")
    print(f"  resident memory: {idle_rss / 1024:.1f} MB before, {busy_rss / 1024:.1f} MB during the downloads")
finally:
    shutil.rmtree(folder)
