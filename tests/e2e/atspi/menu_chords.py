# Ctrl+Alt shortcuts typed as a person types them, with xdotool, read back
# over AT-SPI: Ctrl+Alt+S (the sidebar) and Ctrl+Alt+0 (Actual Pixels) do
# their work and leave the menu bar shut, while Alt tapped alone still
# opens it.
#
# menu_chords.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate` (its
# output in OUT_DIR/gui.txt), prints one line per failed check and exits 1
# on any.
import os
import subprocess
import sys

import pyatspi

from reader import (fail, failures, focus_window, key, named, open_simulated_camera, pump, screenshot, stop_window,
                    wait_for)

EXE, OUT = sys.argv[1], sys.argv[2]


def menu_bar():
    return named(("menu bar",), "Menu bar")


def stays_shut(seconds=1.5):
    """True when no menu bar shows for the whole time."""
    return not wait_for(menu_bar, seconds)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not open_simulated_camera():
        sys.exit(1)
    focus_window(gui)
    pump(0.5)
    if menu_bar() is not None:
        fail("the menu bar shows before any key")
    for chord in ("ctrl+alt+s", "ctrl+alt+s", "ctrl+alt+0"):
        key(chord)
        if not stays_shut():
            fail("%s opened the menu bar" % chord)
            screenshot(os.path.join(OUT, "%s.png" % chord.replace("+", "-")))
            key("Escape")
            key("Escape")
            pump(0.3)
    # Alt pressed and released alone is the tap that opens File.
    key("alt")
    if not wait_for(menu_bar, 10):
        fail("a lone Alt tap opens no menu bar")
    key("Escape")
    key("Escape")
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)
