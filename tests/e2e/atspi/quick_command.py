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
import json
import os
import sys
import threading

import pyatspi

from assistant_setup import choose_mode, end_run, focus_node, main_window, node_in, open_quick_command, send_request, \
    set_up_provider, start_window, window_shown
from chat_peer import ChatServer, serve, tool_names, tool_results
from reader import ended, fail, failures, keyring_missing, keys, pump, screenshot, states, stop, type_text, wait_for, \
    walk

EXE, OUT = sys.argv[1], sys.argv[2]
DONE = "Capture 1 PNG photo"  # the finished step's line in the conversation
PLAN_ARGS = {"camera": "sim:0", "count": 1, "format": None, "file_name": None, "destination": None, "tags": None,
             "replace_step": None}


class Provider(ChatServer):
    """Chat completions: the connection test's, and for a request one
    capture_photos step, then a short answer."""

    def do_POST(self):
        request = self.request_body()
        if HOLD.is_set():
            # A task's rounds: the provider thinks until the window quits.
            RELEASE.wait(60)
            self.say("Stopping.")
            return
        if "capture_photos" not in tool_names(request):
            return self.connection_test(request)
        if tool_results(request):
            self.say("I planned one photo.")
        else:
            self.call("capture_photos", PLAN_ARGS)


def saved_photos():
    found = []
    for folder, _, files in os.walk(OUT):
        found += [os.path.join(folder, f) for f in files if f.lower().endswith((".png", ".jpg", ".jpeg", ".tif", ".tiff"))
                  and not f.startswith("quick_command")]
    return found


HOLD, RELEASE = threading.Event(), threading.Event()
missing = keyring_missing()
if missing:
    print("skipped: " + missing)
    sys.exit(77)

server, base_url = serve(Provider)

gui = start_window(EXE, OUT, "-c", "sim:0")
try:
    window_shown(gui)
    set_up_provider(gui, base_url)

    # After a passed test the section offers the Quick Command: Settings
    # give way to the panel in the main window.
    prompt = open_quick_command(gui)
    if not prompt:
        sys.exit("Open Quick Command showed no request field")
    if not wait_for(lambda: states(node_in(main_window, "text", "Quick command request")).contains(pyatspi.STATE_FOCUSED), 10):
        fail("the request field does not have the focus once the panel opened")
        focus_node(gui, main_window, "text", "Quick command request")
    if send_request(gui, prompt, "Take a photo"):
        before = set(saved_photos())
        run = wait_for(lambda: next((n for n in walk(main_window()) if n.getRoleName() == "push button"
                                     and n.name == "Run plan" and states(n).contains(pyatspi.STATE_ENABLED)), None), 30)
        if not run or not focus_node(gui, main_window, "push button", "Run plan"):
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
    choose_mode(gui, "Ask before each change")
    goal = wait_for(lambda: node_in(main_window, "text", "Assistant task goal"), 20)
    if not goal:
        fail("Ask before each change shows no task goal")
    else:
        if focus_node(gui, main_window, "text", "Assistant task goal"):
            type_text("Take one photo of the pattern")
        start = wait_for(lambda: next((n for n in walk(main_window()) if n.name == "Start assistant task"
                                       and states(n).contains(pyatspi.STATE_ENABLED)), None), 30)
        if not start:
            fail("Start task is not offered: %r" % sorted({n.name for n in walk(main_window()) if n.name})[:80])
        elif focus_node(gui, main_window, "push button", "Start assistant task"):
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
            if focus_node(gui, main_window, "push button", "Stop and quit"):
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
    end_run(gui, server)

sys.exit(1 if failures else 0)
