# The dataset card with the keyboard alone, as a screen reader user works
# it: View › Capture, the Dataset card opened, New… (the stand-in portal
# picks OUT/line3.duckdb) creates the dataset the session then reports;
# three captures from File › Capture and Save are catalogued in it (the
# shell's `status` counts them); Export… (the portal picks OUT/exports)
# writes "line3-export-<stamp>" with its manifest and shows its README
# selected in the file manager (a stand-in file manager service on the
# session bus; nothing goes to xdg-open, which on a desktop without a file
# manager opens a browser), and into a read-only
# folder is refused with the session's error as the notice; Close; Open…
# of a file that is no dataset is refused the same way; with "Catalog
# captures automatically" ticked (as it starts) one more capture is
# catalogued into rudivedava.duckdb in the capture root; unticked, that
# file closes; ticked again, the card says the next capture adds to that
# file, and it does.
#
# As root the window runs without the capability to write past file
# permissions, so the read-only folder holds for it as for anyone else.
#
# dataset_export.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import glob
import json
import os
import subprocess
import sys
import urllib.parse

import pyatspi

import reader
from reader import (app_window, capture_and_save, capture_panel_by_keyboard, fail, failures, focused_name, keys, opened,
                    screenshot, stand_in_opener, stop, tab_to, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
QT_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gui", "platform", "qt")
PORTAL = os.path.join(QT_TESTS, "portal", "fake_portal.py")
FILE_MANAGER = os.path.join(QT_TESTS, "file_manager", "fake_file_manager.py")
FILE = os.path.join(OUT, "line3.duckdb")
EXPORTS = os.path.join(OUT, "exports")
LOCKED = os.path.join(OUT, "locked")
NOT_DATASET = os.path.join(OUT, "notes.duckdb")
AUTOMATIC = os.path.join(OUT, "Rudivedava", "rudivedava.duckdb")
BUTTONS = ("push button", "button")


def dataset():
    """The session's open dataset as the shell's `status` reads it, or None."""
    reply = reader.cli(EXE, "--session", "gui", "status")
    return reply.get("result", {}).get("dataset") if reply.get("ok") else None


def captures(path):
    d = dataset()
    return d is not None and d.get("path") == path and d.get("captures", 0)


def heard(text):
    """A node of the window whose name or description holds the text."""
    return next((n for n in walk(app_window()) if text in (n.name or "") or text in (n.description or "")), None)


def answer(chosen):
    """What the stand-in portal's file dialogs choose from now on."""
    with open(answers, "w") as f:
        json.dump(chosen, f)


def press_in_card(name, roles=BUTTONS):
    """Tab to the card's control and press it with the space bar."""
    if not tab_to(name, roles, limit=120):
        fail("Tab never reaches %r (focus on %r)" % (name, focused_name()))
        return False
    keys("space")
    return True


os.makedirs(EXPORTS)
answers = os.path.join(OUT, "portal.json")
answer({"FileChooser New dataset": FILE, "FileChooser Export dataset into folder": EXPORTS})
portal = subprocess.Popen([sys.executable, PORTAL, answers], stdout=subprocess.PIPE, text=True)
if portal.stdout.readline().strip() != "ready":
    sys.exit("the stand-in portal did not start")

# The file manager that shows a finished export is a stand-in recording
# what it was asked to show; an xdg-open on PATH records anything handed to
# it instead.
SHOWN = os.path.join(OUT, "shown.txt")
file_manager = subprocess.Popen([sys.executable, FILE_MANAGER, SHOWN], stdout=subprocess.PIPE, text=True)
if file_manager.stdout.readline().strip() != "ready":
    sys.exit("the stand-in file manager did not start")
OPENER = os.path.join(OUT, "opener")
os.makedirs(OPENER)
os.environ["PATH"] = stand_in_opener(OPENER) + os.pathsep + os.environ.get("PATH", "")


def shown():
    try:
        with open(SHOWN) as f:
            return f.read().splitlines()
    except OSError:
        return []


unprivileged = []
if os.geteuid() == 0:
    unprivileged = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"]
gui = capture_panel_by_keyboard(EXE, OUT, unprivileged)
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
        else:
            readme = "file://" + urllib.parse.quote(os.path.join(made[0], "README.md"))
            if not wait_for(lambda: shown() == ["ShowItems", readme, "startup="], 10):
                fail("the finished export's README was not shown: the file manager was asked %r" % shown())
            if opened(OPENER):
                fail("the export went to xdg-open: %r" % opened(OPENER))

    # Bad input: the session's error comes back as the notice.
    os.makedirs(LOCKED)
    os.chmod(LOCKED, 0o555)
    answer({"FileChooser Export dataset into folder": LOCKED})
    if press_in_card("Export\u2026"):
        if not wait_for(lambda: heard("Could not export the dataset"), 60):
            fail("an export into a read-only folder brought no \"Could not export the dataset\" notice")
        if os.listdir(LOCKED):
            fail("the refused export wrote %r" % os.listdir(LOCKED))

    # The automatic catalogue, ticked by default: once nothing is open the
    # next capture is catalogued into rudivedava.duckdb; unticked, that
    # file closes.
    if press_in_card("Close") and not wait_for(lambda: dataset() is None, 20):
        fail("Close left the dataset open: %r" % dataset())
    with open(NOT_DATASET, "w") as f:
        f.write("line 3 notes, not a dataset\n")
    answer({"FileChooser Open dataset": NOT_DATASET})
    if press_in_card("Open\u2026"):
        if not wait_for(lambda: heard("Could not open the dataset"), 30):
            fail("opening a file that is no dataset brought no \"Could not open the dataset\" notice")
        if dataset() is not None:
            fail("a file that is no dataset was opened: %r" % dataset())
        if open(NOT_DATASET).read() != "line 3 notes, not a dataset\n":
            fail("the refused open changed %s" % NOT_DATASET)
    screenshot(os.path.join(OUT, "refused.png"))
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
    # Ticked again once the card shows no dataset, the file is there: the
    # card says the next save adds to it, and it does.
    if not wait_for(lambda: heard("A dataset records every capture and recording"), 20):
        fail("the card still shows the closed dataset: %r" % dataset())
    if press_in_card("Catalog captures automatically", ("check box",)):
        adding = "Adds captures to %s from the first save." % AUTOMATIC
        if not wait_for(lambda: any((n.name or "") == adding for n in walk(app_window())), 10):
            fail("the card does not say %r: %r" % (adding, [n.name for n in walk(app_window()) if n.name]))
        screenshot(os.path.join(OUT, "automatic-again.png"))
        if capture_and_save(gui) and not wait_for(lambda: captures(AUTOMATIC) == 2, 20):
            fail("the capture was not added to %s: %r" % (AUTOMATIC, dataset()))
finally:
    stop(gui, "the window")
    for helper in (portal, file_manager):
        helper.terminate()
        helper.wait()
sys.exit(1 if failures else 0)
