#!/usr/bin/python3
"""The show report against a year of show logs, run by ./bench.sh --show-report:

A year of days (365 files, each a 3-hour show of two 90-minute acts and an interval at
2 MSC messages a second, about 21,600 messages and 2.5 MB a day) in the log folder of
cindravox-decode --udp --web --log. Then:

1. /report.json (the latest performance) and /report.txt: the time to the whole answer,
   median and worst of 20 each (aim: under 300 ms), and the tool's resident memory before,
   and its peak after them (aim: bounded, a few MB above what it was).
2. The crew view's page (/) for another viewer: the time to its whole answer, median
   and 99th percentile of 200, alone and while reports are asked for one after another
   (aim: unchanged within noise).

Usage: show-report.py DECODE
"""
import datetime
import http.client
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

decode = sys.argv[1]
port = 20000 + random.randrange(20000)
header = "Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n"


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def show_times():
    """The seconds after 19:00 of one evening's messages: two acts of 90 minutes at 2 a second."""
    act = [i / 2 for i in range(90 * 60 * 2)]
    return act + [110 * 60 + t for t in act]


def make_year(folder):
    times = show_times()
    next_id = 1
    today = datetime.date.today()
    for back in range(365, 0, -1):
        day = today - datetime.timedelta(days=back)
        evening = datetime.datetime(day.year, day.month, day.day, 19).astimezone()
        offset = evening.isoformat()[-6:]
        lines = [header]
        for n, t in enumerate(times):
            seconds = int(t)
            cue = str(n % 500 + 1)
            data = " ".join("%02X" % ord(c) for c in cue)
            lines.append(f"{day.isoformat()}T{19 + seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}."
                         f"{int(t * 1000) % 1000:03d}{offset},\"Desk\",1,\"Lighting\",\"Go\",\"{cue}\",\"1\",\"\","
                         f"F0 7F 01 02 01 01 {data} 00 31 F7,{next_id + n}\r\n")
        next_id += len(times)
        with open(os.path.join(folder, day.isoformat() + ".csv"), "w", newline="") as file:
            file.write("".join(lines))


def get(path):
    connection = http.client.HTTPConnection("127.0.0.1", port + 1, timeout=60)
    started = time.monotonic()
    connection.request("GET", path)
    response = connection.getresponse()
    body = response.read()
    took = (time.monotonic() - started) * 1000
    connection.close()
    return response.status, body, took


folder = tempfile.mkdtemp()
try:
    generated = time.monotonic()
    make_year(folder)
    size_mb = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)) / 1e6
    print(f"Show report, a year of show logs ({len(os.listdir(folder))} days, {size_mb:.0f} MB,"
          f" made in {time.monotonic() - generated:.0f} s)")

    process = subprocess.Popen([decode, "--udp", str(port), "--web", str(port + 1), "--log", folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    for line in process.stderr:
        if line.startswith(b"web view on"):
            threading.Thread(target=process.stderr.read, daemon=True).start()
            break
    else:
        raise SystemExit("the tool did not start")

    try:
        status, body, _ = get("/report.json")
        if status != 200 or b'"acts"' not in body:
            raise SystemExit(f"/report.json answered {status}: {body[:200]!r}")
        before_kb = status_kb(process.pid, "VmRSS")
        for path in ["/report.json", "/report.txt"]:
            times = [get(path)[2] for _ in range(20)]
            print(f"  {path}, the latest performance: median {percentile(times, 50):.0f} ms, worst {max(times):.0f} ms"
                  " (aim: under 300 ms)")
        peak_kb = status_kb(process.pid, "VmHWM")
        after_kb = status_kb(process.pid, "VmRSS")
        print(f"  resident memory: {before_kb / 1024:.1f} MB before, {after_kb / 1024:.1f} MB after 40 reports,"
              f" peak {peak_kb / 1024:.1f} MB")

        def page_times():
            # Spread over two seconds, so that many reports are made meanwhile.
            times = []
            for _ in range(200):
                times.append(get("/")[2])
                time.sleep(0.01)
            return times

        alone = page_times()
        stop, made = threading.Event(), []

        def ask():
            while not stop.is_set():
                made.append(get("/report.json")[0])

        askers = [threading.Thread(target=ask) for _ in range(2)]
        for thread in askers:
            thread.start()
        while not made:
            time.sleep(0.01)
        during = page_times()
        stop.set()
        for thread in askers:
            thread.join()

        print("  the page (/) for another viewer (ms):")
        print(f"    alone: median {percentile(alone, 50):.2f}, 99th percentile {percentile(alone, 99):.2f}")
        print(f"    while reports are made one after another ({len(made)} made): median {percentile(during, 50):.2f},"
              f" 99th percentile {percentile(during, 99):.2f}")
    finally:
        process.terminate()
        process.wait()
finally:
    shutil.rmtree(folder)
