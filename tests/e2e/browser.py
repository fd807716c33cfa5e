"""What the browser tests share: headless Chromium driven by Selenium, one line per
check, and the program under test started with --web and --log."""
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

GREEN = "rgb(0, 255, 62)"
GROUND = "rgb(28, 28, 28)"


def check(what, ok):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        sys.exit(1)


def wait_for(condition, timeout, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def start_program(program, port, log_folder):
    process = subprocess.Popen([program, "--web", port, "--log", log_folder], stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    first_line = process.stderr.readline().strip()
    check(f"the program says where to look ({first_line})", first_line == f"web view on http://127.0.0.1:{port}/")
    return process


def send(process, line):
    process.stdin.write(line + "\n")
    process.stdin.flush()


def open_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    profile = tempfile.TemporaryDirectory()
    # The machine's closed network refuses what Chromium fetches for itself.
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile.name}"]:
        options.add_argument(argument)

    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    browser.profile = profile
    return browser


def view_as(browser, width, height):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})


def shoot(browser, shots, name):
    path = f"{shots}/{name}.png"
    browser.save_screenshot(path)
    print(f"      screenshot {path}", flush=True)


def start_lag_watch(browser):
    """Starts timing how late the page's timers run: one every 50 ms, its worst delay kept."""
    browser.execute_script("""
        window.lagMs = 0;
        let last = performance.now();
        window.lagTimer = setInterval(() => {
            const now = performance.now();
            window.lagMs = Math.max(window.lagMs, now - last - 50);
            last = now;
        }, 50);""")


def stop_lag_watch(browser):
    """Stops the watch; the worst delay of the page's timers in ms."""
    return browser.execute_script("clearInterval(window.lagTimer); return window.lagMs")
