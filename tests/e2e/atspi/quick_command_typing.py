# Typing into a Quick Command step's field, under a window manager, as a
# person does it: the provider plans one "Stream to a URL" step for the
# simulated camera; its Stream URL is focused, Ctrl+A pressed and a new
# address typed key by key, then the same for its Duration. Every key checks
# the plan again, so the notes above the fields come and go while the typing
# goes on: every letter lands in the field, which keeps the keyboard, and
# none reaches the window as a shortcut.
#
# quick_command_typing.py EXECUTABLE OUT_DIR: prints one line per failed
# check and exits 1 on any; 77 (skipped) without openbox or a keyring; the
# window's output is in OUT_DIR/gui.txt, a screenshot beside it.
import os
import subprocess
import sys

import pyatspi

from assistant_setup import end_run, focus_node, main_window, node_in, open_quick_command, send_request, \
    set_up_provider, start_window, window_shown
from chat_peer import ChatServer, serve, tool_names, tool_results
from reader import active_window_name, fail, failures, keyring_missing, keys, pump, screenshot, states, stop, \
    type_text, wait_for, window_manager, x_windows

EXE, OUT = sys.argv[1], sys.argv[2]
PLANNED = {"camera": "sim:0", "url": "rtsp://10.0.0.1:8554/a", "duration": "10s", "codec": None, "fps": None,
           "bitrate": None, "replace_step": None}
TYPED = [("Step 1 Stream URL", "rtsp://127.0.0.1/y"), ("Step 1 Duration", "1m30s")]


class Provider(ChatServer):
    """Chat completions: the connection test's, and for a request one
    stream_to_url step, then a short answer."""

    def do_POST(self):
        request = self.request_body()
        if "stream_to_url" not in tool_names(request):
            return self.connection_test(request)
        if tool_results(request):
            self.say("I planned the stream.")
        else:
            self.call("stream_to_url", PLANNED)


def activate(child):
    """The window manager asked to make the child's newest window active, as
    a person's click on it does."""
    found = x_windows(child)
    if found:
        subprocess.run(["xdotool", "windowactivate", "--sync", str(found[-1])], check=False, timeout=30)
    pump(0.3)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


missing = keyring_missing()
if missing:
    print("skipped: " + missing)
    sys.exit(77)

server, base_url = serve(Provider)
gui = None
try:
    with window_manager(OUT):
        gui = start_window(EXE, OUT, "-c", "sim:0")
        window_shown(gui)
        activate(gui)
        if not wait_for(lambda: active_window_name() == main_window().name, 10):
            sys.exit("the window manager did not make the window active (%r)" % active_window_name())
        set_up_provider(gui, base_url)
        prompt = open_quick_command(gui)
        activate(gui)
        if not prompt:
            sys.exit("Open Quick Command showed no request field")
        if send_request(gui, prompt, "Stream the camera"):
            for label, typed in TYPED:
                if not focus_node(gui, main_window, "text", label):
                    continue
                keys("ctrl+a")
                type_text(typed, delay=60)
                pump(0.5)
                field = node_in(main_window, "text", label)
                if field is None:
                    fail("%s is gone after typing" % label)
                    continue
                if text_of(field) != typed:
                    fail("%s reads %r after %r was typed over its value" % (label, text_of(field), typed))
                if not states(field).contains(pyatspi.STATE_FOCUSED):
                    fail("%s lost the keyboard while it was typed into" % label)
        screenshot(os.path.join(OUT, "quick_command_typing.png"))
        if gui.poll() is None:
            stop(gui, "the window")
finally:
    if gui is not None:
        end_run(gui, server)
    else:
        server.shutdown()

sys.exit(1 if failures else 0)
