#!/usr/bin/python3
"""The crew view's big cue in a real browser, at a phone's, a laptop's and a 4K page's
width: headless Chromium against cindravox-stdin --web --log. Usage: cue_fit.py PROGRAM
PORT SHOTS_FOLDER LOG_FOLDER

For cues of 1 to 12 characters, the picture's cue and the department's tile's cue are
each measured: the text lies inside the page, inside the picture and inside its tile,
whole, with no ellipsis. A resize refits the cue already shown. A choice of departments
that hides every message says so. One line per check;
exits 1 at the first that fails.
"""
import sys

from browser import check, wait_for, send, open_browser, start_program, shoot, view_as

program, port, shots, log_folder = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
browser = open_browser()

CUES = ["1", "12", "105", "10.5", "105.1", "105.12", "105.125", "1234.567", "12345.678", "123456.789",
        "123456.7890", "88888888.888"]
PAGES = [(320, 640), (390, 844), (1280, 800), (3840, 2160)]

# Where the text itself lies (a range over it, not its box, which clips it), where its
# box and its holder are, and whether the box cuts it.
MEASURE = """
const extent = (element) => { const range = document.createRange(); range.selectNodeContents(element);
                              const r = range.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
const box = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
const cue = document.getElementById('cue');
const tileCue = document.querySelector('#tiles .tile-cue');
if (!tileCue)
    return null;
return { page: document.documentElement.clientWidth, picture: box(document.getElementById('picture')),
         cue: extent(cue), cueText: cue.textContent, cueFont: parseFloat(getComputedStyle(cue).fontSize),
         tile: box(tileCue.parentElement), tileCue: extent(tileCue), tileCueBox: box(tileCue),
         tileCueText: tileCue.textContent, tileCut: tileCue.scrollWidth > tileCue.clientWidth };
"""


def inside(inner, outer, slack=0.5):
    return inner[0] >= outer[0] - slack and inner[1] <= outer[1] + slack and inner[1] > inner[0]


def check_fit(width, cue, how):
    m = wait_for(lambda: (lambda r: r if r and r["cueText"] == cue and r["tileCueText"] == cue else None)(
        browser.execute_script(MEASURE)), 5)
    check(f"{width} px, cue '{cue}' {how}: shown in the picture and its tile", m is not None)
    check(f"{width} px, '{cue}': the picture's cue {m['cue'][0]:.0f} to {m['cue'][1]:.0f} inside the page (0 to {m['page']})",
          inside(m["cue"], [0, m["page"]]))
    check(f"{width} px, '{cue}': inside the picture ({m['picture'][0]:.0f} to {m['picture'][1]:.0f})",
          inside(m["cue"], m["picture"]))
    check(f"{width} px, '{cue}': the tile's cue {m['tileCue'][0]:.0f} to {m['tileCue'][1]:.0f} inside its tile"
          f" ({m['tile'][0]:.0f} to {m['tile'][1]:.0f}) and its box, not cut", inside(m["tileCue"], m["tile"])
          and inside(m["tileCue"], m["tileCueBox"]) and not m["tileCut"])
    return m


process = start_program(program, port, log_folder)

try:
    browser.get(f"http://127.0.0.1:{port}/")
    last = None

    for width, height in PAGES:
        view_as(browser, width, height)

        if last is not None:
            check_fit(width, last, "from before the resize")

        sizes = []
        for cue in CUES:
            send(process, "F0 7F 01 02 01 01 " + " ".join(f"{ord(c):02X}" for c in cue) + " F7")
            sizes.append(check_fit(width, cue, "just sent")["cueFont"])
            last = cue

        # A short cue is as big as the picture allows; only a long one shrinks.
        check(f"{width} px: the cue shrinks only as it grows ({sizes[0]:.0f} px for one character,"
              f" {sizes[-1]:.0f} px for twelve)", sizes == sorted(sizes, reverse=True) and sizes[0] > sizes[-1])
        shoot(browser, shots, f"cue-fit-{width}")

    # A choice of departments that hides every message says so, not that none came.
    browser.get(f"http://127.0.0.1:{port}/?dept=sound.9")
    hint = "No message for the chosen departments (Departments, below)"
    waiting = lambda: browser.execute_script(
        "const w = document.getElementById('waiting'); return w.hidden ? null : w.textContent")
    check(f"a choice that matches nothing says so ({wait_for(lambda: waiting() == hint, 5) and hint or waiting()})",
          waiting() == hint)
finally:
    process.terminate()
    process.wait()
    browser.quit()
