# The Session analytics sheet read as a screen reader does, with sim:0
# streaming: opened from the toolbar's Analytics button by keyboard, its
# totals and camera line show acquired frames and the camera's frame rate,
# and the chart history shows its rows, page label, Previous and Next.
#
# analytics_sheet.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any (77 when the window has no Analytics button); the
# window's output is in OUT_DIR/gui.txt and a picture in OUT_DIR/analytics.png.
import os
import re
import subprocess
import sys
import time

import pyatspi

from reader import (app_window, button, fail, failures, focus_by_tab, key, named, screenshot, states,
                    streaming_analytics_button, stop_window, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]


def texts():
    return [n.name or "" for n in walk(app_window())]


def text_matching(pattern):
    return next((t for t in texts() if re.search(pattern, t)), None)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    analytics = streaming_analytics_button(gui)
    # Twelve seconds of one-second points: two history pages.
    time.sleep(12)
    if not focus_by_tab(analytics):
        fail("Tab never reached the Analytics button")
    key("space")
    if not wait_for(lambda: button("Close Session analytics"), 10):
        fail("the Analytics button did not open the sheet: %r" % texts())
        sys.exit(1)

    totals = wait_for(lambda: text_matching(r"^[\d,]+ frames acquired · [\d.]+ MiB payload$"), 15)
    if not totals or totals.startswith("0 frames"):
        fail("the totals show no acquired frames: %r" % totals)
    camera = wait_for(lambda: text_matching(r"\(sim:0\) · [\d.]+ fps"), 10)
    rate = float(re.search(r"· ([\d.]+) fps", camera).group(1)) if camera else 0
    if rate <= 0:
        fail("the camera line shows no frame rate: %r" % camera)

    toggle = wait_for(lambda: named(("toggle button", "push button"), "Show history data"), 10)
    if not toggle:
        fail("no Show history data control: %r" % texts())
    else:
        if not focus_by_tab(toggle):
            fail("Tab never reached Show history data")
        key("space")
    page = wait_for(lambda: named(("combo box",), "History page"), 10)
    previous = named(("push button",), "Previous history page")
    next_ = named(("push button",), "Next history page")
    if not page or not previous or not next_:
        fail("the history lacks its page list or buttons: %r" % texts())
    else:
        label = wait_for(lambda: text_matching(r"^Measurements 1–8 of \d+, oldest first\."), 5)
        if not label:
            fail("the first page does not read Measurements 1–8: %r" % texts())
        if states(previous).contains(pyatspi.STATE_ENABLED):
            fail("Previous is enabled on the first page")
        rows = [n for n in walk(app_window()) if (n.name or "").startswith("History point ")]
        if not rows or len(rows) > 8:
            fail("the first page has %d rows" % len(rows))
        rates = [float(m.group(1)) for m in (re.match(r"^Frame rate ([\d.]+) frames per second", t) for t in texts())
                 if m]
        if not any(abs(r - rate) < 5 for r in rates):
            fail("no history row shows the camera's %s fps: %r" % (rate, rates))
        if states(next_).contains(pyatspi.STATE_ENABLED):
            focus_by_tab(next_)
            key("space")
            if not wait_for(lambda: text_matching(r"^Measurements 9–\d+ of \d+, oldest first\."), 5):
                fail("Next did not turn to the second page: %r" % texts())
            if states(previous).contains(pyatspi.STATE_ENABLED) is False:
                fail("Previous is still disabled on the second page")
        else:
            fail("Next is disabled with %r" % label)
    screenshot(os.path.join(OUT, "analytics.png"))
finally:
    stop_window(gui)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
