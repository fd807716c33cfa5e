#!/usr/bin/python3
"""The show report and a fresh start per performance in a real browser: headless Chromium
against cindravox-stdin --web --log, whose log holds yesterday evening's show.
Usage: report.py PROGRAM PORT SHOTS_FOLDER LOG_FOLDER

Checks /report/ at laptop and phone size and its print on one A4 and one Letter page
(the PDF's pages counted by pdfinfo), then the crew view: yesterday's show shown as the
last performance, dimmed and dated, with the cue that its STOP named in the history,
until tonight's first message makes it current; a live STOP's cue in the history and
in today's log while the picture keeps to a GO's. One line per check; exits 1 at the
first that fails.
"""
import base64
import csv
import datetime
import os
import subprocess
import sys

from selenium.webdriver.common.by import By

from browser import check, wait_for, send, open_browser, start_program, view_as, shoot

program, port, shots, log_folder = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
url = f"http://127.0.0.1:{port}/"
os.makedirs(log_folder, exist_ok=True)
os.makedirs(shots, exist_ok=True)

# Yesterday's show: act 1 from 19:30 for an hour with a hold of cue 12, a twenty-minute
# interval, act 2 for an hour.
evening = (datetime.datetime.now().astimezone().replace(hour=19, minute=30, second=0, microsecond=0)
           - datetime.timedelta(days=1))
yesterday = evening.strftime("%Y-%m-%d")
NAMES = {1: "Go", 2: "Stop", 3: "Resume"}


def bytes_of(command, cue, cue_list):
    return bytes([0xF0, 0x7F, 0x01, 0x02, 0x01, command]) + cue.encode() + b"\0" + cue_list.encode() + bytes([0xF7])


def hexed(message):
    return " ".join("%02X" % b for b in message)


events = [(m, 1, str(m)) for m in range(0, 61) if m not in (31, 32)] + [(80 + m, 1, str(100 + m)) for m in range(0, 61)]
events += [(30.5, 2, "12"), (32, 3, "12")]
events.sort()
with open(os.path.join(log_folder, yesterday + ".csv"), "w", newline="") as f:
    f.write("Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id\r\n")
    for n, (minute, command, cue) in enumerate(events):
        t = evening + datetime.timedelta(minutes=minute)
        stamp = t.isoformat(timespec="milliseconds")
        f.write('%s,"Desk",1,"Lighting","%s","%s","1","",%s,%d\r\n'
                % (stamp, NAMES[command], cue, hexed(bytes_of(command, cue, "1")), int(evening.timestamp() * 1e6) + n))

process = start_program(program, port, log_folder)
browser = open_browser()

try:
    # The report of yesterday's show, the latest performance.
    browser.get(url + "report/")
    check("the report page draws its acts",
          wait_for(lambda: browser.execute_script(
              "return [...document.querySelectorAll('td')].filter(c => /^Act \\d$/.test(c.textContent)).length") == 2, 10))
    text = browser.find_element(By.TAG_NAME, "main").text
    check("an interval of 20 minutes, a run time of 2 hours", "Interval" in text and "0:20:00" in text and "2:00:00" in text)
    holds = browser.execute_script(
        "const h = [...document.querySelectorAll('h2')].find(e => e.textContent === 'Holds').nextElementSibling;"
        "return [...h.querySelectorAll('tr')].filter(r => r.querySelector('td')).map(r => [...r.cells].map(c => c.textContent))")
    check(f"the hold of cue 12 in act 1, 1 min 30 s ({holds})", len(holds) == 1 and holds[0][0] == "1" and holds[0][2] == "12"
          and holds[0][4] == "0:01:30")

    for name, width, height in [("laptop", 1280, 800), ("phone", 390, 844)]:
        view_as(browser, width, height)
        browser.get(url + "report/")
        wait_for(lambda: "Acts and intervals" in browser.find_element(By.TAG_NAME, "main").text, 10)
        overflow = browser.execute_script("return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        check(f"at {name} size ({width} x {height}) nothing runs off the page sideways ({overflow} px)", overflow <= 0)
        shoot(browser, shots, f"report-{name}")

    # Printed, on A4 and on Letter: one page each, with the whole report on it.
    for paper, inches in [("A4", (8.27, 11.69)), ("Letter", (8.5, 11.0))]:
        pdf = browser.execute_cdp_cmd("Page.printToPDF", {"paperWidth": inches[0], "paperHeight": inches[1],
                                                          "printBackground": False})
        path = os.path.join(shots, f"report-{paper}.pdf")
        with open(path, "wb") as out:
            out.write(base64.b64decode(pdf["data"]))
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
        pages = [line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")]
        printed = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
        check(f"printed on {paper}: {pages} page(s), the departments on it", pages == ["1"] and "Departments" in printed
              and "Act 2" in printed)

    # The same through chromium's own --print-to-pdf, once the page has drawn.
    path = os.path.join(shots, "report-print-to-pdf.pdf")
    subprocess.run(["/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--run-all-compositor-stages-before-draw",
                    "--virtual-time-budget=5000", f"--print-to-pdf={path}", "--no-pdf-header-footer", url + "report/"],
                   capture_output=True, timeout=120)
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout if os.path.exists(path) else ""
    printed = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout if os.path.exists(path) else ""
    pages = [line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")]
    check(f"chromium --print-to-pdf: {pages} page(s), with the acts on it", pages == ["1"] and "Act 1" in printed)

    # The crew view after yesterday's show: its last state, dimmed and dated.
    view_as(browser, 1280, 800)
    browser.get(url)
    check("the page shows yesterday's show as the last performance",
          wait_for(lambda: browser.execute_script("return document.body.classList.contains('past')"), 10))
    said = browser.find_element(By.ID, "pastPicture").text
    check(f"with its date on the picture ({said})", yesterday in said and "21:50" in said)
    check("and above the board", yesterday in browser.find_element(By.ID, "pastBoard").text)
    check("the picture and the tiles dimmed", browser.execute_script(
        "return Number(getComputedStyle(document.getElementById('message')).opacity) < 0.6"
        " && [...document.querySelectorAll('.tile')].every(t => Number(getComputedStyle(t).opacity) < 0.6)"))
    check("the picture still shows the last cue, 160", browser.find_element(By.ID, "cue").text == "160")

    def rows():
        return browser.execute_script("return [...document.querySelectorAll('#rows tr')].map(r => [...r.cells].map(c => c.textContent))")

    check("the history's rows say their date", wait_for(lambda: rows() and rows()[0][0].startswith(yesterday + " 21:50"), 5))
    stops = [row for row in rows() if row[4] == "Stop"]
    check(f"the STOP's row names its cue and list ({stops})", stops and stops[0][5:8] == ["12", "1", ""])
    shoot(browser, shots, "crew-view-last-performance")

    # Tonight's first message: the page is current again.
    send(process, hexed(bytes_of(1, "1", "1")))
    check("the next performance's first message makes the page current",
          wait_for(lambda: not browser.execute_script("return document.body.classList.contains('past')"), 10))
    check("the cue shown is tonight's", wait_for(lambda: browser.find_element(By.ID, "cue").text == "1", 5))
    check("the date is gone from the picture", not browser.find_element(By.ID, "pastPicture").is_displayed())
    check("tonight's row has no date", wait_for(lambda: rows()[0][0][:2].isdigit() and len(rows()[0][0]) == 12, 5))

    # A live STOP: the picture keeps to the window's fields, the history and the log name its cue.
    send(process, hexed(bytes_of(2, "1", "1")))
    check("the STOP's row names cue 1 in list 1", wait_for(lambda: rows()[0][4] == "Stop" and rows()[0][5:7] == ["1", "1"], 10))
    check("the picture shows the STOP without a cue, as the window does",
          wait_for(lambda: browser.find_element(By.ID, "command").text == "Stop", 5)
          and browser.find_element(By.ID, "cue").text == "")
    shoot(browser, shots, "crew-view-current-after-stop")

    today = os.path.join(log_folder, datetime.datetime.now().strftime("%Y-%m-%d") + ".csv")

    def logged_stop():
        if not os.path.exists(today):
            return None
        with open(today, newline="") as f:
            return [row for row in csv.reader(f) if len(row) > 7 and row[4] == "Stop"]

    stop_lines = wait_for(logged_stop, 10)
    check(f"today's log names the STOP's cue ({stop_lines})", stop_lines and stop_lines[0][5:8] == ["1", "1", ""])
    process.terminate()
    process.wait(10)
finally:
    browser.quit()
    if process.poll() is None:
        process.kill()
