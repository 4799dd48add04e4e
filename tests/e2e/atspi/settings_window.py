# Opens the Settings window from the keyboard and closes it again, as a
# screen reader user does: Ctrl+, in the workbench window opens a second
# window titled "Settings" whose controls read as they should (check boxes
# with their state, the masked key field once its card is open), Ctrl+,
# again raises it rather than opening another, a choice made there reaches
# the saved preferences, Tab moves among its own controls, its performance
# note tells the mode in force, it stands in the middle of the screen, an
# appearance chosen with Space is checked under its one description, and Escape closes
# it at the first press, a button having the focus or not, while the
# workbench stays.
#
# settings_window.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import signal
import subprocess
import sys

import pyatspi

from reader import app_windows as windows, fail, failures, find, press, screenshot, states, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]


def window_named(name):
    return next((w for w in windows() if (w.name or "") == name), None)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.split()


def focus(child, name):
    found = xdotool("search", "--onlyvisible", "--pid", str(child.pid), "--name", "^%s$" % name)
    if found:
        xdotool("windowfocus", found[-1])
        wait_for(lambda: False, 0.3)
    return bool(found)


def keys(*chords):
    xdotool("key", "--clearmodifiers", *chords)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    main = wait_for(lambda: next((w for w in windows() if (w.name or "") != "Settings"), None))
    if not main:
        sys.exit("the window did not appear on the accessibility bus")
    focus(gui, "Rudivedava")
    keys("ctrl+comma")
    settings = wait_for(lambda: window_named("Settings"))
    if not settings:
        fail("Ctrl+, opened no window titled Settings: %r" % [w.name for w in windows()])
    else:
        simulated = wait_for(lambda: find(window_named("Settings"), "check box",
                                          lambda n: n == "Include simulated cameras"))
        if not simulated:
            fail("no Include simulated cameras check box: %r"
                 % sorted({(n.getRoleName(), n.name) for n in walk(settings) if n.name}))
        elif not states(simulated).contains(pyatspi.STATE_CHECKED):
            fail("gui --simulate shows Include simulated cameras unchecked")
        if not find(settings, "push button", lambda n: n == "Close Settings"):
            fail("no Close Settings button")
        auto = find(settings, "check box", lambda n: n == "Start the live view when a camera connects")
        if auto:
            # On by default; pressed, it is off.
            if not states(auto).contains(pyatspi.STATE_CHECKED):
                fail("Start the live view is unchecked before anything was chosen")
            press(auto)
            if not wait_for(lambda: not states(find(window_named("Settings"), "check box",
                                                    lambda n: n == "Start the live view when a camera connects"))
                            .contains(pyatspi.STATE_CHECKED)):
                fail("pressing Start the live view did not uncheck it")
        header = find(settings, "push button", lambda n: n == "Prompt measurement keys")
        if header:
            press(header)
            field = wait_for(lambda: find(window_named("Settings"), "password text", lambda n: n.endswith("API key")))
            if not field:
                fail("the open keys card shows no masked API key field")
        else:
            fail("no Prompt measurement keys header")
        screenshot(os.path.join(OUT, "settings.png"))

        # Under Xvfb the picture is drawn in software, which Automatic answers
        # with Efficient: the note says what the preview does.
        chose = find(window_named("Settings"), "label", lambda n: n.startswith("Automatic chose"))
        if chose and chose.name == "Automatic chose Smooth for this computer.":
            fail("Settings says Automatic chose Smooth while the preview is drawn in software")

        # Tab moves among the Settings window's own controls; Escape with a
        # button focused closes the window at once.
        def focused_control():
            return next(((n.getRoleName(), n.name) for n in walk(window_named("Settings"))
                         if n.getRoleName() != "frame" and states(n).contains(pyatspi.STATE_FOCUSED)), None)
        focus(gui, "Settings")
        before = focused_control()
        keys("Tab")
        moved = wait_for(lambda: (lambda now: now if now and now != before else None)(focused_control()), 5)
        if not moved:
            fail("Tab in the Settings window moved its focus nowhere (from %r)" % (before,))
        else:
            keys("Escape")
            if not wait_for(lambda: window_named("Settings") is None, 5):
                fail("the first Escape with %r focused left the Settings window open" % (moved,))

        # Again from the workbench window: the one settings window comes
        # forward, in the middle of the screen.
        focus(gui, "Rudivedava")
        keys("ctrl+comma")
        wait_for(lambda: window_named("Settings"))
        keys("ctrl+comma")
        wait_for(lambda: False, 1.0)
        if len([w for w in windows() if (w.name or "") == "Settings"]) != 1:
            fail("a second Ctrl+, opened another settings window")
        shown = window_named("Settings")
        if shown:
            box = shown.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            screen = [int(v) for v in xdotool("getdisplaygeometry")]
            middle = (box.x + box.width / 2, box.y + box.height / 2)
            if abs(middle[0] - screen[0] / 2) > 40 or abs(middle[1] - screen[1] / 2) > 60:
                fail("the Settings window at %d,%d %dx%d is not centred on the %dx%d screen"
                     % (box.x, box.y, box.width, box.height, screen[0], screen[1]))

        # Dark chosen with Space is checked, the row's description stays, and the first
        # Escape closes the window.
        focus(gui, "Settings")
        dark = wait_for(lambda: find(window_named("Settings"), "radio button", lambda n: n == "Dark"))
        if not dark:
            fail("no Dark choice in Settings")
        else:
            dark.queryComponent().grabFocus()
            wait_for(lambda: states(find(window_named("Settings"), "radio button", lambda n: n == "Dark"))
                     .contains(pyatspi.STATE_FOCUSED), 5)
            keys("space")
            if not wait_for(lambda: states(find(window_named("Settings"), "radio button", lambda n: n == "Dark"))
                            .contains(pyatspi.STATE_CHECKED), 5):
                fail("Space did not choose Dark")
            if not find(window_named("Settings"), "label",
                        lambda n: n == "System follows your computer’s light or dark appearance."):
                fail("the appearance row lost its description: %r"
                     % sorted({n.name for n in walk(window_named("Settings")) if n.name and "appearance" in n.name}))
            keys("Escape")
            if not wait_for(lambda: window_named("Settings") is None, 5):
                fail("after choosing an appearance with Space the first Escape left the Settings window open")
        if not windows():
            fail("closing the settings closed the workbench too")
    gui.send_signal(signal.SIGINT)
    try:
        if gui.wait(20) != 0:
            fail("the window ended with status %d on Ctrl-C" % gui.returncode)
    except subprocess.TimeoutExpired:
        gui.kill()
        gui.wait()
        fail("the window did not end within 20 s of Ctrl-C")
    try:
        with open(os.path.join(OUT, "gui.prefs.json")) as f:
            saved = json.load(f)
            if saved.get("auto_start") is not False or saved.get("appearance") != "dark":
                fail("the live-view and appearance choices were not saved: %s"
                     % open(os.path.join(OUT, "gui.prefs.json")).read())
    except (OSError, ValueError) as e:
        fail("no readable gui.prefs.json after quitting: %s" % e)
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()

sys.exit(1 if failures else 0)
