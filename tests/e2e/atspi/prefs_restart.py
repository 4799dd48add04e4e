# The preferences across a restart, as a person meets them: the window on
# the simulated camera (`gui -c sim:0`), Dark chosen in Settings, Ctrl+Q,
# and the next start is still dark, from a gui.prefs.json that only its
# owner may read, holding every one of its 39 keys. Then a damaged file:
# the next start keeps the members that still read, moves the file aside to
# gui.prefs.json.damaged-{time} untouched, says so in a warning naming the
# member that went back to its default, and saves a whole file again on
# Ctrl+Q.
#
# prefs_restart.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the windows' output is in OUT_DIR/gui-*.txt.
import glob
import json
import os
import stat
import subprocess
import sys

import pyatspi

from reader import (app_windows, ended, fail, failures, find, focus_window, key, press, screenshot, states,
                    wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
PREFS = os.path.join(OUT, "gui.prefs.json")
KEYS = 39


def window_named(name):
    return next((w for w in app_windows() if (w.name or "") == name), None)


def workbench():
    return next((w for w in app_windows() if (w.name or "") != "Settings"), None)


def start(name):
    log = open(os.path.join(OUT, "gui-%s.txt" % name), "w")
    gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
    if not wait_for(workbench, 30):
        gui.kill()
        gui.wait()
        sys.exit("%s: the window did not appear on the accessibility bus" % name)
    return gui


def settings_radio(gui, label):
    """The Settings window's appearance choice of that label, Settings
    opened with Ctrl+, when it is not open yet."""
    if not window_named("Settings"):
        focus_window(gui)
        wait_for(lambda: False, 0.3)
        key("ctrl+comma")
    if not wait_for(lambda: window_named("Settings"), 15):
        fail("Ctrl+, opened no Settings window")
        return None
    found = wait_for(lambda: find(window_named("Settings"), "radio button", lambda n: n == label), 15)
    if not found:
        fail("Settings shows no %s appearance: %r" % (
            label, sorted({(n.getRoleName(), n.name) for n in walk(window_named("Settings")) if n.name})))
    return found


def checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def quit_with_ctrl_q(gui, name):
    focus_window(gui)
    wait_for(lambda: False, 0.3)
    key("ctrl+q")
    ended(gui, "%s: the window" % name, "Ctrl+Q")


def saved(name):
    """The saved document, checked for its mode and keys; None when unreadable."""
    try:
        mode = stat.S_IMODE(os.stat(PREFS).st_mode)
        if mode != 0o600:
            fail("%s: gui.prefs.json has mode %o, not 600" % (name, mode))
        with open(PREFS) as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fail("%s: no readable gui.prefs.json: %s" % (name, e))
        return None
    if len(doc) != KEYS:
        fail("%s: gui.prefs.json holds %d keys, not %d: %s" % (name, len(doc), KEYS, sorted(doc)))
    return doc


def still_dark(gui, name):
    dark = settings_radio(gui, "Dark")
    if dark and not wait_for(lambda: checked(settings_radio(gui, "Dark")), 5):
        fail("%s: the restarted window's Settings do not show Dark chosen" % name)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
running = []
try:
    # Dark chosen, then Ctrl+Q.
    gui = start("first")
    running.append(gui)
    dark = settings_radio(gui, "Dark")
    if dark:
        if checked(dark):
            fail("a first start shows Dark chosen before anything was chosen")
        press(dark)
        if not wait_for(lambda: checked(settings_radio(gui, "Dark")), 10):
            fail("pressing Dark did not choose it")
    quit_with_ctrl_q(gui, "first")
    doc = saved("first")
    if doc and doc.get("appearance") != "dark":
        fail("the first window saved appearance %r, not dark" % doc.get("appearance"))

    # Restarted: still dark.
    gui = start("second")
    running.append(gui)
    still_dark(gui, "second")
    screenshot(os.path.join(OUT, "restarted-dark.png"))
    quit_with_ctrl_q(gui, "second")
    saved("second")

    # A damaged file: one member of the wrong kind.
    damaged = '{"appearance":"dark","count":-1,"tab":"forward"}'
    with os.fdopen(os.open(PREFS, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(damaged)
    gui = start("damaged")
    running.append(gui)
    warning = wait_for(lambda: next((n for n in walk(workbench())
                                     if (n.name or "").startswith("Damaged preferences kept as gui.prefs.json.damaged-")),
                                    None), 15)
    if not warning:
        fail("the damaged file brought no warning naming where it was kept: %r"
             % sorted({n.name for n in walk(workbench()) if n.name and "amaged" in n.name}))
    elif "count went back to its default" not in warning.name:
        fail("the warning does not name the member that went back: %r" % warning.name)
    aside = glob.glob(PREFS + ".damaged-*")
    if len(aside) != 1:
        fail("not one gui.prefs.json.damaged-* beside the file: %r" % os.listdir(OUT))
    else:
        with open(aside[0]) as f:
            if f.read() != damaged:
                fail("the file set aside is not the damaged file as it was")
    still_dark(gui, "damaged")
    screenshot(os.path.join(OUT, "damaged.png"))
    quit_with_ctrl_q(gui, "damaged")
    doc = saved("damaged")
    if doc:
        if doc.get("appearance") != "dark" or doc.get("tab") != "forward":
            fail("the members that read were not kept: appearance %r, tab %r" % (doc.get("appearance"), doc.get("tab")))
        if doc.get("count") != 1:
            fail("count of the wrong kind was saved as %r, not its default 1" % doc.get("count"))
    if len(glob.glob(PREFS + ".damaged-*")) != 1:
        fail("the file set aside did not stay: %r" % os.listdir(OUT))
finally:
    for gui in running:
        if gui.poll() is None:
            gui.kill()
            gui.wait()

sys.exit(1 if failures else 0)
