# Edits a camera feature in the workbench window as a screen reader user
# does, beside a headless session of its own camera: the Features column
# found and searched, a refused value's reason read, Gain typed and applied,
# the camera's value read from the shell, Ctrl+Z taking the change back, a
# value set from the shell shown, the Gain slider read and stepped, the pixel
# format chosen from its pick list by keyboard, and the other session left
# untouched.
#
# feature_edit.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import re
import subprocess
import sys

import pyatspi

import reader
from reader import act, app_window, fail, failures, find, focus_window, press, screenshot, states, stop, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]


def cli(*args):
    return reader.cli(EXE, *args)


def feature(session, name):
    reply = cli("--session", session, "get", name)
    if not reply.get("ok"):
        return None
    return reply["result"]["features"][0]["value"]


def gain(session):
    return feature(session, "Gain")


def pixel_format(session):
    return feature(session, "PixelFormat")


# The camera stays stopped until asked: Pixel Format is only editable while
# it does not stream.
said = reader.Said()
with reader.window_beside_bench(EXE, OUT, {"inspector_open": True, "auto_start": False}) as gui:
    field = wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain"), 30)
    search = wait_for(lambda: find(app_window(), "text", lambda n: n == "Search features")) if field else None
    if not field:
        fail("no Gain field in the Features column: %r"
             % sorted({n.name for n in walk(app_window()) if n.getRoleName() == "text"}))
    elif not search:
        fail("the Features column has no search field")
    else:
        # The search field filters the column; cleared, all is back.
        search.queryEditableText().setTextContents("gain")
        if not wait_for(lambda: find(app_window(), "label", lambda n: re.fullmatch(r"\d+ of 9 features", n))):
            fail("searching for gain shows no match count: %r"
                 % sorted({n.name for n in walk(app_window()) if n.getRoleName() == "label"}))
        wait_for(lambda: find(app_window(), "text", lambda n: n == "Search features")).queryEditableText() \
            .setTextContents("")
        if not wait_for(lambda: find(app_window(), "label", lambda n: n == "9 settings")):
            fail("clearing the search does not bring back the 9 settings")

        # A value past the maximum is refused in the field, with the reason as its description.
        before = gain("gui")
        wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain")).queryEditableText().setTextContents("99")
        refused = wait_for(lambda: "24" in (find(app_window(), "text", lambda n: n == "Gain").description or ""))
        if not refused:
            fail("Gain 99 has no error description: %r"
                 % find(app_window(), "text", lambda n: n == "Gain").description)
        field = wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain"))
        field.queryEditableText().setTextContents("6")
        apply = wait_for(lambda: find(app_window(), "push button", lambda n: n == "Apply"))
        if not apply:
            fail("typing 6 into Gain offered no Apply")
        else:
            press(apply)
        if not wait_for(lambda: gain("gui") == 6.0, 20):
            fail("the camera's Gain is %r after applying 6 (was %r)" % (gain("gui"), before))
        heard = wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain").queryText().getText(0, -1) == "6")
        if not heard:
            fail("the Gain field does not read 6 after the write")
        history = subprocess.run([EXE, "--session", "gui", "history"], capture_output=True, text=True, timeout=30)
        if "Gain" not in history.stdout:
            fail("the session's history does not list the Gain change: %r" % history.stdout)
        screenshot(os.path.join(OUT, "edited.png"))

        # Ctrl+Z in the window takes the change back on the camera.
        focus_window(gui)
        since = said.mark()
        subprocess.run(["xdotool", "key", "ctrl+z"], check=False, timeout=30)
        if not wait_for(lambda: gain("gui") == before, 20):
            fail("Ctrl+Z left the camera's Gain at %r (was %r)" % (gain("gui"), before))
        # Said in the window's notice, read as a status.
        if not wait_for(lambda: said.heard("Undid", since)):
            fail("the window did not say what it undid: its statuses and alerts said %r" % [n for _, n in said.names[since:]])

        # A value set from the shell shows in the open column.
        cli("--session", "gui", "set", "Gain=3")
        if not wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain").queryText().getText(0, -1) == "3"):
            fail("Gain set to 3 from the shell does not show in the Features column")

        # The Gain slider reads the camera's value and range, and steps it.
        slider = wait_for(lambda: find(app_window(), "slider", lambda n: n == "Gain"))
        if not slider:
            fail("no Gain slider among the quick controls")
        else:
            value = slider.queryValue()
            if (value.minimumValue, value.maximumValue) != (0.0, 24.0):
                fail("the Gain slider's range is %r..%r" % (value.minimumValue, value.maximumValue))

            def reads(v):
                return wait_for(lambda: find(app_window(), "slider", lambda n: n == "Gain").queryValue().currentValue == v)

            if not reads(3.0):
                fail("the Gain slider reads %r, not the camera's 3" % value.currentValue)
            # A hundredth of the range up, to a tenth: 3.24 is written 3.2.
            for action, before, expected in (("increase", 3.0, 3.2), ("decrease", 3.2, 3.0)):
                if not reads(before):
                    fail("the Gain slider does not read %r before %s" % (before, action))
                elif not act(wait_for(lambda: find(app_window(), "slider", lambda n: n == "Gain")), action):
                    fail("the Gain slider offers no %s action" % action)
                elif not wait_for(lambda: gain("gui") == expected, 20):
                    fail("%s on the Gain slider left the camera's Gain at %r, not %r" % (action, gain("gui"), expected))
            reads(3.0)
            wait_for(lambda: find(app_window(), "slider", lambda n: n == "Gain")).queryValue().currentValue = 12.34
            if not wait_for(lambda: gain("gui") == 12.3, 20):
                fail("setting the Gain slider to 12.34 left the camera's Gain at %r, not 12.3" % gain("gui"))

        # The pixel format's pick list: a combo box whose options show while
        # it is open, the current one selected; Down opens it, typing finds
        # an option and Enter chooses it.
        image = wait_for(lambda: find(app_window(), "push button", lambda n: n == "Image"))
        if image:
            press(image)
        combo = wait_for(lambda: find(app_window(), "combo box", lambda n: n == "Pixel Format"))
        if not combo:
            fail("no Pixel Format pick list in the Image category")
        else:
            current = pixel_format("gui")
            focus_window(gui)
            combo.queryComponent().grabFocus()
            wait_for(lambda: states(find(app_window(), "combo box", lambda n: n == "Pixel Format"))
                     .contains(pyatspi.STATE_FOCUSED))
            subprocess.run(["xdotool", "key", "Down"], check=False, timeout=30)
            opened = wait_for(lambda: states(find(app_window(), "combo box", lambda n: n == "Pixel Format"))
                              .contains(pyatspi.STATE_EXPANDED))
            options = [o for o in walk(find(app_window(), "combo box", lambda n: n == "Pixel Format"))
                       if o.getRoleName() == "list item"] if opened else []
            names = [o.name for o in options]
            if not opened:
                fail("Down does not open the Pixel Format pick list")
            elif current not in names or len(names) < 2:
                fail("the open Pixel Format list offers %r (the camera has %r)" % (names, current))
            else:
                chosen = [o.name for o in options if states(o).contains(pyatspi.STATE_SELECTED)]
                if chosen != [current]:
                    fail("the open list marks %r selected, not %r" % (chosen, current))
                other = next(n for n in names if n != current)
                subprocess.run(["xdotool", "type", "--delay", "50", other], check=False, timeout=30)
                subprocess.run(["xdotool", "key", "Return"], check=False, timeout=30)
                if not wait_for(lambda: pixel_format("gui") == other, 20):
                    fail("typing %s and Enter left the pixel format at %r" % (other, pixel_format("gui")))
                screenshot(os.path.join(OUT, "pick_list.png"))
    if gain("bench") != 0.0:
        fail("the bench session's Gain changed to %r" % gain("bench"))
    screenshot(os.path.join(OUT, "screen.png"))

sys.exit(1 if failures else 0)
