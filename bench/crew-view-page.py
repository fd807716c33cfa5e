#!/usr/bin/python3
"""The crew view's page under load, run by ./bench.sh --crew-view: headless Chromium on
the page of cindravox-stdin --web, while the monitor is sent 1,000 MSC messages a second
spread over 50 departments for 10 s.

Prints the page's main-thread busy time (the browser's own count of its tasks, as a
share of the seconds), the CPU of all of Chromium's processes (as a share of one core),
and how late the page's timers ran at worst.

Usage: crew-view-page.py STDIN_MONITOR
"""
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from browser import open_browser, start_lag_watch, stop_lag_watch, view_as  # noqa: E402

stdin_monitor = sys.argv[1]
port = 20000 + random.randrange(20000)
seconds = 10


def go(number, department):
    device, fmt, cue_list = 1 + department // 10, (0x01, 0x10)[department % 2], 11 + department % 5
    data = " ".join(f"{ord(c):02X}" for c in str(number)) + " 00 " + " ".join(f"{ord(c):02X}" for c in str(cue_list))
    return f"F0 7F {device:02X} 02 {fmt:02X} 01 {data} F7\n"


def tree_cpu_ticks(root):
    """User and system clock ticks of a process and all its descendants."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append((int(pid), int(fields[11]) + int(fields[12])))
        except (OSError, IndexError):
            pass
    total, pending = 0, [root]
    while pending:
        for pid, ticks in children.get(pending.pop(), []):
            total += ticks
            pending.append(pid)
    return total


monitor = subprocess.Popen([stdin_monitor, "--web", str(port), "--web-bind", "127.0.0.1", "--no-log"],
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
monitor.stderr.readline()

browser = open_browser()

try:
    view_as(browser, 1280, 800)
    browser.get(f"http://127.0.0.1:{port}/")
    browser.execute_cdp_cmd("Performance.enable", {})

    # Every department once, then a moment for the page to settle.
    monitor.stdin.write("".join(go(i, i) for i in range(50)))
    monitor.stdin.flush()
    time.sleep(2)

    def task_seconds():
        metrics = browser.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return next(m["value"] for m in metrics if m["name"] == "TaskDuration")

    start_lag_watch(browser)

    tasks_before, ticks_before = task_seconds(), tree_cpu_ticks(browser.service.process.pid)
    started = time.monotonic()
    for tick in range(seconds * 100):
        monitor.stdin.write("".join(go(tick * 10 + i, (tick * 10 + i) % 50) for i in range(10)))
        monitor.stdin.flush()
        time.sleep(max(0.0, started + (tick + 1) * 0.01 - time.monotonic()))
    elapsed = time.monotonic() - started
    tasks = task_seconds() - tasks_before
    ticks = tree_cpu_ticks(browser.service.process.pid) - ticks_before
    lag = stop_lag_watch(browser)
    tiles = browser.execute_script("return document.querySelectorAll('#tiles .tile').length")

    print(f"{'The page at 1,000 MSC messages/s to 50 departments':<52} {'':>10}")
    print(f"{'  tiles shown':<52} {tiles:>10}")
    print(f"{'  main thread busy (share of the time)':<52} {100 * tasks / elapsed:>9.1f} %")
    print(f"{'  Chromium, all processes (share of one core)':<52} {100 * ticks / os.sysconf('SC_CLK_TCK') / elapsed:>9.1f} %")
    print(f"{'  timers late by at most (ms)':<52} {lag:>10.0f}")
finally:
    browser.quit()
    monitor.terminate()
    monitor.wait(10)
