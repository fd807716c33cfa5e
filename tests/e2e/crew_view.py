#!/usr/bin/python3
"""The crew view in a real browser: headless Chromium, driven by Selenium, against
cindravox-stdin --web. Usage: crew_view.py PROGRAM PORT SHOTS_FOLDER LOG_FOLDER

Starts the program itself (on the DISPLAY it is given), feeds it GOs on its standard
input, ends it and starts it again, and checks what the page shows at each step.
Prints one line per check; exits 1 at the first that fails.
"""
import csv
import datetime
import os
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


def start_program():
    return common.start_program(program, port, log_folder)


def view_as(width, height):
    common.view_as(browser, width, height)


def shoot(name):
    common.shoot(browser, shots, name)


def text(element_id):
    return browser.find_element(By.ID, element_id).text


def shown(element_id):
    return browser.find_element(By.ID, element_id).is_displayed()


def background():
    return browser.execute_script("return getComputedStyle(document.getElementById('picture')).backgroundColor")


def history():
    return browser.execute_script(
        "return [...document.querySelectorAll('#rows tr')].map(r => [...r.cells].map(c => c.textContent))")


go1 = "F0 7F 01 02 01 01 31 2E 35 00 32 00 33 F7"     # Go, cue 1.5, list 2, path 3
go2 = "F0 7F 01 02 01 01 37 00 34 F7"                 # Go, cue 7, list 4
go3 = "F0 7F 01 02 01 01 38 F7"                       # Go, cue 8

try:
    process = start_program()
    view_as(1280, 800)
    browser.get(url)

    check("the waiting picture", wait_for(lambda: shown("waiting") and text("waiting") == "Waiting for midi messages", 5))
    check("on the dark ground", background() == GROUND)
    check("live: no 'Connection lost'", not shown("connectionLost"))
    shoot("crew-view-waiting")

    sent = time.monotonic()
    send(process, go1)
    check("a GO turns the page green at once", wait_for(lambda: background() == GREEN, 0.5, 0.005))
    print(f"      green after {1000 * (time.monotonic() - sent):.0f} ms", flush=True)
    check("then the cue, list and path", wait_for(lambda: (text("cue"), text("list"), text("path")) == ("1.5", "List:2", "Path:3"), 2))
    check("the top strip: Id, command, format",
          (text("deviceId"), text("command"), text("format")) == ("Id: 1", "Go", "Lighting"))
    check("the flash fades into the dark ground", wait_for(lambda: background() == GROUND, 2))

    rows = history()
    check(f"one history row with the time and the source ({rows})",
          len(rows) == 1 and re.fullmatch(r"\d\d:\d\d:\d\d\.\d\d\d", rows[0][0]) is not None
          and rows[0][1:] == ["stdin", "1", "Lighting", "Go", "1.5", "2", "3", ""])

    send(process, go2)
    check("a second GO: its cue", wait_for(lambda: text("cue") == "7", 2))
    check("the history newest first", wait_for(lambda: [r[5] for r in history()] == ["7", "1.5"], 2))
    wait_for(lambda: background() == GROUND, 2)
    shoot("crew-view-laptop")

    view_as(360, 740)
    time.sleep(0.3)
    shoot("crew-view-phone")
    width = browser.execute_script("return document.documentElement.scrollWidth")
    check(f"nothing wider than a phone held upright ({width} px)", width <= 360)

    # The program ends: the page says so, and greys its picture.
    ended = time.monotonic()
    process.terminate()
    process.wait(10)
    check("'Connection lost' within 25 s", wait_for(lambda: shown("connectionLost"), 25, 0.1))
    print(f"      shown after {time.monotonic() - ended:.1f} s", flush=True)
    check("the picture is greyed", "stale" in browser.find_element(By.TAG_NAME, "body").get_attribute("class"))
    shoot("crew-view-connection-lost")

    # Started again on the same port: the page comes back by itself.
    process = start_program()
    check("the page recovers by itself", wait_for(lambda: not shown("connectionLost"), 15, 0.1))
    send(process, go3)
    check("and shows what the new run receives", wait_for(lambda: text("cue") == "8", 3))
    check("the history: each message once, newest first",
          wait_for(lambda: [r[5] for r in history()] == ["8", "7", "1.5"], 2))

    # A page opened now shows what is kept at once, the earlier run's from the show log.
    browser.get(url)
    check("a new page shows the kept history at once, across the restart",
          wait_for(lambda: [r[5] for r in history()] == ["8", "7", "1.5"], 3))
    check("and the last message, without a flash", text("cue") == "8" and background() == GROUND)

    # The page's link downloads today's show log, every message of both runs in it.
    link = browser.find_element(By.LINK_TEXT, "Download today's log")
    today = datetime.date.today().isoformat() + ".csv"
    check(f"the download link names today's file ({link.get_attribute('href')})",
          link.get_attribute("href") == f"{url}log/{today}" and link.get_attribute("download") is not None)
    with urllib.request.urlopen(link.get_attribute("href")) as answer:
        downloaded = answer.read()
        disposition = answer.headers["Content-Disposition"]
    with open(os.path.join(log_folder, today), "rb") as file:
        check("it gives today's file as an attachment",
              downloaded == file.read() and disposition == f'attachment; filename="{today}"')
    check("with the three GOs after the header",
          [row[5] for row in list(csv.reader(downloaded.decode("utf-8").splitlines()))[1:]] == ["1.5", "7", "8"])
    browser.find_element(By.LINK_TEXT, "Every day's log").click()
    check("the list of days links today's file", wait_for(lambda: browser.find_elements(By.LINK_TEXT, today), 3))
    shoot("crew-view-log-list")

    process.terminate()
    process.wait(10)
finally:
    browser.quit()
