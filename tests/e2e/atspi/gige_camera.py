# Works a GigE Vision camera of another make from the window, as a new user
# meets it: Aravis's fake camera, left streaming and still held by an
# earlier client that was just killed, is given with `gui -c`; the window
# says another application holds it and connects by itself once that
# control lapses; Start brings the first picture within a second (the time
# is printed) and the connection reads as whole, though the camera fires
# no test packets; another client's request for a feature the camera lacks
# shows no error in the window; the camera restarts under the running
# stream, whose control the window's session takes again by itself, and
# restarts while stopped, when Start takes it again and says so; killed
# mid-stream, the camera is offered Reconnect, which brings it back.
#
# gige_camera.py EXECUTABLE OUT_DIR, run by in_gige_netns.sh: prints one line
# per failed check and exits 1 on any; the window's output is in
# OUT_DIR/gui.txt.
import os
import signal
import subprocess
import sys
import time

from reader import app_window, button, cli, fail, failures, press, screenshot, stop_window, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
CAMERA = os.environ["RDV_GIGE_CAMERA"]
CAMERA_NS = os.environ["RDV_GIGE_CAMERA_NS"]
CAMERA_PID = os.environ["RDV_GIGE_CAMERA_PID"]


def texts():
    return [n.name or "" for n in walk(app_window())]


def picture():
    return next((n for n in walk(app_window())
                 if n.getRoleName() == "image" and "Live camera preview" in (n.name or "")), None)


def start_until_picture(what):
    """Presses Start stream and waits for the live picture; its time or None."""
    # The stage's button before the first picture, the header's after.
    start = wait_for(lambda: button("Start stream") or button("Start"), 30)
    if not start:
        fail("%s: no Start stream button: %r" % (what, texts()))
        return None
    began = time.monotonic()
    press(start)
    if not wait_for(picture, 30):
        fail("%s: no picture came within 30 s of Start: %r" % (what, texts()))
        return None
    return time.monotonic() - began


def kill_camera():
    with open(CAMERA_PID) as f:
        old = int(f.read().strip() or 0)
    if old:
        os.kill(old, signal.SIGTERM)
        time.sleep(0.5)


def start_camera():
    fresh = subprocess.Popen(["ip", "netns", "exec", CAMERA_NS, "arv-fake-gv-camera-0.8", "-i", CAMERA],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(CAMERA_PID, "w") as f:
        f.write(str(fresh.pid))
    time.sleep(1)


def restart_camera():
    kill_camera()
    start_camera()


def status():
    reply = cli(EXE, "--session", "gui", "status")
    return reply.get("result", {}) if reply.get("ok") else {}


def logged(text):
    return any(text in (e.get("message") or "") for e in status().get("logs", []))


def frames():
    return status().get("frames", 0)


def badge_name():
    try:
        b = next((n for n in walk(app_window())
                  if n.getRoleName() == "push button" and (n.name or "").startswith("GigE connection: ")), None)
        return b.name if b else None
    except Exception:  # a node that went away while it was read
        return None


# An earlier client streams from the camera and is killed: the camera goes
# on acquiring for it, and keeps it held until its heartbeat time-out.
earlier = subprocess.Popen(["stdbuf", "-oL", "arv-camera-test-0.8", "-n", CAMERA, "--no-packet-socket"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
streamed = False
end = time.monotonic() + 20
while time.monotonic() < end:
    line = earlier.stdout.readline()
    if not line:
        break
    if "frames/s" in line:
        streamed = True
        break
earlier.kill()
earlier.wait()
if not streamed:
    sys.exit("Aravis's own client streamed nothing from its fake camera")

# The stream is started by hand: the run times Start to the first picture,
# and Start is what meets the restarted camera's lost control. The histogram
# starts closed: at this window's size an open one leaves the stage's error
# row room for Reconnect alone, and the run reads Disconnect there too.
with os.fdopen(os.open(os.path.join(OUT, "gui.prefs.json"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
    # RDV_APPEARANCE=dark (or light) runs the window in that palette, for
    # looking at its screenshots in both.
    f.write('{"auto_start": false, "exposure_open": false, "appearance": "%s"}'
            % os.environ.get("RDV_APPEARANCE", "system"))
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "gige:" + CAMERA], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 60):
        sys.exit("the window did not appear on the accessibility bus")
    # Still held by the killed client: said, with Cancel, and tried again.
    waiting = wait_for(lambda: any(t.startswith("Waiting for control of gige:" + CAMERA) for t in texts()), 20)
    if not waiting:
        fail("the window does not say another application holds the camera: %r" % texts())
    else:
        if not button("Cancel"):
            fail("waiting for the held camera offers no Cancel: %r" % texts())
        screenshot(os.path.join(OUT, "gige-held.png"))
    took = start_until_picture("a camera an earlier client left streaming and held")
    if took is not None:
        print("first picture %.3f s after Start" % took)
        if took > 1.0:
            fail("the first picture took %.3f s after Start, more than 1 s" % took)
    # No test packets, whole frames: the connection reads as whole.
    whole = wait_for(lambda: (badge_name() or "").startswith("GigE connection: No loss observed"), 20)
    if not whole:
        fail("the streaming camera's connection does not read as whole: %r" % badge_name())
    screenshot(os.path.join(OUT, "gige-streaming.png"))

    # Another client asks for a feature the camera lacks.
    asked = subprocess.run([EXE, "--session", "gui", "get", "GevSCPSPacketSize"], capture_output=True, text=True,
                           timeout=30)
    if asked.returncode == 0:
        fail("get of a feature the camera lacks succeeded: %r" % asked.stdout)
    time.sleep(1.5)
    shown = [t for t in texts() if "GevSCPSPacketSize" in t]
    if shown:
        fail("the window shows the other client's missing feature as an error: %r" % shown)

    # The camera restarts under the stream: its control is taken again and
    # the frames go on, with nothing for the person to press.
    restart_camera()
    if not wait_for(lambda: logged("Took control of the camera again and restarted the stream"), 30):
        fail("the restarted camera's control was not taken again: %r" % status().get("logs"))
    before = frames()
    if not wait_for(lambda: frames() > before + 5, 20):
        fail("no frames came after the camera restarted under the stream")
    if button("Reconnect"):
        fail("the window asks for Reconnect though the stream came back by itself: %r" % texts())

    # Restarted while stopped: Start takes the control again and says so.
    stop = wait_for(lambda: button("Stop stream") or button("Stop"), 20)
    if not stop:
        fail("no Stop stream button: %r" % texts())
    else:
        press(stop)
        if not wait_for(lambda: status().get("streaming") is False, 20):
            fail("the stream did not stop: %r" % texts())
    restart_camera()
    time.sleep(2.5)  # the heartbeat finds the camera has forgotten this connection
    again = start_until_picture("the camera restarted while stopped")
    if again is not None:
        print("picture again %.3f s after Start" % again)
        if not wait_for(lambda: any("Reconnected the camera" in t for t in texts()), 10):
            fail("Start did not say it took the camera's control again: %r" % texts())
    screenshot(os.path.join(OUT, "gige-again.png"))

    # Killed mid-stream, and not back: the stream stops, and Reconnect is offered.
    kill_camera()
    reconnect = wait_for(lambda: button("Reconnect"), 60)
    if not reconnect:
        fail("the camera killed mid-stream is not offered Reconnect: %r" % texts())
    else:
        if not button("Disconnect"):
            fail("the killed camera cannot be let go either: %r" % texts())
        screenshot(os.path.join(OUT, "gige-killed.png"))
        start_camera()
        press(reconnect)
        if not wait_for(lambda: button("Reconnect") is None and button("Start stream"), 30):
            fail("Reconnect did not connect the camera again: %r" % texts())
        else:
            back = start_until_picture("the killed camera connected again")
            if back is not None:
                print("picture after Reconnect %.3f s after Start" % back)
finally:
    stop_window(gui)

sys.exit(1 if failures else 0)
