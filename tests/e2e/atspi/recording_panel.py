# Records from the window's side panel as a screen reader does, over
# AT-SPI: the simulated camera chosen and streaming, the panel opened from
# the toolbar, its Video tab chosen, "Start recording" pressed, the running
# card heard with "Stop recording" and its clock past three seconds, the
# recording stopped, "Recording stopped" heard naming the file, which the tab
# keeps showing with Show in file manager, and the file found under the
# capture root of the temporary home and read by ffprobe.
#
# recording_panel.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import os
import re
import subprocess
import sys

import pyatspi

from reader import (Said, app_window, button, fail, failures, named, open_side_panel, open_simulated_camera, press,
                    screenshot, stop_window, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
ROOT = os.path.join(OUT, "Rudivedava")


def recordings():
    found = []
    for folder, _, names in os.walk(ROOT):
        found += [os.path.join(folder, n) for n in names if n.endswith(".mp4")]
    return found


def elapsed_at_least(seconds):
    # The running card's progress line starts with its clock, "M:SS".
    for n in walk(app_window()):
        m = re.match(r"(\d+):(\d\d)\b", n.name or "")
        if m and int(m.group(1)) * 60 + int(m.group(2)) >= seconds:
            return True
    return False


def enabled(node):
    return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
said = Said()
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not open_simulated_camera() or not open_side_panel():
        sys.exit(1)
    tab = wait_for(lambda: named(("page tab", "push button", "radio button"), "Video"), 30)
    if not tab:
        sys.exit("the side panel has no Video tab")
    press(tab)
    start = wait_for(lambda: enabled(button("Start recording")) and button("Start recording"), 30)
    if not start:
        sys.exit("the Video tab has no enabled Start recording")
    press(start)
    if not wait_for(lambda: button("Stop recording"), 30):
        sys.exit("Start recording never turned into a running recording with Stop recording")
    if not wait_for(lambda: elapsed_at_least(3), 30):
        fail("the running recording's clock never passed 0:03")
    screenshot(os.path.join(OUT, "recording.png"))
    since = said.mark()
    press(button("Stop recording"))
    if not wait_for(lambda: button("Start recording"), 30):
        fail("the panel did not return to Start recording after the stop")
    files = wait_for(recordings, 10)
    if not files:
        fail("no recording under %s" % ROOT)
    else:
        print("recorded: " + ", ".join(os.path.relpath(f, OUT) for f in files))
        # The tab keeps the file it wrote, with its folder and the file manager.
        name = os.path.basename(files[0])
        if not wait_for(lambda: said.heard("Recording stopped \u00b7 saved " + name, since), 10):
            fail("Recording stopped does not name %s: %r" % (name, said.names[since:]))
        shown = wait_for(lambda: next((n for n in walk(app_window()) if (n.name or "").startswith("Saved ")
                                       and n.getRoleName() == "label"), None), 10)
        if shown is None:
            fail("after Stop the Video tab does not show the file it wrote")
        if not button("Show in file manager"):
            fail("after Stop the Video tab offers no Show in file manager")
        screenshot(os.path.join(OUT, "stopped.png"))
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                files[0]], capture_output=True, text=True)
        if probe.returncode != 0 or "video" not in probe.stdout:
            fail("ffprobe cannot read %s: %s" % (files[0], probe.stderr.strip()))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)
