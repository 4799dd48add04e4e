# The Session analytics sheet's Prompt measurements tab read and driven as
# a screen reader user does, with sim:0 streaming and an unlocked, empty
# credential store: the tab opened from the toolbar's Analytics button,
# its model and interval fields read, an interval out of range refused with
# its sentence (the typed text kept, Start disabled), a good one taken, and
# a start without a saved key refused with the sentence that names the
# variables to set. No provider is reached: no key exists anywhere.
#
# measurements_tab.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any (77 when the window has no Analytics button or there
# is no gnome-keyring); the window's output is in OUT_DIR/gui.txt.
import os
import re
import subprocess
import sys

import pyatspi

from reader import (app_window, app_windows, button, fail, failures, find, focus_by_tab, key, keyring_missing, keys,
                    named, screenshot, states, streaming_analytics_button, stop_window, type_text, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]


def texts():
    return [n.name or "" for n in walk(app_window())]


def field(name):
    return find(app_window(), "text", lambda n: n == name)


def value(node):
    return node.queryText().getText(0, -1) if node is not None else None


def window_named(name):
    return next((w for w in app_windows() if (w.name or "") == name), None)


def xdotool_focus(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(gui.pid), "--name", "^%s$" % name],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowfocus", found[-1]], timeout=30, check=False)
        wait_for(lambda: False, 0.3)


def alert(text):
    return next((n for n in walk(app_window()) if n.getRoleName() == "alert" and text in (n.name or "")), None)


# An empty store of this run: a missing key, not a missing store.
missing = keyring_missing()
if missing:
    print("SKIP: " + missing)
    sys.exit(77)
env = {k: v for k, v in os.environ.items()
       if k not in ("OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GOOGLE_API_KEY", "GEMINI_API_KEY")}

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT, env=env)
try:
    analytics = streaming_analytics_button(gui)
    if not focus_by_tab(analytics):
        fail("Tab never reached the Analytics button")
    key("space")
    if not wait_for(lambda: button("Close Session analytics"), 10):
        fail("the Analytics button did not open the sheet: %r" % texts())
        sys.exit(1)
    tab = wait_for(lambda: next((n for n in walk(app_window()) if (n.name or "") == "Prompt measurements"
                                 and n.getRoleName() in ("page tab", "push button", "radio button")), None), 10)
    if not tab or not focus_by_tab(tab):
        fail("Tab never reached the Prompt measurements tab: %r" % texts())
        sys.exit(1)
    key("space")

    model = wait_for(lambda: field("Video analytics model ID"), 10)
    interval = field("Video analytics sample interval in seconds")
    if not model or not interval:
        fail("the tab lacks its model or interval field: %r" % texts())
        sys.exit(1)
    if value(model) != "gpt-6-luna":
        fail("the model field reads %r" % value(model))
    if value(interval) != "30":
        fail("the interval field reads %r" % value(interval))
    if interval.description != "One sampled image every 5 to 3,600 seconds.":
        fail("the interval field is described as %r" % interval.description)
    if not named(("combo box",), "Video analytics provider"):
        fail("no provider choice")
    if not focus_by_tab(interval):
        fail("Tab never reached the interval field")

    keys("ctrl+a", "BackSpace")
    type_text("2")
    if not wait_for(lambda: alert("Enter a whole sample interval from 5 to 3,600 seconds."), 5):
        fail("an interval of 2 is not refused with its sentence: %r" % texts())
    if value(field("Video analytics sample interval in seconds")) != "2":
        fail("the typed interval was not kept")
    start = button("Start collection")
    if not start or states(start).contains(pyatspi.STATE_ENABLED):
        fail("Start collection is not disabled with a bad interval")
    keys("ctrl+a", "BackSpace")
    type_text("45")
    if not wait_for(lambda: not alert("Enter a whole sample interval"), 5):
        fail("a good interval still shows the refusal")
    start = wait_for(lambda: (lambda b: b if b and states(b).contains(pyatspi.STATE_ENABLED) else None)(
        button("Start collection")), 5)
    if not start:
        fail("Start collection is not enabled with sim:0 streaming and a good interval")
    else:
        if not focus_by_tab(start):
            fail("Tab never reached Start collection")
        key("space")
        said = wait_for(lambda: alert("OPENAI_API_KEY"), 30)
        if not said:
            fail("a start without a key does not name the variable to set: %r" % texts())
        elif not re.search(r"no ChatGPT / OpenAI API key configured; set OPENAI_API_KEY or save a key in the app",
                           said.name):
            fail("the missing-key sentence reads %r" % said.name)
    screenshot(os.path.join(OUT, "measurements.png"))

    # The way to the keys: the Settings window opens on the key card for
    # the tab's provider, and removing its key asks first, Cancel focused.
    manage = named(("push button", "link"), "Manage API keys in Settings…")
    if not manage or not focus_by_tab(manage):
        fail("Tab never reached Manage API keys in Settings…")
    else:
        key("space")
        settings = wait_for(lambda: window_named("Settings"), 15)
        if not settings:
            fail("Manage API keys in Settings… opened no Settings window: %r" % [w.name for w in app_windows()])
        else:
            remove = wait_for(lambda: find(window_named("Settings"), "push button", lambda n: n == "Remove saved key"),
                              10)
            field = find(window_named("Settings"), "password text", lambda n: n == "ChatGPT / OpenAI API key")
            if not field:
                fail("the key card is not open on the tab's provider: %r" % [n.name for n in walk(settings)])
            if remove is None:
                fail("the key card has no Remove saved key")
            else:
                xdotool_focus("Settings")
                if not focus_by_tab(remove):
                    fail("Tab never reached Remove saved key")
                key("space")
                ask = wait_for(lambda: find(window_named("Settings"), "alert", lambda n:
                                            n == "Remove the saved ChatGPT / OpenAI API key?"), 10)
                cancel = find(window_named("Settings"), "push button", lambda n: n == "Keep the saved ChatGPT / OpenAI API key")
                if not ask or not cancel:
                    fail("Remove saved key did not ask first: %r" % [n.name for n in walk(window_named("Settings"))])
                elif not wait_for(lambda: states(cancel).contains(pyatspi.STATE_FOCUSED), 5):
                    fail("the question's Cancel does not have the focus")
                else:
                    key("space")
                    if not wait_for(lambda: not find(window_named("Settings"), "alert", lambda n:
                                                     n.startswith("Remove the saved")), 5):
                        fail("Cancel left the question open")
finally:
    stop_window(gui)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
