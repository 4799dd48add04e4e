# The Quick Command as a screen reader user works it, against an
# OpenAI-compatible server on loopback and a private keyring, with the
# simulated camera connected: the AI assistant section is set up and tested
# from the keyboard, "Open Quick Command" opens the panel with the focus in
# its request field, "Take a photo" typed and sent gives one plan card
# ("Remove step 1"), Run plan saves a photo and the finished step is read
# in the conversation. Then a task is started in "Ask before each change"
# while the provider thinks: Ctrl+W closes the panel, and again asks
# "Stop the assistant and quit?"
# with the focus on Keep running, and "Stop and quit" ends the window with
# status 0, the task's log ended with its stop and end records.
#
# quick_command.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import http.server
import json
import os
import signal
import subprocess
import sys
import threading

import pyatspi

from chat_peer import ChatServer
from reader import app_windows as windows, fail, failures, find, focus_window, keys, press, pump, screenshot, \
    ended, start_keyring, states, stop, type_text, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
KEY = "sk-e2e-0123456789abcdefghijkl"
PASSED = "Done · Connection passed. Ready for Quick Command."
DONE = "Capture 1 PNG photo"  # the finished step's line in the conversation
PLAN_ARGS = {"camera": "sim:0", "count": 1, "format": None, "file_name": None, "destination": None, "tags": None,
             "replace_step": None}


class Provider(ChatServer):
    """Chat completions: the connection test's tool call, and for a request
    one capture_photos step, then a short answer."""

    def do_POST(self):
        request = self.request_body()
        if HOLD.is_set():
            # A task's rounds: the provider thinks until the window quits.
            RELEASE.wait(60)
            self.reply({"id": "r", "choices": [{"index": 0, "message": {"role": "assistant", "content": "Stopping."},
                                                "finish_reason": "stop"}], "usage": {"prompt_tokens": 1, "completion_tokens": 1}})
            return
        tools = {t.get("function", {}).get("name") for t in request.get("tools", []) or []}
        answered = any(m.get("role") == "tool" for m in request.get("messages", []))
        if answered:
            message = {"role": "assistant", "content": "I planned one photo." if "capture_photos" in tools else "All good."}
            finish = "stop"
        else:
            name, args = ("capture_photos", PLAN_ARGS) if "capture_photos" in tools else \
                ("rudivedava_test", {"value": "rudivedava-test"})
            call = {"id": "call_1", "type": "function", "function": {"name": name, "arguments": json.dumps(args)}}
            message = {"role": "assistant", "content": None, "tool_calls": [call]}
            finish = "tool_calls"
        self.reply({"id": "r", "choices": [{"index": 0, "message": message, "finish_reason": finish}],
                    "usage": {"prompt_tokens": 1, "completion_tokens": 1}})


def window_named(name):
    return next((w for w in windows() if (w.name or "") == name), None)


def main_window():
    return next((w for w in windows() if (w.name or "") != "Settings"), None)


def node_in(root_of, role, name):
    root = root_of()
    return find(root, role, lambda n: n == name) if root else None


def focus_node(root_of, role, name):
    node = wait_for(lambda: node_in(root_of, role, name), 10)
    if not node:
        root = root_of()
        fail("no %s %r: %r" % (role, name, sorted({(n.getRoleName(), n.name) for n in walk(root) if n.name})
                                if root else "no window"))
        return None
    for _ in range(3):
        node.queryComponent().grabFocus()
        if wait_for(lambda: states(node_in(root_of, role, name)).contains(pyatspi.STATE_FOCUSED), 5):
            return node
        focus_window(gui)
    fail("%s %r does not take the focus" % (role, name))
    return None


def settings():
    return window_named("Settings")


def saved_photos():
    found = []
    for folder, _, files in os.walk(OUT):
        found += [os.path.join(folder, f) for f in files if f.lower().endswith((".png", ".jpg", ".jpeg", ".tif", ".tiff"))
                  and not f.startswith("quick_command")]
    return found


def set_up_provider(base_url):
    keys("ctrl+comma")
    if not wait_for(settings):
        sys.exit("Ctrl+, opened no window titled Settings")
    focus_window(gui)
    pump(0.3)
    header = wait_for(lambda: next((n for n in walk(settings()) if n.name == "AI assistant"), None))
    if not header:
        sys.exit("no AI assistant header in Settings")
    header.queryComponent().grabFocus()
    pump(0.3)
    keys("space")
    if not wait_for(lambda: node_in(settings, "combo box", "Assistant provider"), 5):
        press(header)
    if not focus_node(settings, "combo box", "Assistant provider"):
        sys.exit("no provider picker")
    for _ in range(3):
        keys("Down")
        if wait_for(lambda: states(node_in(settings, "combo box", "Assistant provider")).contains(pyatspi.STATE_EXPANDED), 5):
            break
    type_text("OpenAI-compatible")
    keys("Return")
    if not wait_for(lambda: node_in(settings, "text", "Assistant base url"), 20):
        sys.exit("choosing OpenAI-compatible shows no base URL field")
    for field, value in (("Assistant model", "m1"), ("Assistant base url", base_url)):
        if focus_node(settings, "text", field):
            type_text(value)
    if focus_node(settings, "password text", "OpenAI-compatible assistant API key"):
        type_text(KEY)
        keys("Return")
        wait_for(lambda: next((n for n in walk(settings()) if n.name == "API key saved in the OS credential store."), None), 30)
    if focus_node(settings, "push button", "Test assistant connection"):
        keys("space")
        if not wait_for(lambda: next((n for n in walk(settings()) if n.name == PASSED), None), 60):
            sys.exit("Test connection did not pass")


KEYRING = []
HOLD, RELEASE = threading.Event(), threading.Event()
missing = start_keyring(KEYRING)
if missing:
    print("skipped: " + missing)
    sys.exit(77)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Provider)
threading.Thread(target=server.serve_forever, daemon=True).start()
base_url = "http://127.0.0.1:%d/v1" % server.server_address[1]

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(main_window):
        sys.exit("the window did not appear on the accessibility bus")
    focus_window(gui)
    pump(0.3)
    set_up_provider(base_url)

    # After a passed test the section offers the Quick Command: Settings
    # give way to the panel in the main window.
    if focus_node(settings, "push button", "Assistant setup complete: open Quick Command"):
        keys("space")
    if not wait_for(lambda: settings() is None, 10):
        fail("Open Quick Command left Settings open")
    focus_window(gui)
    prompt = wait_for(lambda: node_in(main_window, "text", "Quick command request"), 20)
    if not prompt:
        sys.exit("Open Quick Command showed no request field")
    if not wait_for(lambda: states(node_in(main_window, "text", "Quick command request")).contains(pyatspi.STATE_FOCUSED), 10):
        fail("the request field does not have the focus once the panel opened")
        focus_node(main_window, "text", "Quick command request")
    if not prompt.queryEditableText().setTextContents("Take a photo"):
        type_text("Take a photo")
    pump(0.5)
    if focus_node(main_window, "push button", "Send quick command"):
        keys("space")
    if not wait_for(lambda: node_in(main_window, "push button", "Remove step 1"), 60):
        fail("the request gave no plan card: %r" % sorted({n.name for n in walk(main_window()) if n.name})[:60])
    else:
        before = set(saved_photos())
        run = wait_for(lambda: next((n for n in walk(main_window()) if n.getRoleName() == "push button"
                                     and n.name == "Run plan" and states(n).contains(pyatspi.STATE_ENABLED)), None), 30)
        if not run or not focus_node(main_window, "push button", "Run plan"):
            fail("no enabled Run plan")
        else:
            keys("space")
            if not wait_for(lambda: next((n for n in walk(main_window()) if (n.name or "").startswith(DONE)), None), 60):
                fail("the run did not read %r: %r" % (DONE, sorted({n.name for n in walk(main_window()) if n.name})[:80]))
            if not wait_for(lambda: set(saved_photos()) - before, 30):
                fail("Run plan wrote no photo")
    screenshot(os.path.join(OUT, "quick_command.png"))

    # A task on view: closing the window asks first.
    HOLD.set()
    if focus_node(main_window, "radio button", "Assistant mode: Ask before each change"):
        keys("space")
    goal = wait_for(lambda: node_in(main_window, "text", "Assistant task goal"), 20)
    if not goal:
        fail("Ask before each change shows no task goal")
    else:
        if focus_node(main_window, "text", "Assistant task goal"):
            type_text("Take one photo of the pattern")
        start = wait_for(lambda: next((n for n in walk(main_window()) if n.name == "Start assistant task"
                                       and states(n).contains(pyatspi.STATE_ENABLED)), None), 30)
        if not start:
            fail("Start task is not offered: %r" % sorted({n.name for n in walk(main_window()) if n.name})[:80])
        elif focus_node(main_window, "push button", "Start assistant task"):
            keys("space")
            pump(2)
            # Close Window closes the panel in front first, as for every
            # sheet; pressed again, it would close the window.
            keys("ctrl+w")
            if not wait_for(lambda: node_in(main_window, "text", "Assistant task goal") is None, 10):
                fail("Close Window left the panel open")
            keys("ctrl+w")
            if not wait_for(lambda: next((n for n in walk(main_window()) if n.name == "Stop the assistant and quit?"), None), 20):
                fail("closing with a task on view did not ask to stop the assistant")
            elif not wait_for(lambda: states(node_in(main_window, "push button", "Keep running")).contains(pyatspi.STATE_FOCUSED), 10):
                fail("the question does not focus Keep running")
            if focus_node(main_window, "push button", "Stop and quit"):
                RELEASE.set()
                keys("space")
                ended(gui, "the window", "Stop and quit")
                runs = os.path.join(OUT, "assistant", "runs")
                logs = sorted((os.path.join(runs, f) for f in os.listdir(runs) if f.endswith(".jsonl")),
                              key=os.path.getmtime) if os.path.isdir(runs) else []
                records = [json.loads(line) for line in open(logs[-1])] if logs else []
                kinds = [r.get("kind") for r in records[-2:]]
                if kinds != ["stop", "end"] or records[-1].get("outcome") != "app_quit":
                    fail("the task's log does not end with its stop and app_quit end: %r" % records[-2:])
    RELEASE.set()
    if gui.poll() is None:
        stop(gui, "the window")
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()
    server.shutdown()
    for pid in KEYRING:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass

sys.exit(1 if failures else 0)
