# The window's own update checks against release lists on loopback. First
# a list that does not read, checked 30 s after the window opened, and then,
# with that server gone, a check started by hand from the Settings window:
# each leaves the Updates section's status line saying why and announces
# nothing in the workbench window. Then a second window, on a state folder
# of its own, finds a newer release at its first check and announces it;
# Help › "Update Available: 9.9.0…" opens the Software Update sheet, whose
# download goes to the browser (a stand-in xdg-open records it) and whose
# "Skip This Version" is kept in updates.json. Last, a third window, before
# any check of its own, opens the sheet from Help › "Check for Updates…":
# the sheet checks the list, offers 9.9.0, "Later" closes it, and "Skip This
# Version" of the sheet opened again is kept in updates.json.
#
# update_checks.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the windows' output is in OUT_DIR/gui.txt and
# OUT_DIR/newer/gui.txt.
import http.server
import json
import os
import socket
import subprocess
import sys
import threading

import pyatspi

from reader import (app_window, fail, failures, focus_window, key, opened, press, pump, screenshot, stand_in_opener,
                    stop_window, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
FIRST_CHECK = 30


NEWER = ('{"schema_version":1,"latest":"9.9.0","releases":[{"version":"9.9.0","assets":['
         '{"name":"rudivedava.tar.gz","os":"linux","arch":"x86_64","available":true,'
         '"sha256":"' + "a" * 64 + '","size":1234,"url":"files/app.tar.gz"}]}]}').encode()
ANNOUNCEMENT = "Rudivedava 9.9.0 is available. Choose Help › Check for Updates… for details."


class Releases(http.server.BaseHTTPRequestHandler):
    asked = 0
    body = b'{"schema_version": 1, "releases": ['  # cut short

    def do_GET(self):
        Releases.asked += 1
        body = Releases.body
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def rudivedava_windows():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "rudivedava":
            return [w for w in app if w is not None]
    return []


def settings_window():
    return next((w for w in rudivedava_windows() if (w.name or "") == "Settings"), None)


def texts(root):
    return [n.name or "" for n in walk(root)] if root is not None else []


def status_line():
    return next((t for t in texts(settings_window()) if t.startswith("Last check failed: ")), None)


def outcome_error():
    try:
        with open(os.path.join(OUT, "updates.json")) as f:
            return (json.load(f).get("last_outcome") or {}).get("error")
    except (OSError, ValueError):
        return None


def no_announcement(what):
    announced = [t for t in texts(app_window()) if " is available." in t]
    if announced:
        fail("%s was announced: %r" % (what, announced))


def serve_releases():
    server = http.server.HTTPServer(("127.0.0.1", 0), Releases)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/releases.json" % server.server_address[1]


def skipped(folder):
    try:
        with open(os.path.join(folder, "updates.json")) as f:
            return json.load(f).get("skipped")
    except (OSError, ValueError):
        return None


def sheet_button(name):
    return next((n for n in walk(app_window()) if n.getRoleName() == "push button" and (n.name or "") == name), None)


def open_from_help(item):
    """Help's item pressed from the in-window bar (Help is left of File)."""
    focus_window(gui)
    key("F10")
    pump(0.15)
    key("Left")
    found = wait_for(lambda: next((n for n in walk(app_window()) if n.getRoleName() == "menu item"
                                   and (n.name or "") == item), None), 5)
    if not found:
        key("Escape")
        key("Escape")
        return False
    return press(found)


def open_window(state, url, path=None):
    """The window on its own state folder, checking the list at `url`."""
    env = dict(os.environ, RUDIVEDAVA_UPDATE_URL=url, RUDIVEDAVA_SESSION_DIR=state, XDG_RUNTIME_DIR=state)
    if path:
        env["PATH"] = path + os.pathsep + env.get("PATH", "")
    env.pop("RUDIVEDAVA_UPDATE_CHECK", None)
    return subprocess.Popen([EXE, "gui"], env=env, stdout=open(os.path.join(state, "gui.txt"), "w"),
                            stderr=subprocess.STDOUT)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
server, url = serve_releases()
gui = open_window(OUT, url)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    if not wait_for(lambda: Releases.asked, FIRST_CHECK + 15):
        fail("the window did not ask for the release list within %d s" % (FIRST_CHECK + 15))
    elif not wait_for(lambda: outcome_error() == "malformed", 10):
        fail("the list that does not read was recorded as %r, not malformed" % outcome_error())
    wait_for(lambda: False, 2.0)  # a few ticks in which an announcement would show
    no_announcement("a list that does not read")

    focus_window(gui)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+comma"], check=False, timeout=30)
    if not wait_for(settings_window):
        sys.exit("Ctrl+, opened no Settings window")
    malformed = wait_for(status_line, 10)
    if not malformed or "format" not in malformed:
        fail("the Updates status line does not say the list did not read: %r" % malformed)

    # The server gone, a check by hand cannot reach it.
    server.shutdown()
    server.server_close()
    check = wait_for(lambda: next((n for n in walk(settings_window()) if n.getRoleName() == "push button"
                                   and (n.name or "") == "Check for a new version now"), None), 10)
    if not check:
        fail("the Updates section has no Check Now button: %r" % sorted(set(texts(settings_window()))))
    else:
        press(check)
        unreachable = wait_for(lambda: (status_line() or malformed) != malformed and status_line(), 30)
        if not unreachable:
            fail("after Check Now with no server the status line still reads %r" % status_line())
        screenshot(os.path.join(OUT, "update-failed.png"))
    no_announcement("an unreachable list")
    stop_window(gui)

    # A newer release, found by the first check of a window that never
    # checked before, is announced.
    newer = os.path.join(OUT, "newer")
    os.mkdir(newer, 0o700)
    Releases.body, Releases.asked = NEWER, 0
    server, url = serve_releases()
    gui = open_window(newer, url, stand_in_opener(newer))
    if not wait_for(app_window):
        sys.exit("the second window did not appear on the accessibility bus")
    if not wait_for(lambda: Releases.asked, FIRST_CHECK + 15):
        fail("the second window did not ask for the release list within %d s" % (FIRST_CHECK + 15))
    elif not wait_for(lambda: ANNOUNCEMENT in texts(app_window()), 20):
        fail("the newer release was not announced: %r" % [t for t in texts(app_window()) if "9.9" in t])
    else:
        screenshot(os.path.join(OUT, "update-announced.png"))
        if not open_from_help("Update Available: 9.9.0…"):
            fail("Help has no item Update Available: 9.9.0…")
        elif not wait_for(lambda: sheet_button("Skip This Version"), 10):
            fail("the Software Update sheet did not open: %r" % sorted(set(texts(app_window()))))
        else:
            heard = texts(app_window())
            glyphs = [t for t in heard if any(0xE000 <= ord(ch) <= 0xF8FF for ch in t)]
            if glyphs:
                fail("icon glyphs are read out: %r" % glyphs)
            for line in ("Software Update", "Rudivedava 9.9.0 is available", "You have 0.5.0.", "Later"):
                if line not in heard:
                    fail("the sheet does not read %r: %r" % (line, sorted(set(heard))))
            screenshot(os.path.join(OUT, "update-sheet.png"))
            download = next((n for n in walk(app_window()) if n.getRoleName() == "push button"
                             and (n.name or "").startswith("Download for ")), None)
            if not download:
                fail("the sheet has no Download button")
            else:
                press(download)
                wanted = url.rsplit("/", 1)[0] + "/files/app.tar.gz"
                if not wait_for(lambda: opened(newer) == ["1", wanted], 10):
                    fail("the browser was handed %r, not the one address %r" % (opened(newer), wanted))
            press(sheet_button("Skip This Version"))
            if not wait_for(lambda: skipped(newer) == "9.9.0", 10):
                fail("Skip This Version left updates.json's skipped at %r" % skipped(newer))
            if not wait_for(lambda: sheet_button("Skip This Version") is None, 5):
                fail("the sheet stayed open after Skip This Version")
    stop_window(gui)

    # Help › Check for Updates… before any check: the sheet checks the list.
    manual = os.path.join(OUT, "manual")
    os.mkdir(manual, 0o700)
    Releases.asked = 0
    gui = open_window(manual, url)
    if not wait_for(app_window):
        sys.exit("the third window did not appear on the accessibility bus")
    if not open_from_help("Check for Updates…"):
        fail("Help has no item Check for Updates…")
    elif not wait_for(lambda: sheet_button("Skip This Version"), 15):
        fail("Check for Updates… did not open a sheet offering the release: %r" % sorted(set(texts(app_window()))))
    else:
        if not Releases.asked:
            fail("the sheet offered a release without asking the list")
        heard = texts(app_window())
        for line in ("Software Update", "Rudivedava 9.9.0 is available", "Download for Linux x64", "Later"):
            if line not in heard:
                fail("the checked sheet does not read %r: %r" % (line, sorted(set(heard))))
        press(sheet_button("Later"))
        if not wait_for(lambda: sheet_button("Skip This Version") is None, 5):
            fail("Later left the sheet open")
        if skipped(manual) is not None:
            fail("Later changed updates.json's skipped to %r" % skipped(manual))
        if not open_from_help("Check for Updates…") or not wait_for(lambda: sheet_button("Skip This Version"), 10):
            fail("the sheet did not open again from Help")
        else:
            press(sheet_button("Skip This Version"))
            if not wait_for(lambda: skipped(manual) == "9.9.0", 10):
                fail("Skip This Version left updates.json's skipped at %r" % skipped(manual))
    server.shutdown()
    server.server_close()
    stop_window(gui)
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()

sys.exit(1 if failures else 0)
