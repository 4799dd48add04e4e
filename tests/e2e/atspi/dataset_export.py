# The dataset card with the keyboard alone, as a screen reader user works
# it: View › Capture, the Dataset card opened, New… (the stand-in portal
# picks OUT/line3.duckdb) creates the dataset the session then reports;
# three captures from File › Capture and Save are catalogued in it (the
# shell's `status` counts them); Export… (the portal picks OUT/exports)
# writes "line3-export-<stamp>" with its manifest; Close, and with "Catalog
# captures automatically" ticked (as it starts) one more capture is
# catalogued into rudivedava.duckdb in the capture root; unticked, that
# file closes.
#
# dataset_export.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import glob
import json
import os
import subprocess
import sys

import pyatspi

import reader
from reader import (app_window, capture_and_save, capture_panel_by_keyboard, fail, failures, focused_name, keys,
                    screenshot, stop, tab_to, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gui", "platform", "qt", "portal",
                      "fake_portal.py")
FILE = os.path.join(OUT, "line3.duckdb")
EXPORTS = os.path.join(OUT, "exports")
AUTOMATIC = os.path.join(OUT, "Rudivedava", "rudivedava.duckdb")
BUTTONS = ("push button", "button")


def dataset():
    """The session's open dataset as the shell's `status` reads it, or None."""
    reply = reader.cli(EXE, "--session", "gui", "status")
    return reply.get("result", {}).get("dataset") if reply.get("ok") else None


def captures(path):
    d = dataset()
    return d is not None and d.get("path") == path and d.get("captures", 0)


def press_in_card(name, roles=BUTTONS):
    """Tab to the card's control and press it with the space bar."""
    if not tab_to(name, roles, limit=120):
        fail("Tab never reaches %r (focus on %r)" % (name, focused_name()))
        return False
    keys("space")
    return True


os.makedirs(EXPORTS)
answers = os.path.join(OUT, "portal.json")
with open(answers, "w") as f:
    json.dump({"FileChooser New dataset": FILE, "FileChooser Export dataset into folder": EXPORTS}, f)
portal = subprocess.Popen([sys.executable, PORTAL, answers], stdout=subprocess.PIPE, text=True)
if portal.stdout.readline().strip() != "ready":
    sys.exit("the stand-in portal did not start")

gui = capture_panel_by_keyboard(EXE, OUT)
try:
    if not press_in_card("Dataset"):
        sys.exit(1)
    if not press_in_card("New\u2026"):
        sys.exit(1)
    if not wait_for(lambda: (dataset() or {}).get("path") == FILE, 20):
        sys.exit("New\u2026 did not open %s in the session: %r" % (FILE, dataset()))

    for n in range(1, 4):
        if not capture_and_save(gui) or not wait_for(lambda: captures(FILE) == n, 20):
            fail("capture %d is not catalogued: %r" % (n, dataset()))
            break
    screenshot(os.path.join(OUT, "dataset.png"))

    if press_in_card("Export\u2026"):
        made = wait_for(lambda: [d for d in glob.glob(os.path.join(EXPORTS, "line3-export-*"))
                                 if os.path.exists(os.path.join(d, "manifest.json"))], 60)
        if not made:
            fail("Export\u2026 wrote no line3-export-<stamp> with a manifest: %r" % os.listdir(EXPORTS))
        elif len(os.path.basename(made[0])) != len("line3-export-20261220-142501"):
            fail("the export folder is named %r" % os.path.basename(made[0]))

    # The automatic catalogue, ticked by default: once nothing is open the
    # next capture is catalogued into rudivedava.duckdb; unticked, that
    # file closes.
    if press_in_card("Close") and not wait_for(lambda: dataset() is None, 20):
        fail("Close left the dataset open: %r" % dataset())
    switch = reader.named(("check box",), "Catalog captures automatically")
    if switch is None or not switch.getState().contains(pyatspi.STATE_CHECKED):
        fail("Catalog captures automatically does not read ticked")
    pending = "Creates %s on the first save." % AUTOMATIC
    if not wait_for(lambda: any((n.name or "") == pending for n in walk(app_window())), 10):
        fail("the card does not say %r" % pending)
    if capture_and_save(gui) and not wait_for(lambda: captures(AUTOMATIC) == 1, 20):
        fail("the capture was not catalogued into %s: %r" % (AUTOMATIC, dataset()))
    screenshot(os.path.join(OUT, "automatic.png"))
    if press_in_card("Catalog captures automatically", ("check box",)):
        if not wait_for(lambda: dataset() is None, 20):
            fail("unticking the switch left the automatic dataset open: %r" % dataset())
finally:
    stop(gui, "the window")
    portal.terminate()
    portal.wait()
sys.exit(1 if failures else 0)
