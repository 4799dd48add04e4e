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
import os
import signal
import subprocess
import sys
import threading

import pyatspi

from assistant_setup import KEY, choose_openai_compatible, fill_connection, main_window, open_section, save_key, \
    settings, test_connection, type_key
from chat_peer import ChatServer
from reader import fail, failures, focus_window, pump, screenshot, start_keyring, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]

KEYRING = []
missing = start_keyring(KEYRING)
if missing:
    print("skipped: " + missing)
    sys.exit(77)
if subprocess.run(["sh", "-c", "command -v secret-tool"], capture_output=True).returncode != 0:
    print("skipped: secret-tool is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ChatServer)
threading.Thread(target=server.serve_forever, daemon=True).start()
base_url = "http://127.0.0.1:%d/v1" % server.server_address[1]

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(main_window):
        sys.exit("the window did not appear on the accessibility bus")
    focus_window(gui)
    pump(0.3)
    if open_section(gui) and choose_openai_compatible(gui):
        fill_connection(gui, base_url)
        secure = type_key(gui)
        if secure:
            for n in walk(settings()):
                role = n.getRoleName()
                if role in ("password text", "text"):
                    shown = n.queryText().getText(0, -1)
                    if KEY[:8] in shown:
                        fail("the %s %r exposes the typed key" % (role, n.name))
                    # A secure field reads as its mask, one dot a character, or nothing.
                    if role == "password text" and shown.strip("\u2022"):
                        fail("the secure field %r reads %r, not only its mask" % (n.name, shown))
                if KEY[:8] in (n.name or "") or KEY[:8] in (n.description or ""):
                    fail("%s %r names the typed key" % (role, n.name))
            save_key()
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
        test_connection(gui)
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
