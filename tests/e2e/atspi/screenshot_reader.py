# Screenshot runs of the agent briefing read by a screen reader that walks
# the window's tree the whole time, as one does while a window closes: each
# run ends with status 0, never in Qt's accessibility teardown.
#
# screenshot_reader.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any; each run's output is in OUT_DIR/gui-N.txt.
import os
import subprocess
import sys

import pyatspi

from reader import fail, failures

EXE, OUT = sys.argv[1], sys.argv[2]
RUNS = 8


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        node.name, node.getRoleName(), node.getState()
        for i in range(min(node.childCount, 300)):
            walk(node.getChildAtIndex(i), depth + 1)
    except Exception:  # a node that went away while it was read
        pass


env = dict(os.environ, RUDIVEDAVA_SCREENSHOT_SCENE="agents")
for run in range(RUNS):
    log_path = os.path.join(OUT, "gui-%d.txt" % run)
    with open(log_path, "w") as log:
        child = subprocess.Popen([EXE, "gui", "--screenshot", os.path.join(OUT, "agents-%d.png" % run)], env=env,
                                 stdout=log, stderr=subprocess.STDOUT)
    try:
        while child.poll() is None:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                walk(desktop.getChildAtIndex(i))
        rc = child.wait(60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    if rc != 0:
        fail("run %d ended with status %d: %r" % (run, rc, open(log_path).read()[-500:]))
print("%d runs read while they closed" % RUNS)
sys.exit(1 if failures else 0)
