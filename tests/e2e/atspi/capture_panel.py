# Captures from the window's side panel as a screen reader does, over
# AT-SPI: the simulated camera chosen and streaming, the panel opened from
# the toolbar, "Capture & save" pressed, "Saved" heard, and the file found
# under the capture root of the temporary home; then an invalid timeout is
# typed and the button is heard disabled with the field's reason.
#
# capture_panel.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import os
import subprocess
import sys

import pyatspi

from reader import (button, fail, failures, named, open_side_panel, open_simulated_camera, press, screenshot,
                    saved_pictures, stop_window, wait_for)

EXE, OUT = sys.argv[1], sys.argv[2]
ROOT = os.path.join(OUT, "Rudivedava")


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not open_simulated_camera():
        sys.exit(1)
    if open_side_panel():
        capture = wait_for(lambda: button("Capture & save"), 30)
        if not capture:
            fail("the side panel has no Capture & save")
        else:
            press(capture)
            if not wait_for(lambda: button("Saved"), 30):
                fail("Capture & save never read Saved")
            files = wait_for(lambda: saved_pictures(ROOT), 10)
            if not files:
                fail("no file under %s after the capture" % ROOT)
            else:
                print("saved: " + ", ".join(os.path.relpath(f, OUT) for f in files))
                screenshot(os.path.join(OUT, "saved.png"))
            # An invalid timeout: the options card, the field's reason, the
            # button disabled.
            header = wait_for(lambda: button("Capture options"), 10)
            if not header:
                fail("no Capture options card")
            else:
                press(header)
                field = wait_for(lambda: named(("entry", "text"), "Capture timeout"), 10)
                if not field:
                    fail("the Capture options card has no Capture timeout field")
                else:
                    field.queryEditableText().setTextContents("abc")
                    reason = "Enter a whole timeout from 1 to 60,000 ms."
                    if not wait_for(lambda: (button("Capture & save") or button("Saved")) and not
                                    (button("Capture & save") or button("Saved")).getState().contains(
                                        pyatspi.STATE_ENABLED), 10):
                        fail("Capture & save stays enabled with the timeout abc")
                    if not wait_for(lambda: reason in (field.description or ""), 10):
                        fail("the Timeout field does not say %r: %r" % (reason, field.description))
                    screenshot(os.path.join(OUT, "invalid.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)
