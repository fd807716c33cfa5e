#!/usr/bin/python3
"""The departments' board in a real browser: headless Chromium against cindravox-stdin
--web --log. Usage: departments.py PROGRAM PORT SHOTS_FOLDER LOG_FOLDER

Sends cues to three departments and checks the tiles, the flash of one tile alone, a
choice of departments by the address, the board after a restart, /state.json, the
page under 1,000 messages a second to 50 departments, the page forgetting the
departments that the server forgot, and an all-call carried once. One line per check; exits 1 at
the first that fails.
"""
import json
import re
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By

from browser import GREEN, GROUND, check, wait_for, send, open_browser
import browser as common

program, port, shots, log_folder = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
url = f"http://127.0.0.1:{port}/"
browser = open_browser()
DOT = "\u00b7"


def go(device, format_code, cue, cue_list=None):
    data = " ".join(f"{ord(c):02X}" for c in cue)
    if cue_list is not None:
        data += " 00 " + " ".join(f"{ord(c):02X}" for c in cue_list)
    return f"F0 7F {device:02X} 02 {format_code:02X} 01 {data} F7"


def tiles():
    return browser.execute_script(
        "return [...document.querySelectorAll('#tiles .tile')].map(t => [...t.children].map(c => c.textContent))")


def tile_summary():
    return [(t[0], t[1], t[2]) for t in tiles()]


def picture_cue():
    return browser.find_element(By.ID, "cue").text


def history_cues():
    return browser.execute_script("return [...document.querySelectorAll('#rows tr')].map(r => r.cells[5].textContent)")


# Records, frame by frame, which tiles and whether the picture turned green.
WATCH = """
window.greenSeen = {};
window.pictureGreen = false;
const watch = () => {
    for (const tile of document.querySelectorAll('#tiles .tile'))
        if (getComputedStyle(tile).backgroundColor === arguments[0])
            window.greenSeen[tile.dataset.department] = true;
    if (getComputedStyle(document.getElementById('picture')).backgroundColor === arguments[0])
        window.pictureGreen = true;
    window.watching = requestAnimationFrame(watch);
};
cancelAnimationFrame(window.watching);
watch();
"""


def watch_flashes():
    browser.execute_script(WATCH, GREEN)


def flashed():
    return browser.execute_script("return [Object.keys(window.greenSeen).sort(), window.pictureGreen]")


def all_ground():
    return browser.execute_script(
        "return [...document.querySelectorAll('#tiles .tile')].every(t => getComputedStyle(t).backgroundColor === arguments[0])",
        GROUND)


def state():
    with urllib.request.urlopen(url + "state.json") as answer:
        return answer.headers["Content-Type"], json.loads(answer.read())


LIGHTING = f"Lighting {DOT} id 1 {DOT} list 2"
SOUND = f"Sound {DOT} id 1"
MACHINERY = f"Machinery {DOT} id 2 {DOT} list 1"

process = common.start_program(program, port, log_folder)
try:
    common.view_as(browser, 1280, 800)
    browser.get(url)
    check("no tiles before any message", wait_for(lambda: tiles() == [], 5))

    send(process, go(1, 0x01, "38", "2"))
    send(process, go(1, 0x10, "12"))
    send(process, go(2, 0x20, "5", "1"))
    check("three tiles, in the order of format, id and list, each with its cue",
          wait_for(lambda: tile_summary() == [(LIGHTING, "38", "Go"), (SOUND, "12", "Go"), (MACHINERY, "5", "Go")], 5))
    check("each says how long ago (" + ", ".join(t[4] for t in tiles()) + ")",
          all(re.fullmatch(r"\d+ s ago", t[4]) for t in tiles()))
    check("the flashes end", wait_for(all_ground, 3))

    watch_flashes()
    send(process, go(1, 0x01, "39", "2"))
    check("a GO to lighting: its tile shows the new cue and the one before",
          wait_for(lambda: tiles()[0][1:4] == ["39", "Go", "before: 38"], 3))
    time.sleep(1.5)
    check(f"that tile flashed alone, with the picture ({flashed()})", flashed() == [["lighting.1.2"], True])
    check("the others kept their cues", tile_summary()[1:] == [(SOUND, "12", "Go"), (MACHINERY, "5", "Go")])
    time.sleep(1)
    check(f"the time since grows ({tiles()[1][4]})", re.fullmatch(r"([2-9]|\d\d+) s ago", tiles()[1][4]) is not None)
    common.shoot(browser, shots, "departments-laptop")
    boxes = browser.execute_script("return [...document.querySelectorAll('#tiles .tile')].map(t => t.getBoundingClientRect().top)")
    check(f"on a laptop the tiles sit side by side ({boxes})", len(set(boxes)) == 1)

    common.view_as(browser, 360, 740)
    time.sleep(0.3)
    boxes = browser.execute_script(
        "return [...document.querySelectorAll('#tiles .tile')].map(t => [t.getBoundingClientRect().left, t.getBoundingClientRect().top])")
    width = browser.execute_script("return document.documentElement.scrollWidth")
    check(f"on a phone they stack ({boxes}), nothing wider than the phone ({width} px)",
          len({left for left, top in boxes}) == 1 and len({top for left, top in boxes}) == 3 and width <= 360)
    browser.execute_script("document.getElementById('tiles').scrollIntoView()")
    common.shoot(browser, shots, "departments-phone")
    common.view_as(browser, 1280, 800)

    # A link for the sound team: only sound is shown, and only sound flashes.
    browser.get(url + "?dept=sound.1")
    check("the address's choice: one tile, sound's", wait_for(lambda: tile_summary() == [(SOUND, "12", "Go")], 5))
    check("the picture shows sound's last message, and the history only sound's",
          wait_for(lambda: picture_cue() == "12" and history_cues() == ["12"], 3))
    check("the choice says so", browser.find_element(By.ID, "choiceSummary").text == f"Departments: {SOUND}")
    watch_flashes()
    send(process, go(1, 0x01, "40", "2"))
    time.sleep(1.5)
    check(f"a GO to lighting: nothing flashes, nothing changes ({flashed()})",
          flashed() == [[], False] and picture_cue() == "12" and history_cues() == ["12"] and len(tiles()) == 1)
    send(process, go(1, 0x10, "13"))
    check("a GO to sound: its cue", wait_for(lambda: tile_summary() == [(SOUND, "13", "Go")] and picture_cue() == "13", 3))
    time.sleep(1.5)
    check(f"and its tile and the picture flashed ({flashed()})", flashed() == [["sound.1"], True])
    common.shoot(browser, shots, "departments-sound-only")

    browser.get(url)
    check("the choice is kept by the browser", wait_for(lambda: tile_summary() == [(SOUND, "13", "Go")], 5))
    browser.find_element(By.ID, "choiceSummary").click()
    boxes = browser.execute_script("return [...document.querySelectorAll('#choiceList input')].map(b => [b.value, b.checked])")
    check(f"the choice lists every department, sound's box ticked ({boxes})",
          boxes == [["lighting.1.2", False], ["sound.1", True], ["machinery.2.1", False]])
    common.shoot(browser, shots, "departments-choice")
    browser.find_element(By.ID, "choiceAll").click()
    check("all departments chosen again: three tiles", wait_for(lambda: len(tiles()) == 3, 3))
    check("and the address has no choice", browser.current_url == url)
    check("lighting is in 40", tile_summary()[0] == (LIGHTING, "40", "Go"))

    content_type, board = state()
    departments = board["departments"]
    check(f"/state.json is JSON ({content_type})", content_type == "application/json")
    check("with the three departments' keys, commands and cues",
          [(d["department"], d["commandName"], d["cueNumber"], d["previousCueNumber"]) for d in departments]
          == [("lighting.1.2", "Go", "40", "39"), ("sound.1", "Go", "13", "12"), ("machinery.2.1", "Go", "5", "")])
    iso = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"
    check("times in ISO 8601 with their offset", all(re.fullmatch(iso, d["time"]) for d in departments + [{"time": board["now"]}]))
    with urllib.request.urlopen(url + "messages") as answer:
        messages = json.loads(answer.read())
    by_id = {m["id"]: m for m in messages}
    check("each state names its message by the crew view's id",
          all(by_id[d["id"]]["cueNumber"] == d["cueNumber"] and by_id[d["id"]]["time"] == d["time"] for d in departments))

    # Started again: the board is back from the show log.
    process.terminate()
    process.wait(10)
    process = common.start_program(program, port, log_folder)
    browser.get(url)
    check("after a restart the board is back from the log",
          wait_for(lambda: tile_summary() == [(LIGHTING, "40", "Go"), (SOUND, "13", "Go"), (MACHINERY, "5", "Go")], 10))
    check("with the cue before", tiles()[0][3] == "before: 39")

    # 50 departments at 1,000 messages a second, for 5 s: the page keeps up.
    common.start_lag_watch(browser)
    started = time.monotonic()
    for step in range(50):
        lines = [go(1 + (i % 50) // 10, 0x01 + 0x0f * ((i % 50) % 2), str(step * 100 + i), str(i % 5 + 11)) for i in range(100)]
        process.stdin.write("\n".join(lines) + "\n")
        process.stdin.flush()
        time.sleep(max(0, started + (step + 1) * 0.1 - time.monotonic()))
    flood_ended = time.monotonic()
    check("53 tiles after the flood", wait_for(lambda: len(tiles()) == 53, 10))
    last_cues = lambda: browser.execute_script(
        "return Object.fromEntries([...document.querySelectorAll('#tiles .tile')].map(t => [t.dataset.department, t.children[1].textContent]))")
    check("each shows its department's last cue, within 3 s of the flood's end",
          wait_for(lambda: last_cues().get("lighting.1.11") == "4950" and last_cues().get("sound.5.15") == "4999", 3))
    print(f"      caught up {time.monotonic() - flood_ended:.1f} s after the flood", flush=True)
    lag = common.stop_lag_watch(browser)
    print(f"      the page's timers were late by at most {lag:.0f} ms", flush=True)
    # A page that cannot keep up falls further behind for as long as the flood lasts (the
    # page before the board: 16 s behind after 10 s); one that keeps up is late by a frame
    # or a few, and by a second or two on a machine loaded by builds beside the test.
    check("the page stayed responsive (timers late by under 3 s)", lag < 3000)
    common.shoot(browser, shots, "departments-fifty")

    # A sender that makes up lists: the server keeps 512 departments and says which it
    # forgot, and the page forgets them too, tiles and boxes in the choice alike.
    common.start_lag_watch(browser)
    for start in range(1, 521, 40):
        process.stdin.write("\n".join(go(9, 0x01, "1", f"m{n}") for n in range(start, start + 40)) + "\n")
        process.stdin.flush()
        time.sleep(0.1)
    keys = lambda: browser.execute_script("return [...document.querySelectorAll('#tiles .tile')].map(t => t.dataset.department)")
    kept = [f"lighting.9.m{n}" for n in range(9, 521)]
    check("of 573 departments, the 512 changed last have tiles", wait_for(lambda: keys() == kept, 10))
    boxes = lambda: browser.execute_script("return [...document.querySelectorAll('#choiceList input')].map(b => b.value)")
    check("and only they are in the choice of departments", wait_for(lambda: boxes() == kept, 3))
    content_type, board = state()
    check("as on the server's board", [d["department"] for d in board["departments"]] == kept)

    # An all-call to every device and format comes once and changes every tile.
    send(process, "F0 7F 7F 02 7F 08 F7")
    commands = lambda: browser.execute_script("return [...document.querySelectorAll('#tiles .tile-command')].map(c => c.textContent)")
    check("an ALL_OFF to all: every tile says so", wait_for(lambda: commands() == ["All Off"] * 512, 5))
    with urllib.request.urlopen(url + "messages") as answer:
        last = json.loads(answer.read())[-1]
    check(f"carried once: no states in its event ({len(json.dumps(last))} bytes)",
          last["departments"] == [] and last["allCall"] == {"deviceId": None, "commandFormat": None} and len(json.dumps(last)) < 1000)
    send(process, go(9, 0x01, "2", "m520"))
    check("a GO after it shows at once", wait_for(lambda: tile_summary()[-1][1:] == ("2", "Go") and picture_cue() == "2", 3))
    lag = common.stop_lag_watch(browser)
    print(f"      the page's timers were late by at most {lag:.0f} ms", flush=True)
    check("the page stayed responsive (timers late by under 3 s)", lag < 3000)
    common.shoot(browser, shots, "departments-forgotten")

    process.terminate()
    process.wait(10)
finally:
    browser.quit()
    if process.poll() is None:
        process.kill()
