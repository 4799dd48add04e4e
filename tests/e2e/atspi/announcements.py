# What a screen reader hears from the window, end to end over AT-SPI: no
# button or field without a name in the welcome view, under the sign-in
# sheet, in the live view of a streaming camera, the quick guide and the
# agent briefing; each sheet's title read as a heading; a camera that
# cannot be reached read as an alert, a notice as a status, the About
# page under its heading;
# "Discover Cameras" pressed by the reader starts a search; while the
# sign-in sheet is in front F10 opens no menu bar behind it and the
# desktop's global menu (read from a stand-in registrar on the test's
# bus) shows Discover Cameras disabled.
#
# announcements.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import os
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

import reader
from reader import (AsksForSignIn, app_windows, fail, failures, focus_window, key, named, open_simulated_camera,
                    press, pump, screenshot, stop_window, unnamed, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
ITEMS = ("menu item", "check menu item")


def everything():
    for w in app_windows():
        yield from walk(w)


def nodes(role):
    return [n for n in everything() if n.getRoleName() == role]


def node(role, name):
    return next((n for n in nodes(role) if (n.name or "") == name), None)


def item(name):
    return named(ITEMS, name)


def enabled(n):
    return n is not None and n.getState().contains(pyatspi.STATE_ENABLED)


def all_named(where):
    """Fails when a window of the program holds a button or field without a name."""
    found = [(w.name, u) for w in app_windows() for u in unnamed(w)]
    if found:
        fail("%s has controls without a name: %r" % (where, found))


def keys(*names):
    for n in names:
        key(n)
        pump(0.15)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=False, timeout=60)


def connect_to(address):
    """Types the address into the connect field, as Ctrl+L and Enter do."""
    focus_window(gui)
    keys("ctrl+l")
    if not wait_for(lambda: next((n for n in nodes("text") if n.name == "Camera address"
                                  and n.getState().contains(pyatspi.STATE_FOCUSED)), None), 10):
        fail("Ctrl+L did not focus the connect field")
        return False
    type_text(address)
    keys("Return")
    return True


def menu_item(name, opener="F10"):
    """Opens the menu that the key opens (F10: File, Alt and its mnemonic:
    that menu); the item of that name, or None when the menu has none."""
    focus_window(gui)
    pump(0.5)
    keys(opener)
    found = wait_for(lambda: item(name), 10)
    if not found:
        fail("the menu that %s opens has no %s" % (opener, name))
    return found


def close_menus():
    # Escape closes the open menu, then the bar; one at a time, so that
    # none reaches a sheet behind it.
    for _ in range(3):
        if node("menu bar", "Menu bar") is None:
            return
        keys("Escape")
        wait_for(lambda: node("menu bar", "Menu bar") is None, 3)
    if node("menu bar", "Menu bar") is not None:
        fail("Escape left the menu bar open")


def menu_command(name, opener="F10"):
    """The item of that name pressed by the reader; False when it cannot be."""
    found = menu_item(name, opener)
    if not enabled(found):
        if found:
            fail("%s is disabled" % name)
        close_menus()
        return False
    press(found)
    if not wait_for(lambda: node("menu bar", "Menu bar") is None, 10):
        fail("pressing %s leaves the menu bar open" % name)
    return True


def discovers(since):
    """The window's discovers submitted after `since` (seconds), from its session's activity."""
    reply = reader.cli(EXE, "--session", "gui", "activity")
    return [a for a in reply.get("result", {}).get("activity", []) if reply.get("ok")
            and a.get("operation") == "discover" and a.get("actor", {}).get("id") == "desktop:%d" % gui.pid
            and a.get("submitted_at_ms", 0) / 1000.0 >= since]


def sheet_heading(title):
    """The sheet with this title reads as a modal dialog under a heading."""
    if not wait_for(lambda: node("heading", title), 20):
        fail("the %r sheet's title is not read as a heading: %r" % (title, [n.name for n in nodes("heading")]))
        return False
    sheet = node("dialog", title)
    if not sheet or not sheet.getState().contains(pyatspi.STATE_MODAL):
        fail("the %r sheet is not a modal dialog named by its title" % title)
    return True


def closed(title):
    focus_window(gui)
    keys("Escape")
    if not wait_for(lambda: node("heading", title) is None, 10):
        fail("Escape left the %r sheet open" % title)


REGISTRAR = "com.canonical.AppMenu.Registrar"
REGISTRAR_XML = """<node><interface name="com.canonical.AppMenu.Registrar">
<method name="RegisterWindow"><arg type="u" direction="in"/><arg type="o" direction="in"/></method>
</interface></node>"""


class Registrar:
    """The desktop's global-menu registrar, standing in on the test's own
    session bus: it keeps the menu each window registers."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.menus = []  # (sender, object path), as registered
        interface = Gio.DBusNodeInfo.new_for_xml(REGISTRAR_XML).interfaces[0]
        self.bus.register_object("/com/canonical/AppMenu/Registrar", interface, self.call, None, None)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (REGISTRAR, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE,
                           5000, None)

    def call(self, bus, sender, path, interface, method, params, invocation):
        if method == "RegisterWindow":
            self.menus.append((sender, params.unpack()[1]))
        invocation.return_value(None)

    def enabled(self):
        """Each item of the newest registered menu by its label: whether it is enabled."""
        if not self.menus:
            return {}
        sender, path = self.menus[-1]
        reply = self.bus.call_sync(sender, path, "com.canonical.dbusmenu", "GetGroupProperties",
                                   GLib.Variant("(aias)", ([], ["label", "enabled"])),
                                   GLib.VariantType("(a(ia{sv}))"), Gio.DBusCallFlags.NONE, 5000, None)
        return {props["label"].replace("_", ""): props.get("enabled", True)
                for _, props in reply.unpack()[0] if "label" in props}


# A port on loopback that nothing listens on.
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    closed_port = s.getsockname()[1]
camera = AsksForSignIn()
camera.start()

registrar = Registrar()
pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
said = reader.Said()
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(lambda: node("text", "Camera address")):
        sys.exit("the welcome view with its connect field did not appear on the accessibility bus")
    all_named("the welcome view")

    # A camera that cannot be reached is said at once, as an alert.
    unreachable = "127.0.0.1:%d" % closed_port
    if connect_to("rtsp://%s/live" % unreachable):
        alert = wait_for(lambda: next((n for n in nodes("alert") if unreachable in (n.name or "")), None), 40)
        if not alert:
            fail("the failed connect is not read as an alert: alerts %r, statuses %r"
                 % ([n.name for n in nodes("alert")], [n.name for n in nodes("status bar")]))
        else:
            print("alert: " + alert.name)
        screenshot(os.path.join(OUT, "unreachable.png"))

    # The window's menu is on the desktop's global menu too.
    if not wait_for(lambda: registrar.enabled().get("Discover Cameras"), 20):
        fail("the global menu has no enabled Discover Cameras: %r" % registrar.enabled())

    # Under the sign-in sheet the menu waits: the sheet keeps the keyboard,
    # and the global menu's Discover Cameras is disabled.
    if connect_to("rtsp://127.0.0.1:%d/live" % camera.port) and sheet_heading("Sign in to camera"):
        all_named("the sign-in sheet")
        screenshot(os.path.join(OUT, "sign-in.png"))
        focus_window(gui)
        pump(0.5)
        keys("F10")
        if wait_for(lambda: node("menu bar", "Menu bar"), 2):
            fail("F10 opens the menu bar behind the sign-in sheet")
            close_menus()
        if not wait_for(lambda: registrar.enabled().get("Discover Cameras") is False, 10):
            fail("the global menu's Discover Cameras is not disabled under the sign-in sheet: %r"
                 % registrar.enabled().get("Discover Cameras"))
        closed("Sign in to camera")

    # The live view of a streaming camera.
    if not open_simulated_camera():
        sys.exit(1)
    if not wait_for(lambda: reader.button("Stop"), 30):
        fail("the camera's stream did not start")
    pump(1.0)
    all_named("the live view")
    screenshot(os.path.join(OUT, "live.png"))

    # Pressed by the reader, Discover Cameras searches: with a camera open
    # the window runs no search of its own, so any new one is this.
    pressed = time.time()
    if menu_command("Discover Cameras") and not wait_for(lambda: discovers(pressed - 0.5), 20):
        fail("pressing Discover Cameras started no search in the window's session")

    # A notice is read as a status (heard as it is said: the search just
    # started can end and replace it).
    since = said.mark()
    focus_window(gui)
    keys("ctrl+shift+c")
    copied = wait_for(lambda: said.heard("Session command copied", since, ("status bar",)), 10)
    if not copied:
        fail("the copy's notice is not read as a status: %r" % said.names[since:])
    elif said.heard(lambda n: n == copied, since, ("alert",)):
        fail("the copy's notice is read as an alert")

    # Help › About opens the About page under its heading, its version read.
    menu_command("About Rudivedava", "alt+h")
    if sheet_heading("About Rudivedava"):
        if not wait_for(lambda: next((n for w in app_windows() for n in walk(w)
                                      if (n.name or "").startswith("Version: Rudivedava ")), None), 10):
            fail("the About page reads no version line")
        all_named("the About page")
        closed("About Rudivedava")

    # The sheets, each under its heading.
    focus_window(gui)
    keys("F1")
    if sheet_heading("Quick guide"):
        all_named("the quick guide")
        closed("Quick guide")
    menu_command("Connect an Agent…", "alt+h")
    if sheet_heading("Connect an agent"):
        all_named("the agent briefing")
        screenshot(os.path.join(OUT, "agent.png"))
        closed("Connect an agent")
finally:
    stop_window(gui)
    camera.running = False
sys.exit(1 if failures else 0)
