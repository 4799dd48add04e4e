# A screenshot run of the real window on an X display, its window closed
# from outside (xdotool windowclose) while a long sequence is being saved:
# the run ends unsaved, says so, exits non-zero and writes no later frame.
#
# screenshot_closed.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import os
import subprocess
import sys
import time

from reader import fail, failures

EXE, OUT = sys.argv[1], sys.argv[2]
SHOTS = os.path.join(OUT, "long")


def wait(cond, seconds):
    end = time.monotonic() + seconds
    while not cond():
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


env = dict(os.environ, RUDIVEDAVA_SCREENSHOT_SCENE="welcome", RUDIVEDAVA_SCREENSHOT_FRAMES="900",
           RUDIVEDAVA_SCREENSHOT_FPS="10")
log_path = os.path.join(OUT, "gui.txt")
with open(log_path, "w") as log:
    child = subprocess.Popen([EXE, "gui", "--screenshot", os.path.join(SHOTS, "out.png")], env=env, stdout=log,
                             stderr=subprocess.STDOUT)
try:
    if not wait(lambda: os.path.exists(os.path.join(SHOTS, "out-0000.png")), 30):
        sys.exit("the run wrote no first frame within 30 s")
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(child.pid), "--name", ""],
                             capture_output=True, text=True, timeout=30).stdout.split()
    if not windows:
        sys.exit("the run's window is not on the display")
    for w in windows:
        subprocess.run(["xdotool", "windowclose", w], check=False, timeout=30)
    try:
        rc = child.wait(30)
    except subprocess.TimeoutExpired:
        sys.exit("the run went on for 30 s after its window was closed")
    output = open(log_path).read()
    if rc == 0:
        fail("the run ended with status 0 after its window was closed")
    if "Window closed before the renderer screenshot was saved" not in output:
        fail("the run did not say its window closed: %r" % output)
    if os.path.exists(os.path.join(SHOTS, "out-0899.png")):
        fail("the run saved its last frame after the window was closed")
    print("closed: status %d, %d frames saved" % (rc, len(os.listdir(SHOTS)) - 1))
finally:
    if child.poll() is None:
        child.kill()
        child.wait()
sys.exit(1 if failures else 0)
