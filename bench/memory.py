#!/usr/bin/python3
"""The program's memory under hostile input: cindravox-decode --udp PORT --web PORT --log
DIR, sent an hour's worth of what a broken or hostile sender could send (MESSAGES, 360,000
by default: 100 a second for an hour), as fast as it takes them, while one viewer of the
crew view reads and one on a slow link is cut off and comes back again and again.

Of every 100 messages: 40 GOs to made-up lists (the board forgets one for each), 10
all-calls to every device and format (ALL_OFF, RESTORE, RESET), 5 GOs of three 2,000-byte
texts of control characters (cut to 64 characters, escaped at six bytes each), and 45
GOs to 50 ordinary departments.

The resident memory is that of the program and its children together (the show-log
writer is a process of its own), read twice a second; printed: after the first tenth
(once the history and the board are full), the peak, and at the end, in MB.
Usage: memory.py CINDRAVOX_DECODE
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

program = sys.argv[1]
total = int(os.environ.get("MESSAGES", "360000"))


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processes_of(pid):
    pids = [pid]
    for each in pids:
        try:
            for task in os.listdir(f"/proc/{each}/task"):
                with open(f"/proc/{each}/task/{task}/children") as f:
                    pids += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return pids


def resident_mb(pid):
    total_kb = 0
    for each in processes_of(pid):
        try:
            with open(f"/proc/{each}/status") as f:
                total_kb += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            pass
    return total_kb / 1024


def datagram(sysex):
    return b"GMA\0MSC\0" + len(sysex).to_bytes(4, "little") + sysex


def go(device, format_code, number, cue_list, path=b""):
    return datagram(bytes([0xF0, 0x7F, device, 0x02, format_code, 0x01]) + number + b"\0" + cue_list
                    + (b"\0" + path if path else b"") + b"\xF7")


def block(n):
    messages = []
    for i in range(40):
        messages.append(go(1, 0x01, b"1", b"made-up %d" % (n * 40 + i)))
    for i in range(10):
        messages.append(datagram(bytes([0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x08 + i % 3, 0xF7])))
    huge = b"\x01" * 2000
    for i in range(5):
        messages.append(go(2, 0x10, huge, b"%d" % i + huge, huge))
    for i in range(45):
        messages.append(go(3, 0x01 + 0x0F * (i % 2), b"%d" % (n % 1000), b"%d" % (i % 25)))
    return messages


def viewer(port, stop, slow):
    # Comes back whenever it is cut off, as a page does.
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                if slow:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
                while not stop.is_set():
                    if not s.recv(4096 if slow else 65536):
                        break
                    if slow:
                        time.sleep(0.05)
        except OSError:
            time.sleep(0.1)


udp_port, web_port = free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_STREAM)
log_folder = tempfile.TemporaryDirectory()
process = subprocess.Popen([program, "--udp", str(udp_port), "--web", str(web_port), "--log", log_folder.name],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
stop = threading.Event()
threads = []
try:
    deadline = time.monotonic() + 10
    while True:
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{web_port}/state.json", timeout=1).read()
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)

    threads = [threading.Thread(target=viewer, args=(web_port, stop, slow)) for slow in (False, True)]
    for thread in threads:
        thread.start()

    started = resident_mb(process.pid)
    samples = []
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sent = 0
    warm = None
    next_sample = time.monotonic()
    began = time.monotonic()
    while sent < total:
        for message in block(sent // 100):
            sender.sendto(message, ("127.0.0.1", udp_port))
        sent += 100
        # About 20,000 a second: as fast as the program takes them, not faster than its
        # socket's buffer holds.
        time.sleep(max(0.0, began + sent / 20000 - time.monotonic()))
        if time.monotonic() >= next_sample:
            samples.append(resident_mb(process.pid))
            next_sample += 0.5
        if warm is None and sent >= total // 10:
            warm = resident_mb(process.pid)

    time.sleep(2)
    end = resident_mb(process.pid)
    samples.append(end)
    state = urllib.request.urlopen(f"http://127.0.0.1:{web_port}/state.json", timeout=10).read()
    alive = process.poll() is None
    logged = 0
    for name in os.listdir(log_folder.name):
        with open(os.path.join(log_folder.name, name), "rb") as f:
            logged += sum(1 for _ in f) - 1

    print(f"Memory under hostile input: {total:,} messages to cindravox-decode --udp --web --log in "
          f"{time.monotonic() - began:.0f} s, two viewers")
    print(f"  {'resident memory, the program and its show-log writer':<58} {'MB':>8}")
    print(f"  {'  at the start':<58} {started:>8.1f}")
    print(f"  {'  after the first tenth':<58} {warm:>8.1f}")
    print(f"  {'  peak':<58} {max(samples):>8.1f}")
    print(f"  {'  at the end':<58} {end:>8.1f}")
    print(f"  {'  growth over the last nine tenths':<58} {end - warm:>8.1f}")
    print(f"  {'/state.json at the end (kB)':<58} {len(state) / 1024:>8.1f}")
    print(f"  {'messages taken in (lines of the show log)':<58} {logged:>8}")
    print(f"  {'the program still running':<58} {'yes' if alive else 'NO':>8}")
finally:
    stop.set()
    for thread in threads:
        thread.join()
    process.terminate()
    process.wait(10)
    log_folder.cleanup()
