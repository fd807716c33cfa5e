#!/usr/bin/python3
"""Takes crew-view-phone.png, the README's picture of the crew view on a phone: the demo
show played into cindravox-decode --rtp-midi --web by a network MIDI participant on the
loopback, with MIDI Time Code running beside it (tests/e2e/midi_participant.py), in
headless Chromium (tests/e2e/browser.py) at a phone's 390 x 844. Needs a Release build
and the test packages (chromium, chromium-driver, python3-selenium); run it from the
source tree after changing the page: resources/make_crew_view_picture.py [DECODE_TOOL]."""
import os
import random
import subprocess
import sys
import time

from selenium.webdriver.common.by import By

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from browser import GROUND, check, wait_for, open_browser, view_as  # noqa: E402
from midi_participant import FPS, Generator, Participant  # noqa: E402

decode = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "release", "tools", "cindravox-decode")
webPort = 20000 + random.randrange(12000)
sessionPort = webPort + 2


demo = [line.strip() for line in open(os.path.join(here, "demo-show.txt"))
        if line.strip() and not line.startswith("#")]
process = subprocess.Popen([decode, "--rtp-midi", str(sessionPort), "--no-announce", "--web", str(webPort), "--web-bind", "127.0.0.1"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
browser = open_browser()
generator = None

try:
    view_as(browser, 390, 844)
    check("the page", wait_for(lambda: subprocess.run(["curl", "-sf", "-o", "/dev/null", f"http://127.0.0.1:{webPort}/"]).returncode == 0, 10))
    browser.get(f"http://127.0.0.1:{webPort}/")
    desk = Participant(sessionPort, "Desk A")
    generator = Generator(desk, ((1 * 60 + 12) * 60 + 4) * FPS)

    for line in demo:
        desk.send(bytes.fromhex(line))
        time.sleep(0.05)

    # A GO to end on, after the demo's GO OFF: the lighting desk's next cue.
    desk.send(bytes.fromhex("F0 7F 01 02 01 01 31 30 36 00 31 32 00 34 F7"))
    check("the cue", wait_for(lambda: browser.find_element(By.ID, "cue").text == "106", 5))
    check("the timecode strip", wait_for(lambda: browser.find_element(By.ID, "timecode").is_displayed(), 5))
    check("the departments' tiles", wait_for(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#tiles > *")) >= 6, 5))
    check("no alerts shown", browser.find_element(By.ID, "alertList").text == "")
    check("the flashes faded into the dark ground", wait_for(lambda: browser.execute_script(
        "return getComputedStyle(document.getElementById('picture')).backgroundColor") == GROUND
        and browser.execute_script("return document.getAnimations().every(a => a.playState !== 'running')"), 10))
    browser.save_screenshot(os.path.join(here, "crew-view-phone.png"))
finally:
    if generator is not None:
        generator.stop()
    browser.quit()
    process.terminate()
    process.wait(10)
