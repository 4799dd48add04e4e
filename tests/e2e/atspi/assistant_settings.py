# The AI assistant section of the Settings window as a screen reader user
# works it, against an OpenAI-compatible server on loopback and a private
# keyring: Ctrl+, opens Settings, the "AI assistant" header expands the
# section, the provider picker chooses OpenAI-compatible (custom), the model
# and base URL are typed, a key typed and saved with Return lands in the
# credential store and in no file, the secure field exposes no text, and
# Test connection reads "Done · Connection passed. Ready for Quick Command.".
#
# assistant_settings.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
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
    start_keyring, states, stop, type_text, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
KEY = "sk-e2e-0123456789abcdefghijkl"
PASSED = "Done · Connection passed. Ready for Quick Command."


class Provider(ChatServer):
    """Chat completions for the connection test: the tool call first, then an answer."""

    def do_POST(self):
        request = self.request_body()
        answered = any(m.get("role") == "tool" for m in request.get("messages", []))
        if answered:
            message = {"role": "assistant", "content": "All good."}
            finish = "stop"
        else:
            call = {"id": "call_1", "type": "function",
                    "function": {"name": "rudivedava_test", "arguments": json.dumps({"value": "rudivedava-test"})}}
            message = {"role": "assistant", "content": None, "tool_calls": [call]}
            finish = "tool_calls"
        self.reply({"id": "r", "choices": [{"index": 0, "message": message, "finish_reason": finish}],
                    "usage": {"prompt_tokens": 1, "completion_tokens": 1}})


def window_named(name):
    return next((w for w in windows() if (w.name or "") == name), None)


def settings_node(role, name):
    return find(window_named("Settings"), role, lambda n: n == name)


def focus_node(role, name):
    node = wait_for(lambda: settings_node(role, name), 10)
    if not node:
        fail("no %s %r in Settings: %r" % (role, name, sorted({(n.getRoleName(), n.name) for n in
                                                               walk(window_named("Settings")) if n.name})))
        return None
    for _ in range(3):
        node.queryComponent().grabFocus()
        if wait_for(lambda: states(settings_node(role, name)).contains(pyatspi.STATE_FOCUSED), 5):
            return node
        focus_window(gui)
    fail("%s %r does not take the focus" % (role, name))
    return None


KEYRING = []
missing = start_keyring(KEYRING)
if missing:
    print("skipped: " + missing)
    sys.exit(77)
if subprocess.run(["sh", "-c", "command -v secret-tool"], capture_output=True).returncode != 0:
    print("skipped: secret-tool is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Provider)
threading.Thread(target=server.serve_forever, daemon=True).start()
base_url = "http://127.0.0.1:%d/v1" % server.server_address[1]

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    main = wait_for(lambda: next((w for w in windows() if (w.name or "") != "Settings"), None))
    if not main:
        sys.exit("the window did not appear on the accessibility bus")
    focus_window(gui)
    pump(0.3)
    keys("ctrl+comma")
    if not wait_for(lambda: window_named("Settings")):
        sys.exit("Ctrl+, opened no window titled Settings")
    # The newest window, Settings, takes the keys from here on.
    focus_window(gui)
    pump(0.3)
    header = wait_for(lambda: next((n for n in walk(window_named("Settings")) if n.name == "AI assistant"), None))
    if not header:
        sys.exit("no AI assistant header in Settings")
    header.queryComponent().grabFocus()
    pump(0.3)
    keys("space")
    if not wait_for(lambda: settings_node("combo box", "Assistant provider"), 5):
        press(header)
    if not wait_for(lambda: settings_node("combo box", "Assistant provider"), 20):
        fail("expanding AI assistant shows no provider picker")
    else:
        # The provider picker: Down opens it, typing finds the row, Return chooses it.
        expanded = False
        if focus_node("combo box", "Assistant provider"):
            for _ in range(3):
                keys("Down")
                expanded = wait_for(lambda: states(settings_node("combo box", "Assistant provider"))
                                    .contains(pyatspi.STATE_EXPANDED), 5)
                if expanded:
                    break
        if not expanded:
            fail("Down does not open the provider picker")
        else:
            type_text("OpenAI-compatible")
            keys("Return")
        if not wait_for(lambda: settings_node("text", "Assistant base url"), 20):
            fail("choosing OpenAI-compatible shows no base URL field")
        for field, value in (("Assistant model", "m1"), ("Assistant base url", base_url)):
            if focus_node("text", field):
                type_text(value)
        secure = focus_node("password text", "OpenAI-compatible assistant API key")
        if secure:
            type_text(KEY)
            pump(0.5)
            for n in walk(window_named("Settings")):
                role = n.getRoleName()
                if role in ("password text", "text"):
                    shown = n.queryText().getText(0, -1)
                    if KEY[:8] in shown:
                        fail("the %s %r exposes the typed key" % (role, n.name))
                if KEY[:8] in (n.name or "") or KEY[:8] in (n.description or ""):
                    fail("%s %r names the typed key" % (role, n.name))
            keys("Return")
            if not wait_for(lambda: next((n for n in walk(window_named("Settings"))
                                          if n.name == "API key saved in the OS credential store."), None), 30):
                fail("Return in the key field did not save the key")
            stored = subprocess.run(["secret-tool", "lookup", "service", "rudivedava-ai", "account", "custom"],
                                    capture_output=True, text=True, timeout=30)
            if stored.stdout.strip() != KEY:
                fail("secret-tool finds %r for the custom provider, not the saved key" % stored.stdout.strip())
            for folder, _, files in os.walk(OUT):
                for f in files:
                    try:
                        with open(os.path.join(folder, f), "rb") as fh:
                            if KEY.encode() in fh.read():
                                fail("the key is written in %s" % os.path.join(folder, f))
                    except OSError:
                        pass
        if focus_node("push button", "Test assistant connection"):
            keys("space")
            if not wait_for(lambda: next((n for n in walk(window_named("Settings")) if n.name == PASSED), None), 60):
                said = sorted({n.name for n in walk(window_named("Settings")) if (n.name or "").startswith("Failed")})
                fail("Test connection did not read %r: %r" % (PASSED, said))
        screenshot(os.path.join(OUT, "assistant_settings.png"))
    gui.send_signal(signal.SIGINT)
    try:
        if gui.wait(20) != 0:
            fail("the window ended with status %d on Ctrl-C" % gui.returncode)
    except subprocess.TimeoutExpired:
        gui.kill()
        gui.wait()
        fail("the window did not end within 20 s of Ctrl-C")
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
