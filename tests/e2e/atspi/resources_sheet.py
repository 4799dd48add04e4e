# The Resources sheet from the keyboard, as a screen reader user works it,
# with sim:0 streaming: Tab reaches the toolbar's Resources button and
# Space opens the sheet with its status line; Escape closes it.
# Then Ctrl+, opens the Settings, Tab reaches "Open
# resource usage and limits" and Space opens the sheet over the workbench
# (the Settings give way); the status line reads as a status, Adjust
# expands the CPU section and Done collapses it again (the expanded state
# read from the button), the image processing thread limit chosen as
# 2 threads is what `rudivedava resources --json` then reports as saved,
# the picker keeps the keyboard through the save (Down opens it again),
# and Escape closes the sheet.
#
# resources_sheet.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import os
import subprocess
import sys

import pyatspi

from reader import app_windows, cli, fail, failures, find, focus_window, press, screenshot, states, stop, \
    wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]


def keys(*chords):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *chords], check=False, timeout=30)


def focus_named(child, name):
    """Gives the keyboard to the child's window of that title (no window
    manager runs to do it)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(child.pid), "--name", "^%s$" % name],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowfocus", found[-1]], check=False, timeout=30)
        wait_for(lambda: False, 0.3)
    return bool(found)


def main_window():
    return next((w for w in app_windows() if (w.name or "") != "Settings"), None)


def settings_window():
    return next((w for w in app_windows() if (w.name or "") == "Settings"), None)


def focused(root):
    return next((n for n in walk(root) if n.getRoleName() != "frame" and states(n).contains(pyatspi.STATE_FOCUSED)),
                None)


def tab_to(root_of, role, name, limit=60):
    """Tab until the control is focused; the control, or None."""
    for _ in range(limit):
        now = focused(root_of())
        if now is not None and now.getRoleName() == role and (now.name or "") == name:
            return now
        keys("Tab")
        wait_for(lambda: False, 0.15)
    return None


def expanded(name):
    node = find(main_window(), "push button", lambda n: n.endswith(name))
    return node is not None and states(node).contains(pyatspi.STATE_EXPANDED)


def group(prefix):
    """The group whose name starts so (a panel to AT-SPI)."""
    return next((n for n in walk(main_window()) if (n.name or "").startswith(prefix)
                 and n.getRoleName() not in ("push button", "label", "status bar")), None)


def saved_threads():
    reply = cli(EXE, "resources")
    return reply.get("result", {}).get("policy", {}).get("cpu_threads") if reply.get("ok") else ("failed", reply)


STATUSES = ("Within resource limits", "Giving capture extra headroom", "Checking resource use",
            "Some usage is unavailable", "CPU is busy", "Available memory is low", "Camera buffers are nearly full",
            "Capture storage is filling up", "Capture storage is nearly full", "Camera frames lost",
            "Encoder is waiting for frames", "Recording or stream frames dropped")


def status_bar():
    return next((n for n in walk(main_window()) if n.getRoleName() == "status bar" and (n.name or "") in STATUSES),
                None)


def sheet_heading():
    return find(main_window(), "heading", lambda n: n == "Resources")


def escape_sheet():
    keys("Escape")
    if not wait_for(lambda: sheet_heading() is None, 5):
        # A focused control gives its focus up first.
        keys("Escape")
        return wait_for(lambda: sheet_heading() is None, 5)
    return True


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(main_window):
        sys.exit("the window did not appear on the accessibility bus")
    # The live view starts by itself as `gui -c` connects the camera.
    if not wait_for(lambda: find(main_window(), "push button", lambda n: n == "Stop"), 30):
        fail("sim:0 is not streaming in the window")
    # The toolbar's Resources button: Space opens the sheet.
    focus_window(gui)
    toolbar = tab_to(main_window, "push button", "Resource usage and limits", 120)
    if not toolbar:
        fail("Tab never reached the toolbar's Resource usage and limits")
    else:
        # Its tooltip, the resource status first, is its description.
        if not (toolbar.description or "").endswith("Open resource usage and limits."):
            fail("the toolbar's Resources button is described as %r" % toolbar.description)
        keys("space")
        if not wait_for(sheet_heading, 10):
            fail("Space on the toolbar's Resources button opened no sheet")
        elif not wait_for(status_bar, 10):
            fail("the sheet opened from the toolbar has no status line")
        elif not escape_sheet():
            fail("Escape left the Resources sheet from the toolbar open")

    focus_window(gui)
    keys("ctrl+comma")
    if not wait_for(settings_window):
        sys.exit("Ctrl+, opened no Settings window")
    focus_named(gui, "Settings")
    opener = tab_to(settings_window, "push button", "Open resource usage and limits")
    if not opener:
        fail("Tab never reached Open resource usage and limits in the Settings")
    else:
        keys("space")
    if not wait_for(lambda: settings_window() is None):
        fail("the Settings window stayed open when the sheet was asked for")
    focus_window(gui)
    sheet = wait_for(lambda: find(main_window(), "heading", lambda n: n == "Resources"))
    if not sheet:
        sys.exit("no Resources sheet over the workbench: %r"
                 % sorted({(n.getRoleName(), n.name) for n in walk(main_window()) if n.name}))
    status = wait_for(status_bar)
    if not status:
        fail("the resource status line is not read as a status: %r"
             % [n.name for n in walk(main_window()) if n.getRoleName() == "status bar"])
    if not wait_for(lambda: group("CPU resource: ") and "device load" in group("CPU resource: ").name, 10):
        fail("the CPU section never showed the device load: %r"
             % [n.name for n in walk(main_window()) if (n.name or "").startswith("CPU resource")])
    for label in ("Frame delivery", "Memory resource: ", "Disk resource: "):
        if not group(label):
            fail("no %r group in the sheet" % label)

    # Adjust expands the CPU section, Done collapses it; the state is read.
    adjust = tab_to(main_window, "push button", "Adjust CPU limits")
    if not adjust:
        fail("Tab never reached Adjust CPU limits")
    else:
        if states(adjust).contains(pyatspi.STATE_EXPANDED):
            fail("Adjust CPU limits reads expanded before it was pressed")
        keys("space")
        if not wait_for(lambda: expanded("Close CPU limits"), 5):
            fail("Space on Adjust did not expand the CPU section")
        if not find(main_window(), "combo box", lambda n: n == "Image processing thread limit"):
            fail("the expanded CPU section shows no thread limit")
        keys("space")
        if not wait_for(lambda: find(main_window(), "push button", lambda n: n == "Adjust CPU limits")
                        and not expanded("Adjust CPU limits"), 5):
            fail("Space on Done did not collapse the CPU section")
        if find(main_window(), "combo box", lambda n: n == "Image processing thread limit"):
            fail("the collapsed CPU section still shows its editor")
        keys("space")
        wait_for(lambda: expanded("Close CPU limits"), 5)

    # The thread limit: Down opens the list, typing finds 2 threads, Enter saves it.
    combo = tab_to(main_window, "combo box", "Image processing thread limit")
    if not combo:
        fail("Tab never reached the Image processing thread limit")
    else:
        keys("Down")
        opened = wait_for(lambda: states(find(main_window(), "combo box", lambda n: n == "Image processing thread limit"))
                          .contains(pyatspi.STATE_EXPANDED), 5)
        names = [o.name for o in walk(find(main_window(), "combo box", lambda n: n == "Image processing thread limit"))
                 if o.getRoleName() == "list item"] if opened else []
        if names[:5] != ["Automatic", "1 thread", "2 threads", "4 threads", "8 threads"]:
            fail("the thread limit offers %r" % names)
        subprocess.run(["xdotool", "type", "--delay", "50", "2 threads"], check=False, timeout=30)
        keys("Return")
        if not wait_for(lambda: saved_threads() == 2, 20):
            fail("choosing 2 threads left `rudivedava resources --json` at %r" % (saved_threads(),))
        if not wait_for(lambda: find(main_window(), "label", lambda n: n.startswith("Your limit: up to ")), 10):
            fail("after the save the CPU section does not name Your limit: %r"
                 % [n.name for n in walk(main_window()) if "image/codec" in (n.name or "")])
        # The picker kept the keyboard through the save: Down opens it again.
        keys("Down")
        if not wait_for(lambda: states(find(main_window(), "combo box", lambda n: n == "Image processing thread limit"))
                        .contains(pyatspi.STATE_EXPANDED), 5):
            fail("Down after the save did not open the thread limit again")
        keys("Escape")
        wait_for(lambda: not states(find(main_window(), "combo box", lambda n: n == "Image processing thread limit"))
                 .contains(pyatspi.STATE_EXPANDED), 5)
        if saved_threads() != 2:
            fail("after Down and Escape the saved thread limit is %r" % (saved_threads(),))
    screenshot(os.path.join(OUT, "resources.png"))

    focus_window(gui)
    if not escape_sheet():
        fail("Escape left the Resources sheet open")
    stop(gui, "the window")
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()

sys.exit(1 if failures else 0)
