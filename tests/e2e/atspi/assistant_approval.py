# A supervised assistant task as a screen reader user works it, against an
# OpenAI-compatible server on loopback, a private keyring and the stand-in
# portal, with the simulated camera connected: once the provider is set up
# and tested, a task in "Ask before each change" whose model sets
# ExposureTime raises the "Approval needed. …" alert and leaves the camera
# alone until Approve is pressed over AT-SPI; then the session (read with
# `--session gui get`) has the new value and the task finishes. Its
# "Export log…" writes the chosen file with permission 0600, one JSON
# record a line, the approval among them; exporting to that name again is
# refused with a sentence that says so, the file left as it was.
#
# assistant_approval.py EXECUTABLE OUT_DIR: prints one line per failed
# check and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import stat
import subprocess
import sys

import pyatspi

from assistant_setup import end_run, focus_node, main_window, named_in, node_in, open_quick_command, set_up_provider, \
    shows, start_task, start_window, window_shown
from chat_peer import ChatServer, serve, tool_names, tool_results
from reader import Said, fail, failures, feature_value, keyring_missing, keys, press, screenshot, states, stop, \
    wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gui", "platform", "qt", "portal",
                      "fake_portal.py")
EXPORT = os.path.join(OUT, "exports", "task-log.jsonl")
EXPOSURE = 25000.0
SET_EXPOSURE = {"camera": "sim:0", "values": [{"feature": "ExposureTime", "value": "25000", "expect": None}],
                "restart_stream": False}
EXPORTED = "Assistant action log exported."


class Provider(ChatServer):
    """The connection test's answers; for a task, the exposure change first
    and, once its result is back, the end of the task."""

    def do_POST(self):
        request = self.request_body()
        if "finish_task" not in tool_names(request):
            return self.connection_test(request)
        if not tool_results(request):
            self.call("set_camera_features", SET_EXPOSURE, "call_set")
        else:
            self.call("finish_task", {"outcome": "succeeded", "summary": "Exposure set to 25 ms."}, "call_finish")


def main_named(name):
    return named_in(main_window, name)


def names():
    return sorted({(n.getRoleName(), n.name) for n in walk(main_window()) if n.name})


def approval_alert():
    return next((n for n in walk(main_window()) if n.getRoleName() == "alert"
                 and (n.name or "").startswith("Approval needed.")), None)


def export_log():
    """Export log… from the keyboard."""
    if not focus_node(gui, main_window, "push button", "Export assistant task log"):
        return False
    keys("space")
    return True


missing = keyring_missing()
if missing:
    print("skipped: " + missing)
    sys.exit(77)

os.makedirs(os.path.dirname(EXPORT))
answers = os.path.join(OUT, "portal.json")
with open(answers, "w") as f:
    json.dump({"FileChooser Export assistant action log": EXPORT}, f)
portal = subprocess.Popen([sys.executable, PORTAL, answers], stdout=subprocess.PIPE, text=True)
if portal.stdout.readline().strip() != "ready":
    sys.exit("the stand-in portal did not start")

server, base_url = serve(Provider)

said = Said()
gui = start_window(EXE, OUT, "-c", "sim:0")
try:
    window_shown(gui)
    set_up_provider(gui, base_url)
    if not open_quick_command(gui):
        sys.exit("Open Quick Command showed no request field")
    before = feature_value(EXE, "ExposureTime")
    if before is None or float(before) == EXPOSURE:
        sys.exit("the session reads ExposureTime as %r before the task" % before)

    start_task(gui, "Set the exposure to 25 ms")

    # Supervised: the change waits for the person, announced as an alert.
    alert = wait_for(approval_alert, 60)
    if not alert:
        sys.exit("the task raised no \"Approval needed.\" alert: %r" % names())
    if "Set camera settings" not in alert.name:
        fail("the alert does not name the action: %r" % alert.name)
    if float(feature_value(EXE, "ExposureTime") or 0) == EXPOSURE:
        fail("ExposureTime changed before the approval")
    screenshot(os.path.join(OUT, "approval.png"))
    approve = node_in(main_window, "push button", "Approve assistant action")
    if not approve or not states(approve).contains(pyatspi.STATE_ENABLED):
        sys.exit("the approval offers no enabled Approve: %r" % names())
    press(approve)
    if not wait_for(lambda: float(feature_value(EXE, "ExposureTime") or 0) == EXPOSURE, 30):
        fail("after Approve the session reads ExposureTime %r, not %r" % (feature_value(EXE, "ExposureTime"), EXPOSURE))
    if not wait_for(lambda: approval_alert() is None, 20):
        fail("the approval alert stays after Approve")

    # The finished task's action log, exported through the save dialog; the
    # window says so in its notice, heard over the sheet.
    since = said.mark()
    if shows(lambda: main_named("Exposure set to 25 ms."), 60, "the task did not finish: %r" % names()) and export_log():
        if shows(lambda: os.path.exists(EXPORT) and said.heard(EXPORTED, since), 30,
                 "Export log\u2026 wrote no %s, or the window did not say %r: %r" % (EXPORT, EXPORTED, names())):
            mode = stat.S_IMODE(os.stat(EXPORT).st_mode)
            if mode != 0o600:
                fail("the exported log has mode %o, not 600" % mode)
            with open(EXPORT, "rb") as fh:
                exported = fh.read()
            records = []
            try:
                records = [json.loads(line) for line in exported.decode().split("\n")[:-1]]
            except ValueError as e:
                fail("a line of the exported log is not JSON: %s" % e)
            if not exported.endswith(b"\n") or not records:
                fail("the exported log is not JSON Lines: %r" % exported[:200])
            approvals = [r for r in records if r.get("kind") == "approval"]
            if [(r.get("decision"), r.get("tool")) for r in approvals] != [("approved", "set_camera_features")]:
                fail("the exported log does not hold the one approval: %r" % approvals)
            if records and records[-1].get("kind") != "end":
                fail("the exported log does not end with the task's end: %r" % records[-1])
            screenshot(os.path.join(OUT, "exported.png"))

            # The same name again: refused in words that say why, the file
            # left as it was.
            if export_log():
                refusal = wait_for(lambda: next((n for n in walk(main_window()) if n.getRoleName() == "alert"
                                                 and EXPORT in (n.name or "")), None), 30)
                if not refusal or "File exists" not in refusal.name:
                    fail("a second export to %s is not refused in an alert naming it: %r" % (EXPORT, names()))
            with open(EXPORT, "rb") as fh:
                if fh.read() != exported:
                    fail("a second export changed the exported log")
    stop(gui, "the window")
finally:
    end_run(gui, server)
    portal.terminate()
    portal.wait()

sys.exit(1 if failures else 0)
