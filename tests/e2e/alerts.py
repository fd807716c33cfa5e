#!/usr/bin/python3
"""The monitor's alerts: cindravox-stdin --web --log --reference, in a real browser.

A reference performance is put in the show log folder (yesterday at 19:32): lighting cues
1 to 4, sound 1 and 2, none within 2 s of another department's, so that no link is
learnt. Tonight lighting goes from 1 to 3 (skipped 2) and sound from 1 to 9 (not in the
reference): each alert within 1 s in /alerts.json, in the page's list, and its tile
marked amber, never green; a department silenced in the page leaves the list and its
tile, and stays silenced across a reload. Active Sensing from the input, then none: the
input gone within 1 s of the moment it stopped, and back when it comes again, with no
row of the history, the board or the log for any of it. Screenshots at laptop and
phone sizes.

Usage: alerts.py PROGRAM PORT SHOTS LOG_FOLDER
"""
import datetime
import json
import os
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from selenium.webdriver.common.by import By  # noqa: E402
from browser import GREEN, GROUND, check, wait_for, send, open_browser, view_as, shoot  # noqa: E402

program, port, shots, log_folder = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
url = f"http://127.0.0.1:{port}/"
LX, SQ = 0x01, 0x10


def go(fmt, cue):
    return f"F0 7F 01 02 {fmt:02X} 01 " + " ".join(f"{ord(c):02X}" for c in cue) + " 00 31 F7"


def csv_line(when, fmt_name, fmt, cue, row_id):
    message = bytes([0xF0, 0x7F, 0x01, 0x02, fmt, 0x01]) + cue.encode() + b"\0" + b"1" + bytes([0xF7])
    hex_bytes = " ".join("%02X" % b for b in message)
    stamp = when.isoformat(timespec="milliseconds")
    return f'{stamp},"stdin",1,"{fmt_name}","Go","{cue}","1","",{hex_bytes},{row_id}\r\n'


def alerts():
    with urllib.request.urlopen(url + "alerts.json", timeout=5) as answer:
        return json.load(answer)


def alert_kinds():
    return [(a["kind"], a["cue"]) for a in alerts()["alerts"]]


def listed():
    return browser.execute_script(
        "return [...document.querySelectorAll('#alertList li')].map(li => li.className + ' | ' + li.textContent)")


def alerted_tiles():
    return browser.execute_script(
        "return [...document.querySelectorAll('#tiles .tile.alerted')].map(t => t.children[0].textContent)")


def all_ground():
    return browser.execute_script(
        "return [...document.querySelectorAll('#tiles .tile')].every(t => getComputedStyle(t).backgroundColor === arguments[0])",
        GROUND)


# Records, frame by frame, whether a tile or the picture turned green.
WATCH = """
window.greenSeen = false;
const watch = () => {
    for (const element of [...document.querySelectorAll('#tiles .tile'), document.getElementById('picture')])
        if (getComputedStyle(element).backgroundColor === arguments[0])
            window.greenSeen = true;
    window.watching = requestAnimationFrame(watch);
};
cancelAnimationFrame(window.watching);
watch();
"""


os.makedirs(log_folder, exist_ok=True)
day = (datetime.datetime.now() - datetime.timedelta(days=1)).replace(hour=19, minute=32, second=0, microsecond=0).astimezone()
rows = [(0, "Lighting", LX, "1"), (3, "Sound", SQ, "1"), (6, "Lighting", LX, "2"), (9, "Sound", SQ, "2"),
        (12, "Lighting", LX, "3"), (18, "Lighting", LX, "4")]
with open(os.path.join(log_folder, day.strftime("%Y-%m-%d") + ".csv"), "w", newline="") as f:
    f.write("Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n")
    for n, (seconds, name, fmt, cue) in enumerate(rows):
        f.write(csv_line(day + datetime.timedelta(seconds=seconds), name, fmt, cue, 100 + n))

err_path = os.path.join(os.path.dirname(log_folder.rstrip("/")), "alerts-monitor.err")
err = open(err_path, "w")
process = subprocess.Popen([program, "--web", port, "--web-bind", "127.0.0.1", "--log", log_folder,
                            "--reference", day.strftime("%Y-%m-%dT19:33")],
                           stdin=subprocess.PIPE, stderr=err, text=True)


def said(text):
    with open(err_path, encoding="utf-8") as f:
        return text in f.read()


browser = open_browser()
try:
    check("the monitor serves its page", wait_for(lambda: said("web view on"), 20))
    check("it says which performance it compares with", wait_for(lambda: said("alerts: compared with"), 20))
    reference = alerts()["reference"]
    check(f"/alerts.json names it ({reference})",
          reference == "compared with " + day.strftime("%a ") + str(day.day) + day.strftime(" %b 19:32"))

    view_as(browser, 1366, 768)
    browser.get(url)
    check("the page names the reference", wait_for(lambda: browser.find_element(By.ID, "reference").text == reference, 10))

    send(process, go(LX, "1"))
    send(process, go(SQ, "1"))
    check("two tiles", wait_for(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#tiles .tile")) == 2, 10))
    check("no alert for cues in order", alert_kinds() == [] and listed() == [])

    send(process, go(LX, "3"))
    check("lighting skipped 2 within 1 s", wait_for(lambda: ("skipped", "2") in alert_kinds(), 1.0))
    check(f"said in the page's list ({listed()})", wait_for(lambda: any("alert-skipped" in li and "skipped 2" in li for li in listed()), 5))
    check(f"the lighting tile amber ({alerted_tiles()})", wait_for(lambda: len(alerted_tiles()) == 1, 5))
    lighting_tile = alerted_tiles()[0]

    send(process, go(SQ, "9"))
    check("sound 9 is not in the reference within 1 s", wait_for(lambda: ("not-in-reference", "9") in alert_kinds(), 1.0))
    check("both tiles amber", wait_for(lambda: len(alerted_tiles()) == 2, 5))
    check("the arrivals' flashes end, the amber stays", wait_for(all_ground, 10) and len(alerted_tiles()) == 2)

    shoot(browser, shots, "alerts-laptop")
    view_as(browser, 390, 844)
    shoot(browser, shots, "alerts-phone")
    view_as(browser, 1366, 768)

    # Silencing lighting: its alerts leave the list and its tile, sound's stay.
    button = browser.find_element(By.CSS_SELECTOR, "#alertList li.alert-skipped button")
    button.click()
    check(f"lighting's alerts silenced ({listed()})",
          wait_for(lambda: not any("alert-skipped" in li for li in listed()) and any("alert-not-in-reference" in li for li in listed()), 5))
    check(f"only the sound tile amber ({alerted_tiles()})", wait_for(lambda: len(alerted_tiles()) == 1 and alerted_tiles()[0] != lighting_tile, 5))
    check("the page says what is silenced", browser.find_element(By.ID, "silenced").is_displayed())
    shoot(browser, shots, "alerts-silenced-laptop")

    browser.refresh()
    check("silenced across a reload", wait_for(lambda: any("alert-not-in-reference" in li for li in listed())
                                               and not any("alert-skipped" in li for li in listed()), 10))
    browser.find_element(By.CSS_SELECTOR, "#silenced button").click()
    check("heard again", wait_for(lambda: any("alert-skipped" in li for li in listed()), 5))

    # Active Sensing: a byte every 100 ms for a second, then silence.
    rows_before = len(browser.find_elements(By.CSS_SELECTOR, "#rows tr"))
    for n in range(10):
        if n > 0:
            time.sleep(0.1)
        send(process, "FE")
    stopped = time.monotonic()
    check("the flashes have ended", wait_for(all_ground, 10))
    browser.execute_script(WATCH, GREEN)
    check("the input gone within 1 s of its Active Sensing stopping",
          wait_for(lambda: any(a["kind"] == "input-gone" and "Active Sensing stopped" in a["text"] for a in alerts()["alerts"]), 1.4))
    gone_after = time.monotonic() - stopped
    print(f"      said {gone_after:.2f} s after the last byte", flush=True)
    check("both tiles of the input gone amber", wait_for(lambda: len(alerted_tiles()) == 2, 5))
    check("the input's alert in the list", wait_for(lambda: any("alert-input-gone" in li for li in listed()), 5))
    send(process, "FE")
    check("and back when it comes again", wait_for(lambda: any(a["kind"] == "input-back" for a in alerts()["alerts"]), 1.0))
    check("the page shows it back", wait_for(lambda: any("alert-input-back" in li for li in listed()), 5))
    check("alerts alone flashed nothing green", browser.execute_script("return window.greenSeen") is False)
    check("Active Sensing is no row of the history", len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")) == rows_before)
finally:
    browser.quit()
    process.stdin.close()
    process.terminate()
    process.wait(10)
    with open(err_path, encoding="utf-8") as f:
        print("      the monitor said:\n" + "".join("        " + line for line in f.readlines()[-20:]), flush=True)

today = datetime.datetime.now().strftime("%Y-%m-%d") + ".csv"
with open(os.path.join(log_folder, today), encoding="utf-8") as f:
    logged = [line for line in f.read().splitlines()[1:] if line]
check(f"the log has the four GOs and nothing of Active Sensing ({len(logged)} rows)",
      len(logged) == 4 and not any(line.split(",")[-1] == "FE" or ",FE," in line for line in logged))
