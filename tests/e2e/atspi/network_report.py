# The camera network as a person checks it from the window: a virtual GigE
# Vision camera on the far side of a private link, given with `gui -c`; the
# inspector's header carries its connection badge, which opens the "Camera
# network" report; Scan network there lists the camera under GigE cameras
# with its link health, and each adapter once with its addresses; once the
# camera streams and then stops sending (its process held), the badge says
# that no frames arrive.
#
# network_report.py EXECUTABLE OUT_DIR, run by in_gige_netns.sh with
# RDV_GIGE_FAKE=virtual: prints one line per failed check and exits 1 on
# any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import signal
import subprocess
import sys

from reader import app_window, button, fail, failures, press, screenshot, stop_window, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
CAMERA = os.environ["RDV_GIGE_CAMERA"]
with open(os.environ["RDV_GIGE_CAMERA_PID"]) as f:
    CAMERA_PID = int(f.read().strip())
BADGE = "GigE connection: "


def nodes():
    return list(walk(app_window()))


def texts():
    return [n.name or "" for n in nodes()]


def badge():
    return next((n for n in nodes() if n.getRoleName() == "push button" and (n.name or "").startswith(BADGE)), None)


def badge_name():
    """The badge's name, read once: the tree changes under a reader while the stream runs."""
    try:
        b = badge()
        return b.name if b else None
    except Exception:  # a node that went away while it was read
        return None


def scan_button():
    return next((n for n in nodes() if n.getRoleName() == "push button" and n.name == "Scan network"), None)


def camera_row():
    """The report's row of the scanned camera, named "{vendor} {model} ({address})"."""
    return next((n for n in nodes() if (n.name or "").endswith("(%s)" % CAMERA)), None)


def shown(text):
    return any(text in t for t in texts())


# The inspector is out from the start, as a person who left it open finds
# it, and the live view waits for Start (the report is read before frames).
with os.fdopen(os.open(os.path.join(OUT, "gui.prefs.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
    # RDV_APPEARANCE=dark (or light) runs the window in that palette, for
    # looking at its screenshots in both.
    json.dump({"inspector_open": True, "auto_start": False, "appearance": os.environ.get("RDV_APPEARANCE", "system")}, f)

log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "gige:" + CAMERA], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 60):
        sys.exit("the window did not appear on the accessibility bus")
    first = wait_for(badge, 60)
    if not first:
        sys.exit("the inspector shows no GigE connection badge: %r" % texts())
    # Connected and never scanned: the stream's word, until a scan checks the link.
    if not first.name.endswith(". Open network report"):
        fail("the badge does not say it opens the report: %r" % first.name)
    print("before the scan: %s" % first.name)

    press(first)
    scan = wait_for(scan_button, 20)
    if not scan:
        sys.exit("the badge opened no report with Scan network: %r" % texts())
    if not shown("Camera network"):
        fail("the report has no \"Camera network\" title: %r" % texts())
    if not shown("Scan to check reachability, link speed, packet size, and bandwidth for every GigE camera."):
        fail("the unscanned report does not invite a scan: %r" % texts())
    press(scan)
    row = wait_for(camera_row, 60)
    if not row:
        fail("the scan did not list the camera at %s: %r" % (CAMERA, texts()))
    else:
        print("listed: %s" % row.name)
        for text in ("GigE cameras", "Network adapters", "Last scan · scanned at", "At scan: "):
            if not shown(text):
                fail("the report lacks %r after the scan: %r" % (text, texts()))
        if not shown("Camera %s · " % CAMERA):
            fail("the report does not name the camera's address and adapter: %r" % texts())
        # The loopback adapter has two addresses: one row lists both.
        loopback = [t for t in texts() if t.startswith("lo (")]
        if loopback != ["lo (127.0.0.1, 127.0.0.2)"]:
            fail("the report does not list the loopback adapter once with its two addresses: %r" % loopback)

    screenshot(os.path.join(OUT, "network-report.png"))

    close = next((n for n in nodes() if n.getRoleName() == "push button" and n.name == "Close Camera network"), None)
    if not close:
        fail("the report has no Close button: %r" % texts())
    else:
        press(close)
    after = wait_for(lambda: not scan_button() and badge(), 20)
    if not after:
        fail("the inspector's badge is gone after the report closed: %r" % texts())
    else:
        print("after the scan: %s" % after.name)
    screenshot(os.path.join(OUT, "network-badge.png"))

    # The camera streams, then stops sending while the stream stays open.
    start = wait_for(lambda: button("Start stream"), 20)
    if not start:
        fail("no Start stream button: %r" % texts())
    else:
        press(start)
        if not wait_for(lambda: badge_name() and not badge_name().startswith(BADGE + "Stability unverified"), 30):
            fail("the badge never spoke of the live stream: %r" % badge_name())
        print("streaming: %s" % badge_name())
        os.kill(CAMERA_PID, signal.SIGSTOP)
        try:
            if not wait_for(lambda: (badge_name() or "").startswith(BADGE + "No frames arriving"), 30):
                fail("the badge does not tell that frames stopped: %r" % badge_name())
            else:
                print("held: %s" % badge_name())
            screenshot(os.path.join(OUT, "network-stalled.png"))
        finally:
            os.kill(CAMERA_PID, signal.SIGCONT)
finally:
    stop_window(gui)

sys.exit(1 if failures else 0)
