# What the screen reader scripts share: waiting on the accessibility bus
# while its events are pumped, walking and searching the tree, pressing a
# node or doing one of its actions, its states, the workbench window,
# opening the simulated camera and the Analytics button of its stream, keys sent to a window, the shell's JSON
# answers and sessions, Ctrl-C to a child, the window started beside a
# headless session, a camera that asks every request for a sign-in (and
# hands one that signs in over to a camera), what the statuses and alerts
# said, and the list of failed checks; the focus, Tab to a control and a menu's item
# with the keyboard; a window manager and the window it made active.
import base64
import contextlib
import ctypes
import ctypes.util
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import GLib

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def cli(exe, *args):
    """The JSON answer of `exe --json ARGS`, or a failed one with what it printed."""
    done = subprocess.run([exe, "--json", *args], capture_output=True, text=True, timeout=30)
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {"ok": False, "stdout": done.stdout, "stderr": done.stderr}


def feature_value(exe, feature, session="gui"):
    """The feature's value as the session's camera reads it, or None."""
    reply = cli(exe, "--session", session, "get", feature)
    if not reply.get("ok"):
        return None
    return reply["result"]["features"][0]["value"]


def sessions(exe):
    reply = cli(exe, "sessions")
    return {s.get("name") for s in reply.get("result", {}).get("sessions", [])} if reply.get("ok") else set()


def ended(child, name, how):
    """Waits for the child, which is to end with status 0 within 20 s of
    `how` (what asked it to end); killed when it does not."""
    try:
        if child.wait(20) != 0:
            fail("%s ended with status %d on %s" % (name, child.returncode, how))
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        fail("%s did not end within 20 s of %s" % (name, how))


def stop(child, name):
    """Ctrl-C to the child, which is to end with status 0 within 20 s."""
    child.send_signal(signal.SIGINT)
    ended(child, name, "Ctrl-C")


def pump(seconds=0.02):
    end = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while time.monotonic() < end:
        if not ctx.iteration(False):
            time.sleep(0.005)


def wait_for(cond, seconds=20.0):
    end = time.monotonic() + seconds
    while True:
        try:
            value = cond()
        except Exception:  # a node replaced while it was read
            value = None
        if value or time.monotonic() > end:
            return value
        pump(0.05)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(root, role, test):
    for n in walk(root):
        if n.getRoleName() == role and test(n.name or ""):
            return n
    return None


def act(node, name):
    """Does the node's action of that name (any letter case); False when it has none."""
    if node is None:
        return False
    a = node.queryAction()
    for i in range(a.nActions):
        if a.getName(i).lower() == name.lower():
            return a.doAction(i)
    return False


def press(node):
    for name in ("press", "click"):
        if act(node, name):
            return True
    fail("%r offers no press action" % (node.name if node else None))
    return False


def states(node):
    return node.getState() if node is not None else pyatspi.StateSet()


def app_windows():
    """The program's windows on the accessibility bus, in the order it made them."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "rudivedava":
            return [w for w in app if w is not None]
    return []


def app_window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "rudivedava":
            for w in app:
                return w
    return None


# Controls a screen reader announces by name.
CONTROLS = ("push button", "toggle button", "check box", "radio button", "combo box", "text", "password text",
            "slider", "spin button", "menu item", "check menu item", "page tab", "link")


class Said:
    """Every name a status or an alert of the window took since it was made,
    with its role, as the accessibility events tell it: a notice read from
    the tree can have been replaced (a search of the window's own ending) or
    have faded by the time a slow walk of a loaded machine reaches it."""

    ROLES = ("status bar", "alert")

    def __init__(self):
        self.names = []  # (role, name)
        pyatspi.Registry.registerEventListener(self._changed, "object:property-change:accessible-name")
        pyatspi.Registry.registerEventListener(self._added, "object:children-changed:add")

    def _keep(self, node):
        try:
            role = node.getRoleName() if node is not None else None
            if role in self.ROLES and node.name:
                self.names.append((role, node.name))
        except Exception:  # gone before it was read
            pass

    def _changed(self, event):
        self._keep(event.source)

    def _added(self, event):
        self._keep(event.any_data)

    def mark(self):
        """Where the names said from now on start."""
        return len(self.names)

    def heard(self, text, since=0, roles=ROLES):
        """A name said since the mark, or one the window shows now, in one of
        the roles, that holds the text (or passes it, when it is a test)."""
        test = text if callable(text) else (lambda name: text in name)
        said = next((n for r, n in self.names[since:] if r in roles and test(n)), None)
        if said:
            return said
        window = app_window()
        return next((n.name for n in walk(window) if n.getRoleName() in roles and test(n.name or "")),
                    None) if window else None


def unnamed(root):
    """The controls under root that a screen reader would announce without a name."""
    return [(n.getRoleName(), n.description or "") for n in walk(root)
            if n is not None and n.getRoleName() in CONTROLS and not (n.name or "").strip()]


def named(roles, name):
    return next((n for n in walk(app_window()) if n.getRoleName() in roles and (n.name or "") == name), None)


def button(name):
    return named(("push button", "toggle button"), name)


def saved_pictures(root):
    """The PNG files under root, in any folder."""
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.join(folder, n) for n in names if n.endswith(".png")]
    return found


def x_windows(child):
    """The child's windows on the X display, oldest first."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(child.pid), "--name", ""],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return [int(w) for w in found]


def focus_window(child):
    """Gives the child's window the keyboard, so that keys sent reach it."""
    found = x_windows(child)
    if found:
        subprocess.run(["xdotool", "windowfocus", str(found[-1])], check=False, timeout=30)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_button(x_window):
    """What a window manager sends when the window's close button is
    pressed (WM_DELETE_WINDOW); the tests' X server runs none."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("the X display cannot be opened")
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = x_window
    event.client.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, x_window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def key(name):
    subprocess.run(["xdotool", "key", name], check=False, timeout=30)


def keys(*names):
    """The keys one after the other, the window given time for each."""
    for n in names:
        key(n)
        pump(0.15)


def focused(roles=None):
    """The node of any of the program's windows that has the keyboard focus
    (of one of these roles), or None."""
    found = None
    # The window itself reads focused too: the innermost node is the one.
    for w in app_windows():
        for n in walk(w):
            if n.getState().contains(pyatspi.STATE_FOCUSED) and (roles is None or n.getRoleName() in roles):
                found = n
    return found


def focused_name(roles=None):
    n = focused(roles)
    return n.name if n is not None else None


def tab_to(name, role_names=("push button", "button"), limit=40):
    """Tab until the focus is on the control of that name."""
    for _ in range(limit):
        if focused_name(role_names) == name:
            return True
        keys("Tab")
    return False


MENU_ITEMS = ("menu item", "check menu item")


def menu_item(child, rights, name):
    """Opens the bar's menu `rights` places right of File and moves down to
    the item, then Enter; False when the keyboard never reaches it."""
    focus_window(child)
    keys("F10", *(["Right"] * rights))
    if not wait_for(lambda: focused_name(MENU_ITEMS), 5):
        keys("Escape", "Escape")
        return False
    for _ in range(20):
        if focused_name(MENU_ITEMS) == name:
            keys("Return")
            return True
        keys("Down")
    keys("Escape", "Escape")
    return False


def capture_panel_by_keyboard(exe, out, prefix=()):
    """`gui -c sim:0` (its output in OUT/gui.txt) streaming, and its capture
    panel shown from View › Capture; returns the window's process, ended
    at once when a step fails. The prefix runs the window (setpriv, say)."""
    pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
    log = open(os.path.join(out, "gui.txt"), "w")
    gui = subprocess.Popen([*prefix, exe, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
    if not wait_for(app_window, 30) or not stream_started():
        stop(gui, "the window")
        sys.exit("the window or the simulated camera's stream never showed")
    if not menu_item(gui, 2, "Capture"):
        stop(gui, "the window")
        sys.exit("View has no Capture the keyboard reaches")
    return gui


def capture_and_save(child):
    """File › Capture and Save with the keyboard; False when it is not reached."""
    if not menu_item(child, 0, "Capture and Save"):
        fail("File has no Capture and Save the keyboard reaches")
        return False
    return True


def type_text(text, delay=30):
    subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=False, timeout=60)
    pump(0.3)


def stop_window(child):
    """Ends the window with Ctrl-C, as a person in its terminal would."""
    child.send_signal(signal.SIGINT)
    try:
        rc = child.wait(20)
        if rc != 0:
            fail("the window ended with status %d on Ctrl-C" % rc)
    except subprocess.TimeoutExpired:
        child.kill()
        fail("the window did not end on Ctrl-C")


def screenshot(path):
    # A picture to look at: ImageMagick's, else FFmpeg's grab of the screen,
    # where either is at hand.
    for command in (["import", "-window", "root", path],
                    ["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", os.environ.get("DISPLAY", ":0"),
                     "-frames:v", "1", path]):
        try:
            if subprocess.run(command, check=False, timeout=30).returncode == 0:
                return
        except (FileNotFoundError, subprocess.TimeoutExpired):
            pass


def is_sim0_card(node):
    """The welcome card of sim:0: its detail line names the camera by its
    serial (S/N SIM0 · Simulator), its id only where a card still shows it."""
    said = (node.name or "") + " " + (node.description or "")
    return "S/N SIM0" in said or "sim:0" in said


def open_simulated_camera():
    """Chooses sim:0 in the welcome list and starts its stream; False when
    the window or the camera never shows."""
    if not wait_for(app_window):
        fail("the window did not appear on the accessibility bus")
        return False
    choice = wait_for(lambda: next((n for n in walk(app_window()) if n.getRoleName() == "push button"
                                    and is_sim0_card(n)), None))
    if not choice:
        fail("no camera sim:0 in the welcome list")
        return False
    press(choice)
    stream_started()
    return True


def stream_started(within=30, root=None):
    """The camera's stream running: a camera connected with "Start the live
    view when a camera connects" on (the default) starts by itself; a Start
    stream button still shown is pressed. False when neither comes."""
    def either():
        for n in walk(root if root is not None else app_window()):
            role, name = n.getRoleName(), n.name or ""
            # A Start stream shown disabled is a start already under way.
            if role == "push button" and name == "Start stream" and n.getState().contains(pyatspi.STATE_ENABLED):
                return n
            if role == "image" and "Live camera preview" in name:
                return n
        return None
    found = wait_for(either, within)
    if not found:
        return False
    if found.getRoleName() == "push button":
        press(found)
    return True


def focus_by_tab(node, limit=120):
    """Tabs until the node has the focus; False when it never does."""
    for _ in range(limit):
        if states(node).contains(pyatspi.STATE_FOCUSED):
            return True
        key("Tab")
        time.sleep(0.05)
    return False


def streaming_analytics_button(child):
    """The toolbar's Analytics button once the window of `child` shows and
    sim:0 streams. Exits 1 (after a failure line) when the window or the
    stream never comes, 77 when the window has no Analytics button."""
    if not wait_for(app_window):
        fail("the window did not appear on the accessibility bus")
        sys.exit(1)
    focus_window(child)
    if not stream_started():
        fail("sim:0 neither streams nor offers Start stream: %r" % [n.name or "" for n in walk(app_window())])
        sys.exit(1)
    wait_for(lambda: button("Stop stream"), 30)
    analytics = wait_for(lambda: button("Session analytics for all cameras"), 10)
    if not analytics:
        print("SKIP: the window has no Analytics button")
        sys.exit(77)
    return analytics


def open_side_panel():
    """Shows the side panel: open by default once a camera shows, its
    toolbar toggle pressed only when it is still closed."""
    toggle = wait_for(lambda: button("Capture and video"), 30)
    if not toggle:
        fail("no Capture and video button in the toolbar")
        return False

    def shown():
        now = states(button("Capture and video"))
        return now.contains(pyatspi.STATE_CHECKED) or now.contains(pyatspi.STATE_PRESSED)

    if not wait_for(shown, 5):
        press(toggle)
    return True


@contextlib.contextmanager
def window_beside_bench(exe, out, prefs):
    """The window (`gui -c sim:0`, its output in OUT/gui.txt) started with
    these saved preferences beside a headless session "bench" of its own
    simulated camera (OUT/serve.txt); yields the window's process once it is
    on the accessibility bus, and ends both with Ctrl-C afterwards."""
    # Private, as the window writes it.
    with os.fdopen(os.open(os.path.join(out, "gui.prefs.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
                   "w") as f:
        json.dump(prefs, f)
    pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
    serve_log = open(os.path.join(out, "serve.txt"), "w")
    serve = subprocess.Popen([exe, "serve", "--name", "bench", "-c", "sim:0"], stdout=serve_log,
                             stderr=subprocess.STDOUT)
    gui = None
    try:
        if not wait_for(lambda: "bench" in sessions(exe), 30):
            sys.exit("the bench session did not start")
        log = open(os.path.join(out, "gui.txt"), "w")
        gui = subprocess.Popen([exe, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
        if not wait_for(app_window):
            sys.exit("the window did not appear on the accessibility bus")
        yield gui
    finally:
        if gui is not None:
            stop(gui, "the window")
        stop(serve, "serve")


class AsksForSignIn(threading.Thread):
    """An RTSP server on loopback that answers every request 401; given the
    sign-in it accepts and the port of a camera on loopback, a connection
    that offers that sign-in is handed over to the camera from then on."""

    def __init__(self, accept=None, upstream=None):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.5)
        self.port = self.sock.getsockname()[1]
        self.running = True
        self.offered = 0  # requests that carried credentials
        self.accepted = 0  # connections handed over
        self.upstream = upstream
        self.token = None
        if accept:
            self.token = b"Basic " + base64.b64encode(("%s:%s" % accept).encode())

    def hand_over(self, conn, first):
        camera = socket.create_connection(("127.0.0.1", self.upstream), timeout=5)
        camera.sendall(first)

        def pipe(a, b):
            try:
                while self.running:
                    chunk = a.recv(65536)
                    if not chunk:
                        break
                    b.sendall(chunk)
            except OSError:
                pass
            finally:
                for s in (a, b):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

        conn.settimeout(None)
        camera.settimeout(None)
        threading.Thread(target=pipe, args=(camera, conn), daemon=True).start()
        pipe(conn, camera)

    def answer(self, conn):
        conn.settimeout(5)
        data = b""
        try:
            while self.running:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
                while b"\r\n\r\n" in data:
                    head, data = data.split(b"\r\n\r\n", 1)
                    cseq = b"1"
                    signed = False
                    for line in head.split(b"\r\n"):
                        if line.lower().startswith(b"cseq:"):
                            cseq = line.split(b":", 1)[1].strip()
                        if line.lower().startswith(b"authorization:"):
                            self.offered += 1
                            signed = self.token is not None and line.split(b":", 1)[1].strip() == self.token
                    if signed:
                        self.accepted += 1
                        self.hand_over(conn, head + b"\r\n\r\n" + data)
                        return
                    conn.sendall(b"RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq +
                                 b"\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n\r\n")
        except OSError:
            pass
        finally:
            conn.close()

    def run(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()


def keyring_missing():
    """Why the run has no credential store of its own, or None: the run's
    fixture (atspi_session.sh) starts gnome-keyring on the private D-Bus
    session, unlocked, its files in the run's folder, and ends it with the
    session."""
    said = os.environ.get("RDV_KEYRING", "no credential store was started for this run")
    return None if said == "ready" else said


@contextlib.contextmanager
def window_manager(out):
    """openbox managing the display, as a desktop's window manager does (its
    output in OUT/wm.txt); exits 77 (skipped) when it is not installed, and
    ends it afterwards."""
    try:
        wm = subprocess.Popen(["openbox"], stdout=open(os.path.join(out, "wm.txt"), "w"), stderr=subprocess.STDOUT)
    except FileNotFoundError:
        print("skipped: the window test needs openbox (scripts/setup.sh installs it)")
        sys.exit(77)
    try:
        yield wm
    finally:
        wm.terminate()
        wm.wait()


def active_window_name():
    """The title of the window the window manager has made active, or None."""
    done = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True, timeout=30)
    return done.stdout.strip() if done.returncode == 0 else None


def stand_in_opener(folder):
    """An xdg-open first on PATH (the folder returned) that only appends its
    argument count and arguments to folder/opened.txt."""
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$#" "$@" >> "%s"\n' % os.path.join(folder, "opened.txt"))
    os.chmod(script, 0o700)
    return folder


def opened(folder):
    """What the stand-in xdg-open in `folder` was handed, line by line."""
    try:
        with open(os.path.join(folder, "opened.txt")) as f:
            return f.read().splitlines()
    except OSError:
        return []
