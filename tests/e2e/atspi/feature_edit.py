# Edits a camera feature in the workbench window as a screen reader user
# does, beside a headless session of its own camera: the Features column
# found and searched, a refused value's reason read, Gain typed and applied, the camera's value read from the shell,
# Ctrl+Z taking the change back, a value set from the shell shown, and the
# other session left untouched.
#
# feature_edit.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import re
import signal
import subprocess
import sys

import pyatspi

from reader import app_window, fail, failures, find, press, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]


def cli(*args):
    done = subprocess.run([EXE, "--json", *args], capture_output=True, text=True, timeout=30)
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {"ok": False, "stdout": done.stdout, "stderr": done.stderr}


def gain(session):
    reply = cli("--session", session, "get", "Gain")
    if not reply.get("ok"):
        return None
    return reply["result"]["features"][0]["value"]


def sessions():
    reply = cli("sessions")
    return {s.get("name") for s in reply.get("result", {}).get("sessions", [])} if reply.get("ok") else set()


def stop(child, name):
    child.send_signal(signal.SIGINT)
    try:
        if child.wait(20) != 0:
            fail("%s ended with status %d on Ctrl-C" % (name, child.returncode))
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        fail("%s did not end within 20 s of Ctrl-C" % name)


# The Features column open from the start, as a person left it.
# (private, as the window writes it).
with os.fdopen(os.open(os.path.join(OUT, "gui.prefs.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as prefs:
    json.dump({"inspector_open": True}, prefs)

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
serve_log = open(os.path.join(OUT, "serve.txt"), "w")
serve = subprocess.Popen([EXE, "serve", "--name", "bench", "-c", "sim:0"], stdout=serve_log, stderr=subprocess.STDOUT)
gui = None
try:
    if not wait_for(lambda: "bench" in sessions(), 30):
        sys.exit("the bench session did not start")
    log = open(os.path.join(OUT, "gui.txt"), "w")
    gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    field = wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain"), 30)
    search = wait_for(lambda: find(app_window(), "text", lambda n: n == "Search features")) if field else None
    if not field:
        fail("no Gain field in the Features column: %r"
             % sorted({n.name for n in walk(app_window()) if n.getRoleName() == "text"}))
    elif not search:
        fail("the Features column has no search field")
    else:
        # The search field filters the column; cleared, all is back.
        search.queryEditableText().setTextContents("gain")
        if not wait_for(lambda: find(app_window(), "label", lambda n: re.fullmatch(r"\d+ of 9 features", n))):
            fail("searching for gain shows no match count: %r"
                 % sorted({n.name for n in walk(app_window()) if n.getRoleName() == "label"}))
        wait_for(lambda: find(app_window(), "text", lambda n: n == "Search features")).queryEditableText() \
            .setTextContents("")
        if not wait_for(lambda: find(app_window(), "label", lambda n: n == "9 settings")):
            fail("clearing the search does not bring back the 9 settings")

        # A value past the maximum is refused in the field, with the reason as its description.
        before = gain("gui")
        wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain")).queryEditableText().setTextContents("99")
        refused = wait_for(lambda: "24" in (find(app_window(), "text", lambda n: n == "Gain").description or ""))
        if not refused:
            fail("Gain 99 has no error description: %r"
                 % find(app_window(), "text", lambda n: n == "Gain").description)
        field = wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain"))
        field.queryEditableText().setTextContents("6")
        apply = wait_for(lambda: find(app_window(), "push button", lambda n: n == "Apply"))
        if not apply:
            fail("typing 6 into Gain offered no Apply")
        else:
            press(apply)
        if wait_for(lambda: gain("gui") == 6.0, 20) is None or gain("gui") != 6.0:
            fail("the camera's Gain is %r after applying 6 (was %r)" % (gain("gui"), before))
        heard = wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain").queryText().getText(0, -1) == "6")
        if not heard:
            fail("the Gain field does not read 6 after the write")
        history = subprocess.run([EXE, "--session", "gui", "history"], capture_output=True, text=True, timeout=30)
        if "Gain" not in history.stdout:
            fail("the session's history does not list the Gain change: %r" % history.stdout)
        subprocess.run(["import", "-window", "root", os.path.join(OUT, "edited.png")], check=False)

        # Ctrl+Z in the window takes the change back on the camera.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(gui.pid), "--name", ""],
                               capture_output=True, text=True, timeout=30).stdout.split()
        if found:
            subprocess.run(["xdotool", "windowfocus", found[-1]], check=False, timeout=30)
        subprocess.run(["xdotool", "key", "ctrl+z"], check=False, timeout=30)
        if wait_for(lambda: gain("gui") == before, 20) is None or gain("gui") != before:
            fail("Ctrl+Z left the camera's Gain at %r (was %r)" % (gain("gui"), before))
        back = wait_for(lambda: "Undid" in " ".join(n.name or "" for n in walk(app_window())
                                                      if n.getRoleName() == "label"))
        if not back:
            fail("the window did not say what it undid")

        # A value set from the shell shows in the open column.
        cli("--session", "gui", "set", "Gain=3")
        if not wait_for(lambda: find(app_window(), "text", lambda n: n == "Gain").queryText().getText(0, -1) == "3"):
            fail("Gain set to 3 from the shell does not show in the Features column")
    if gain("bench") != 0.0:
        fail("the bench session's Gain changed to %r" % gain("bench"))
    subprocess.run(["import", "-window", "root", os.path.join(OUT, "screen.png")], check=False)
finally:
    if gui:
        stop(gui, "the window")
    stop(serve, "serve")

sys.exit(1 if failures else 0)
