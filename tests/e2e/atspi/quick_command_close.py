# A provider chosen in a terminal while the window runs, and a Quick Command
# request it never answers: with the window open on sim:0, `assistant use
# custom` points the assistant at a loopback server; the Quick Command
# opened afterwards names that provider, and its request is sent; the
# server holds it without answering. Ctrl-C then ends the window within a
# few seconds with status 0: the planning request is given up, not waited
# for.
#
# quick_command_close.py EXECUTABLE OUT_DIR: prints one line per failed
# check and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import signal
import subprocess
import sys
import threading
import time

from assistant_setup import focus_node, main_window, node_in, start_window, window_shown
from chat_peer import ChatServer, serve
from reader import fail, failures, focus_window, keys, pump, type_text, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
ASKED, RELEASE = threading.Event(), threading.Event()


class Silent(ChatServer):
    """Takes every request and answers none until the run ends."""

    def do_POST(self):
        self.request_body()
        ASKED.set()
        RELEASE.wait(120)
        try:
            self.say("Too late.")
        except OSError:  # the window gave the request up, as it should
            pass


server, base_url = serve(Silent)
gui = start_window(EXE, OUT, "-c", "sim:0", "--simulate")
try:
    window_shown(gui)
    # The choice of a terminal beside the running window.
    chosen = subprocess.run([EXE, "assistant", "use", "custom", "--base-url", base_url, "--model", "m1"],
                            capture_output=True, text=True, timeout=30)
    if chosen.returncode != 0:
        sys.exit("assistant use custom failed: " + chosen.stderr)
    focus_window(gui)
    keys("ctrl+shift+k")
    prompt = wait_for(lambda: node_in(main_window, "text", "Quick command request"), 15)
    if not prompt:
        sys.exit("Ctrl+Shift+K showed no Quick Command request field")
    told = "Sends your request and session details to OpenAI-compatible"
    if not wait_for(lambda: next((n for n in walk(main_window()) if (n.name or "").startswith(told)), None), 15):
        fail("the Quick Command does not name the provider chosen in the terminal: %r"
             % sorted({n.name for n in walk(main_window()) if (n.name or "").startswith("Sends")}))
    if focus_node(gui, main_window, "text", "Quick command request"):
        type_text("Take a photo")
        keys("Return")
    if not ASKED.wait(30):
        fail("the request never reached the provider")
    pump(1)
    # Ctrl-C while the provider keeps the request.
    started = time.monotonic()
    gui.send_signal(signal.SIGINT)
    try:
        status = gui.wait(15)
        took = time.monotonic() - started
        print("ended with status %d after %.1f s" % (status, took))
        if status != 0:
            fail("the window ended with status %d on Ctrl-C during a request" % status)
        elif took > 10:
            fail("the window took %.1f s to end on Ctrl-C during a request" % took)
    except subprocess.TimeoutExpired:
        fail("the window did not end within 15 s of Ctrl-C during a request")
finally:
    RELEASE.set()
    if gui.poll() is None:
        gui.kill()
        gui.wait()
    server.shutdown()
sys.exit(1 if failures else 0)
