# What the screen reader scripts share: waiting on the accessibility bus
# while its events are pumped, walking and searching the tree, pressing a
# node, the workbench window, and the list of failed checks.
import time

import pyatspi
from gi.repository import GLib

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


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


def press(node):
    a = node.queryAction()
    for i in range(a.nActions):
        if a.getName(i) in ("Press", "press", "click"):
            return a.doAction(i)
    fail("%r offers no press action" % node.name)
    return False


def app_window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "rudivedava":
            for w in app:
                return w
    return None
