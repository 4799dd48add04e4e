# Signs in to a camera from the workbench window with the keyboard alone,
# as a screen reader user does: an address typed into the connect field and
# Enter; the camera (a stand-in on loopback that asks every request for a
# sign-in) asks, so the sign-in sheet opens with its user name field and
# its password field read as a password; the typed password never shows in
# the tree; the camera's refusal is read as the password field's
# description; Escape closes the sheet. The same camera given with `gui -c`
# opens the window with the sheet too.
#
# sign_in.py EXECUTABLE OUT_DIR: prints one line per failed check and exits
# 1 on any; the window's output is in OUT_DIR/gui.txt.
import os
import subprocess
import sys

import pyatspi

from reader import AsksForSignIn, app_window, fail, failures, screenshot, unnamed, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
PASSWORD = "hunter2-secret"


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=False, timeout=30)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=False, timeout=60)


def node(role, name):
    return next((n for n in walk(app_window()) if n.getRoleName() == role and (n.name or "") == name), None)


def holds(n, secret):
    text = (n.name or "") + (n.description or "")
    try:
        text += n.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    return secret in text


def focused(role):
    return next((n for n in walk(app_window()) if n.getRoleName() == role
                 and n.getState().contains(pyatspi.STATE_FOCUSED)), None)


def end(window):
    window.terminate()
    try:
        window.wait(timeout=20)
    except subprocess.TimeoutExpired:
        window.kill()
        window.wait()


camera = AsksForSignIn()
camera.start()
address = "rtsp://127.0.0.1:%d/live" % camera.port

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")

# The same camera given on the command line opens the window with the sheet.
given = subprocess.Popen([EXE, "gui", "-c", address], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 40):
        fail("`gui -c` with a camera that asks for a sign-in opened no window (status %r)" % given.poll())
    elif not wait_for(lambda: node("password text", "Password"), 40):
        fail("`gui -c` with a camera that asks for a sign-in opened no sign-in sheet: %r"
             % sorted({(n.getRoleName(), n.name) for n in walk(app_window()) if n.getRoleName() in ("text", "label")}))
finally:
    end(given)
wait_for(lambda: app_window() is None, 20)

gui = subprocess.Popen([EXE, "gui"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    # Ctrl+L puts the caret into the connect field.
    field = wait_for(lambda: node("text", "Camera address"))
    if not field:
        fail("no connect field in the welcome view")
    key("ctrl+l")
    if not wait_for(lambda: focused("text")):
        fail("Ctrl+L did not focus the connect field")
    type_text(address)
    key("Return")

    password = wait_for(lambda: node("password text", "Password"), 40)
    if not password:
        fail("the camera's request for a sign-in opened no sheet with a password field: %r"
             % sorted({(n.getRoleName(), n.name) for n in walk(app_window()) if n.getRoleName() in ("text", "label")}))
    else:
        if not node("text", "User name"):
            fail("the sign-in sheet has no User name field")
        # A modal dialog under its title, which a reader lists as a heading.
        sheet = node("dialog", "Sign in to camera")
        if not sheet or not sheet.getState().contains(pyatspi.STATE_MODAL):
            fail("the sign-in sheet is not a modal dialog named by its title")
        if not node("heading", "Sign in to camera"):
            fail("the sign-in sheet's title is not a heading")
        if unnamed(app_window()):
            fail("the sign-in sheet has controls without a name: %r" % unnamed(app_window()))
        intro = "127.0.0.1:%d/live needs a user name and password." % camera.port
        if not wait_for(lambda: node("label", intro)):
            fail("the sheet does not say %r" % intro)
        if (password.description or "") != "Sent only to this camera. Never saved in app preferences.":
            fail("the password field's description is %r" % password.description)
        # The caret starts in the empty user name.
        user = wait_for(lambda: focused("text"))
        if not user or user.name != "User name":
            fail("the sheet did not focus its User name field: %r" % (user.name if user else None))
        type_text("admin")
        key("Tab")
        type_text(PASSWORD)
        typed = wait_for(lambda: "•" in node("password text", "Password").queryText().getText(0, -1))
        if not typed:
            fail("the password field does not show the typed password masked")
        shown = [(n.getRoleName(), n.name) for n in walk(app_window()) if holds(n, PASSWORD)]
        if shown:
            fail("the typed password shows in the accessibility tree: %r" % shown)
        screenshot(os.path.join(OUT, "sign-in.png"))
        key("Return")
        refused = "That user name and password didn't work. Check them and try again."
        if not wait_for(lambda: (node("password text", "Password").description or "") == refused, 40):
            fail("the refusal is not the password field's description: %r"
                 % (node("password text", "Password").description if node("password text", "Password") else None))
        if not wait_for(lambda: node("alert", refused)):
            fail("the refusal is not read as an alert")
        if camera.offered == 0:
            fail("the sign-in never reached the camera")
        screenshot(os.path.join(OUT, "sign-in-refused.png"))
        key("Escape")
        if not wait_for(lambda: node("password text", "Password") is None):
            fail("Escape left the sign-in sheet open")
    with open(os.path.join(OUT, "gui.txt")) as out:
        if PASSWORD in out.read():
            fail("the window's output holds the password")
finally:
    end(gui)
    camera.running = False

sys.exit(1 if failures else 0)
