# The window's own upkeep beside a headless session, seen from the shell:
# with the window in front and no camera connected, `--session gui
# activity` shows the desktop actor's discover about 8 s after the last one
# ended, and 30 s after once three in a row found the same cameras. Then an
# agent connects a camera in the window's session and captures from it, and
# the activity drawer's "Copy log" puts that capture on the clipboard as the
# agent's, read back with xclip.
#
# background_discovery.py EXECUTABLE OUT_DIR: prints one line per failed
# check and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import os
import re
import subprocess
import sys
import time

import pyatspi

import reader
from reader import app_window, button, fail, failures, focus_window, press, screenshot, stop, stop_window, wait_for

EXE, OUT = sys.argv[1], sys.argv[2]
FAST, SLOW = 8.0, 30.0


def cli(*args):
    return reader.cli(EXE, *args)


def desktop_discovers(actor, seen):
    """Adds the finished discovers of the window's actor to `seen` (id →
    (submitted, finished) in seconds); the session lists only recent ones."""
    reply = cli("--session", "gui", "activity")
    for a in reply.get("result", {}).get("activity", []) if reply.get("ok") else []:
        if a.get("operation") == "discover" and a.get("actor", {}).get("id") == actor and a.get("finished_at_ms"):
            seen[a["id"]] = (a["submitted_at_ms"] / 1000.0, a["finished_at_ms"] / 1000.0)
    return seen


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=30)
    return done.stdout if done.returncode == 0 else ""


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
serve = subprocess.Popen([EXE, "serve", "--name", "bench", "-c", "sim:0"],
                         stdout=open(os.path.join(OUT, "serve.txt"), "w"), stderr=subprocess.STDOUT)
gui = None
try:
    if not wait_for(lambda: "bench" in reader.sessions(EXE), 30):
        sys.exit("the bench session did not start")
    gui = subprocess.Popen([EXE, "gui"], stdout=open(os.path.join(OUT, "gui.txt"), "w"), stderr=subprocess.STDOUT)
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    # Discovery in the background runs only while a window has the focus.
    focus_window(gui)

    # The first discover and four after it: three at the fast pace, then,
    # the result unchanged three times, one at the slow pace.
    actor = "desktop:%d" % gui.pid
    seen = {}
    wait_for(lambda: len(desktop_discovers(actor, seen)) >= 5, 4 * (FAST + 4) + SLOW + 8)
    runs = [seen[k] for k in sorted(seen)]
    if len(runs) < 5:
        fail("%d discovers by %s within the wait, not 5: %r" % (len(runs), actor, runs))
    else:
        # From the end of one to the start of the next; the focus arriving
        # after the first one ended may hold the second back a little.
        gaps = [round(runs[i + 1][0] - runs[i][1], 1) for i in range(4)]
        print("discovers %.1f s apart" % gaps[0] + "".join(", %.1f" % g for g in gaps[1:]))
        for i, (gap, pace) in enumerate(zip(gaps, (FAST, FAST, FAST, SLOW))):
            if not pace - 0.5 <= gap <= pace + (3.0 if i == 0 else 2.0):
                fail("discover %d came %.1f s after the one before, not about %d s: %r" % (i + 2, gap, pace, gaps))

    # An agent's capture in the window's session, copied from its drawer.
    agent = ("--session", "gui", "--actor", "bot", "--actor-kind", "agent")
    connected = cli(*agent, "connect", "sim:0")
    if not connected.get("ok"):
        fail("the agent could not connect sim:0 in the window's session: %r" % connected)
    shot = os.path.join(OUT, "shot.png")
    captured = cli(*agent, "capture", "-o", shot)
    if not captured.get("ok") or not os.path.exists(shot):
        fail("the agent's capture did not save %s: %r" % (shot, captured))
    activity = wait_for(lambda: button("Session activity"), 30)
    if not activity:
        fail("no Activity button once a camera is connected")
    else:
        press(activity)
        copy = wait_for(lambda: button("Copy activity log"), 10)
        if not copy:
            fail("the activity drawer has no Copy activity log button")
        else:
            press(copy)
            # "{time} [{name} [{id}] · AI agent / Done] [{camera}] {label}"
            want = re.compile(r"^\S+ \[bot \[[^\]]+\] · AI agent / Done\] \[sim:0\] Capture .*shot\.png$")
            if not wait_for(lambda: any(want.match(l) for l in clipboard().splitlines()), 10):
                fail("the copied log has no line of the agent's capture: %r" % clipboard())
        screenshot(os.path.join(OUT, "activity.png"))
    stop_window(gui)
    stop(serve, "serve")
finally:
    for child in (gui, serve):
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()

sys.exit(1 if failures else 0)
