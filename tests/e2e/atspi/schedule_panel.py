# Schedules a capture from the window's side panel as a screen reader user
# does, beside a headless session of its own camera: the Capture options
# card opened, "Capture on a schedule" ticked, 10 frames back to back after
# a 30 s delay read as "10 frames, captured consecutively", "Schedule
# capture" pressed, the job listed by `--session gui jobs`, and the job
# card's Stop heard and seen to cancel it from the shell; the other session
# has no job.
#
# schedule_panel.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import subprocess
import sys

import pyatspi

import reader
from reader import app_window, button, fail, failures, named, press, screenshot, states, stop, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]


def cli(*args):
    return reader.cli(EXE, *args)


def jobs(session):
    reply = cli("--session", session, "jobs")
    return reply["result"]["jobs"] if reply.get("ok") else None


def field(name):
    return wait_for(lambda: named(("entry", "text"), name), 10)


def type_into(name, text):
    f = field(name)
    if not f:
        fail("no %s field in the capture panel" % name)
        return False
    f.queryEditableText().setTextContents(text)
    return True


with reader.window_beside_bench(EXE, OUT, {"sidebar_open": True}) as gui:
    header = wait_for(lambda: button("Capture options"), 30)
    if not header:
        sys.exit("the side panel has no Capture options card")
    press(header)
    box = wait_for(lambda: named(("check box",), "Capture on a schedule"), 10)
    if not box:
        fail("the Capture options card has no Capture on a schedule box")
    else:
        press(box)
        if not wait_for(lambda: states(named(("check box",), "Capture on a schedule")).contains(pyatspi.STATE_CHECKED)):
            fail("Capture on a schedule is not heard ticked after pressing it")
    if type_into("Capture count", "10") and type_into("Capture delay", "30") and type_into("Capture interval", "0"):
        summary = "10 frames, captured consecutively"
        if not wait_for(lambda: named(("label",), summary), 10):
            fail("the schedule does not read %r: %r" % (summary, sorted(
                {n.name for n in walk(app_window()) if n.getRoleName() == "label" and "frame" in (n.name or "")})))
        schedule = wait_for(lambda: button("Schedule capture"), 10)
        if not schedule:
            fail("no Schedule capture button")
        elif not states(schedule).contains(pyatspi.STATE_ENABLED):
            fail("Schedule capture is disabled with a camera and valid fields")
        else:
            press(schedule)
            listed = wait_for(lambda: jobs("gui"), 20)
            if not listed:
                fail("`--session gui jobs` lists no job after Schedule capture: %r" % cli("--session", "gui", "jobs"))
            else:
                job = listed[0]
                print("scheduled: job %s, %s of %s frames, every %s ms" % (
                    job.get("id"), job.get("captured"), job.get("count"), job.get("interval_ms")))
                if (job.get("count"), job.get("interval_ms"), job.get("status")) != (10, 0, "pending"):
                    fail("the listed job is %r" % job)
                screenshot(os.path.join(OUT, "scheduled.png"))
                stop_button = wait_for(lambda: button("Stop job %d" % job.get("id", 0)), 20)
                if not stop_button:
                    fail("the job's card has no Stop")
                else:
                    press(stop_button)
                    ended = wait_for(lambda: (jobs("gui") or [{}])[0].get("status") == "cancelled", 20)
                    if not ended:
                        fail("Stop left the job as %r" % jobs("gui"))
                    if not wait_for(lambda: named(("label",), "Cancelled"), 20):
                        fail("the job's card does not read Cancelled")
                    else:
                        print("stopped: %s" % jobs("gui")[0].get("status"))
                    screenshot(os.path.join(OUT, "cancelled.png"))
    if jobs("bench"):
        fail("the bench session has jobs: %r" % jobs("bench"))
sys.exit(1 if failures else 0)
