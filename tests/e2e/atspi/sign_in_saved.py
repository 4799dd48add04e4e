# A sign-in from start to forgetting, with the keyboard alone: the
# program's virtual RTSP camera behind a stand-in on loopback that wants
# "admin" and a password; its address typed after Ctrl+L opens the sign-in
# sheet; a wrong password is refused with the sheet's sentence; the right
# one, "Remember on this computer" ticked (as it starts), signs in (the stream starts and
# the shell's `login list` shows the address, its password in the
# credential store: gnome-keyring on the private session bus); in Settings
# (Ctrl+,) the saved sign-in's Forget asks first, naming the address, and
# only its Forget removes it.
#
# sign_in_saved.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import subprocess
import sys
import urllib.parse

import pyatspi

import reader
from reader import (AsksForSignIn, app_windows, fail, failures, focus_window, focused_name, keyring_missing, keys, stop,
                    stream_started, tab_to, type_text, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
PASSWORD = "hunter2-secret"
REFUSED = "That user name and password didn't work. Check them and try again."


def saved():
    reply = reader.cli(EXE, "login", "list")
    return [l.get("address") for l in reply.get("result", {}).get("logins", [])] if reply.get("ok") else None


def node(roles, name, root=None):
    return next((n for n in walk(root if root is not None else reader.app_window())
                 if n.getRoleName() in roles and (n.name or "") == name), None)


def settings():
    return next((w for w in app_windows() if (w.name or "") == "Settings"), None)


# A credential store of this run only, unlocked with a test password.
missing = keyring_missing()
if missing:
    print("skipped: the sign-in run needs a credential store: " + missing)
    sys.exit(77)

virtual = subprocess.Popen([EXE, "--json", "simulate", "run", "--preset", "rtsp", "--rtsp-port", "0", "--onvif-port", "0",
                            "--gige-port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
first = json.loads(virtual.stdout.readline() or "{}")
rtsp = urllib.parse.urlsplit(first.get("result", {}).get("rtsp", ""))
if not rtsp.port:
    sys.exit("the virtual camera did not start: %r" % first)
camera = AsksForSignIn(accept=("admin", PASSWORD), upstream=rtsp.port)
camera.start()
address = "rtsp://127.0.0.1:%d%s" % (camera.port, rtsp.path)

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(reader.app_window, 30):
        sys.exit("the window did not appear on the accessibility bus")
    if not wait_for(lambda: node(("text",), "Camera address"), 30):
        sys.exit("no connect field in the welcome view")
    focus_window(gui)
    keys("ctrl+l")
    type_text(address)
    keys("Return")
    if not wait_for(lambda: node(("password text",), "Password"), 40):
        sys.exit("the camera's request for a sign-in opened no sheet")
    if not wait_for(lambda: focused_name(("text",)) == "User name", 10):
        fail("the sheet does not start in User name: %r" % focused_name(("text",)))
    type_text("admin")
    keys("Tab")
    type_text("wrong")
    keys("Return")
    if not wait_for(lambda: node(("alert",), REFUSED), 40):
        fail("a wrong password is not refused with %r" % REFUSED)

    # The right password, remembered.
    if not tab_to("Password", ("password text",), limit=10):
        fail("Tab never reaches the password field (focus on %r)" % focused_name())
    keys("ctrl+a")
    type_text(PASSWORD)
    def remembered():
        return node(("check box",), "Remember on this computer").getState().contains(pyatspi.STATE_CHECKED)

    if tab_to("Remember on this computer", ("check box",), limit=10):
        if not remembered():
            keys("space")
        if not wait_for(remembered, 10):
            fail("Remember on this computer does not read ticked")
    else:
        fail("Tab never reaches Remember on this computer (is a credential store there?)")
    if tab_to("Sign in", limit=10):
        keys("Return")
    if not wait_for(lambda: node(("password text",), "Password") is None, 40):
        fail("the right password left the sheet open: %r"
             % [n.name for n in walk(reader.app_window()) if n.getRoleName() == "alert"])
    elif not stream_started(40):
        fail("the camera signed in to never streamed")
    if not camera.accepted:
        fail("the sign-in never reached the camera")
    key = wait_for(lambda: next((a for a in (saved() or []) if str(camera.port) in a), None), 20)
    if not key:
        fail("`login list` does not show the remembered sign-in: %r" % saved())

    # Forgotten in Settings, after its question.
    keys("ctrl+comma")
    if not wait_for(settings, 20):
        fail("Ctrl+, opened no Settings window")
    elif key:
        forget = wait_for(lambda: next((n for n in walk(settings()) if (n.name or "").startswith("Forget the sign-in for")
                                        and str(camera.port) in n.name), None), 20)
        if forget is None:
            fail("Settings lists no Forget for the saved sign-in")
        else:
            label = forget.name
            short = label[len("Forget the sign-in for "):]
            if not tab_to(label, limit=80):
                fail("Tab never reaches %r (focus on %r)" % (label, focused_name()))
            else:
                keys("space")
                question = "Forget the saved sign-in for %s?" % short
                if not wait_for(lambda: node(("alert",), question, settings()), 10):
                    fail("Forget asked no question %r" % question)
                if saved() != [key]:
                    fail("the question alone changed the saved sign-ins: %r" % saved())
                if not tab_to(label, limit=80):
                    fail("Tab never reaches the question's Forget (focus on %r)" % focused_name())
                else:
                    keys("space")
                    if not wait_for(lambda: saved() == [], 20):
                        fail("Forget left the sign-in saved: %r" % saved())
    with open(os.path.join(OUT, "gui.txt")) as out:
        if PASSWORD in out.read():
            fail("the window's output holds the password")
finally:
    stop(gui, "the window")
    camera.running = False
    virtual.terminate()
    virtual.wait()
sys.exit(1 if failures else 0)
