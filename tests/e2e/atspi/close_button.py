# The window's close button as the window manager sends it (WM_DELETE_WINDOW)
# while the quick guide is open: the guide closes and the window stays;
# pressed again, the settings are saved in the background and the program
# ends with status 0.
#
# close_button.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import ctypes
import os
import subprocess
import sys

import pyatspi

from reader import button, fail, failures, focus_window, key, wait_for, app_window

EXE, OUT = sys.argv[1], sys.argv[2]
PREFS = os.path.join(OUT, "gui.prefs.json")


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


def press_close_button(child):
    """Sends the child's window WM_DELETE_WINDOW, as its title bar's close button does."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(child.pid), "--name", ""],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if not found:
        fail("the window is not on the display")
        return
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    window = int(found[-1])
    e = Event()
    e.message.type = 33  # ClientMessage
    e.message.window = window
    e.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    e.message.format = 32
    e.message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(e))
    x.XFlush(display)
    x.XCloseDisplay(display)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=open(os.path.join(OUT, "gui.txt"), "w"),
                       stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    focus_window(gui)
    key("F1")
    if not wait_for(lambda: button("Close Quick guide")):
        sys.exit("F1 did not open the quick guide")
    press_close_button(gui)
    if not wait_for(lambda: button("Close Quick guide") is None, 10):
        fail("the close button left the quick guide open")
    wait_for(lambda: False, 1.0)
    if gui.poll() is not None:
        fail("the close button over the quick guide ended the window (status %d)" % gui.returncode)
    else:
        press_close_button(gui)
        try:
            rc = gui.wait(20)
            if rc != 0:
                fail("the close button with nothing in front ended the window with status %d" % rc)
            if not os.path.exists(PREFS):
                fail("the window closed without its settings in %s" % PREFS)
        except subprocess.TimeoutExpired:
            fail("the close button with nothing in front left the window open for 20 s")
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()
sys.exit(1 if failures else 0)
