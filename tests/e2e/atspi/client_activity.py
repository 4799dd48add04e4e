# Another client's work as a screen reader hears it: `set ExposureTime=2000`
# from the shell is announced in the window's notice with its participant
# ("Participant: Human · cli:<pid>"); the activity panel (Ctrl+J) lists it
# as "CLI <pid> [cli:<pid>] · …" inside a group "Command N" under a
# "Command updates · <date>" heading; a connect from the shell to an
# address carrying a password is in what "Copy log" puts on the clipboard
# (read with xclip), without that password.
#
# client_activity.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import json
import os
import re
import subprocess
import sys

import pyatspi

import reader
from reader import app_window, fail, failures, focus_window, key, press, pump, screenshot, stop, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
SECRET = "e2eSecret42pw"


def cli(*args):
    """The shell's process id and its JSON answer."""
    child = subprocess.Popen([EXE, "--json", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = child.communicate(timeout=60)
    try:
        return child.pid, json.loads(out)
    except ValueError:
        return child.pid, {"ok": False, "stdout": out, "stderr": err}


def nodes(role=None):
    window = app_window()
    return [n for n in walk(window) if role is None or n.getRoleName() == role] if window else []


def heard(text):
    """A node whose name or description holds the text."""
    return next((n for n in nodes() if text in (n.name or "") or text in (n.description or "")), None)


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return done.stdout if done.returncode == 0 else None


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 30):
        sys.exit("the window did not appear on the accessibility bus")
    if not wait_for(lambda: cli("--session", "gui", "get", "ExposureTime")[1].get("ok"), 30):
        sys.exit("the window's session answers no ExposureTime")

    pid, reply = cli("--session", "gui", "set", "ExposureTime=2000")
    if not reply.get("ok"):
        fail("set ExposureTime=2000 from the shell: %r" % reply)
    participant = "Participant: Human \u00b7 cli:%d" % pid
    if not wait_for(lambda: heard(participant), 20):
        fail("no notice reads %r" % participant)

    # A sign-in carried in an address the shell connects to.
    cli("--session", "gui", "connect", "rtsp://admin:%s@127.0.0.1:9/stream" % SECRET, "--timeout-ms", "500")

    focus_window(gui)
    key("ctrl+j")
    row_start = "CLI %d [cli:%d] \u00b7 " % (pid, pid)

    def command_group():
        for g in nodes():
            if re.fullmatch(r"Command \d+", g.name or "") and any(
                    (n.name or "").startswith(row_start) for n in walk(g)):
                return g
        return None

    group = wait_for(command_group, 20)
    if not group:
        fail("the activity panel has no group \"Command N\" with a row starting %r" % row_start)
    headings = [n.name for n in nodes("heading") if (n.name or "").startswith("Command updates \u00b7 ")]
    if not headings:
        fail("the activity panel has no \"Command updates · <date>\" heading")
    elif not re.fullmatch(r"Command updates \u00b7 \d{4}-\d{2}-\d{2}", headings[0]):
        fail("the date heading reads %r" % headings[0])
    screenshot(os.path.join(OUT, "activity.png"))

    copy = wait_for(lambda: reader.button("Copy activity log"), 10)
    if not copy:
        fail("the activity panel has no Copy activity log button")
    else:
        press(copy)
        text = wait_for(lambda: (lambda t: t if t and "cli:%d" % pid in t else None)(clipboard()), 10)
        if not text:
            fail("Copy log put no log naming cli:%d on the clipboard: %r" % (pid, clipboard()))
        elif SECRET in text:
            fail("the copied log shows the password: %r" % text)
        elif "127.0.0.1:9" not in text:
            # Without the connect in it, the log's lack of a password says nothing.
            fail("the copied log does not list the connect to 127.0.0.1:9: %r" % text)
finally:
    stop(gui, "the window")
sys.exit(1 if failures else 0)
