# A sheet worked with the mouse as a new user does: with sim:0 streaming,
# Ctrl+Shift+K opens the Quick Command; clicks on its title, on its text
# and on blank space inside it (none of them a control) leave it open, and
# letters typed next, with the focus moved off its request field onto a
# button, never reach the window's one-key shortcuts behind the sheet (F
# image only, H the histogram, R the focus region): the stream keeps
# running and the toolbar stays. A click beside the card still closes the
# sheet.
#
# sheet_clicks.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0
# --simulate` (its output in OUT_DIR/gui.txt), prints one line per failed
# check and exits 1 on any.
import os
import subprocess
import sys

import pyatspi

from reader import (app_window, button, cli, fail, failures, focus_window, focused_name, key, keys, named, pump,
                    screenshot, stop_window, stream_started, type_text, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]


def sheet():
    return next((n for n in walk(app_window()) if n.getRoleName() == "dialog" and n.name == "Quick Command"), None)


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=False, timeout=30)
    pump(0.5)


def streaming():
    reply = cli(EXE, "--session", "gui", "status")
    return bool(reply.get("ok")) and bool(reply["result"].get("streaming"))


def toolbar_shown():
    # Image only hides the toolbar and its Quick command button; a sheet
    # hides the window behind it from the reader.
    return next((n for n in walk(app_window()) if n.getRoleName() in ("push button", "toggle button")
                 and (n.name or "").lower().startswith("quick command")), None) is not None


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    if not stream_started() or not wait_for(streaming, 30):
        sys.exit("the simulated camera's stream never ran")
    toolbar_before = wait_for(toolbar_shown, 10)
    focus_window(gui)
    key("ctrl+shift+k")
    if not wait_for(sheet, 10):
        sys.exit("Ctrl+Shift+K opened no Quick Command")
    pump(1)  # the card has risen into place
    card = extents(sheet())

    title = wait_for(lambda: named(("heading",), "Quick Command"), 5)
    text = next((n for n in walk(sheet()) if n.getRoleName() == "label" and (n.name or "").startswith("The assistant")),
                None)
    spots = []
    if title:
        t = extents(title)
        spots.append(("its title", t.x + t.width // 2, t.y + t.height // 2))
    if text:
        t = extents(text)
        spots.append(("its help text", t.x + 4, t.y + t.height // 2))
    # Blank space: right of the title row, short of the close button.
    spots.append(("blank space", card.x + card.width * 2 // 3, card.y + 30))
    for what, x, y in spots:
        click(x, y)
        if wait_for(lambda: sheet() is None, 1):
            fail("a click on %s (%d, %d) closed the Quick Command" % (what, x, y))
            focus_window(gui)
            key("ctrl+shift+k")
            wait_for(sheet, 10)
            pump(1)

    # The focus on a button of the sheet, not in a field: what is typed is
    # no field's text (letters only: Space would press the button).
    focus_window(gui)
    for _ in range(10):
        if focused_name(("push button", "radio button")):
            break
        keys("Tab")
    print("typing with the focus on %r" % focused_name())
    type_text("fhrFHRfhr", 60)
    pump(1)
    if sheet() is None:
        fail("typing over the Quick Command closed it")
    if not streaming():
        fail("keys typed over the Quick Command stopped the stream")
    screenshot(os.path.join(OUT, "typed.png"))

    # Beside the card the backdrop still closes the sheet.
    click(max(card.x - 20, 2), card.y + card.height // 2)
    if not wait_for(lambda: sheet() is None, 5):
        fail("a click beside the card left the Quick Command open")
    elif toolbar_before and not wait_for(toolbar_shown, 5):
        fail("keys typed over the Quick Command turned on Image only")
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)
