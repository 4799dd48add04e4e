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
import os
import subprocess
import sys

from assistant_setup import KEY, choose_openai_compatible, end_run, fill_connection, open_section, save_key, settings, \
    start_window, test_connection, type_key, window_shown
from chat_peer import ChatServer, serve
from reader import fail, failures, screenshot, start_keyring, stop, walk

EXE, OUT = sys.argv[1], sys.argv[2]

KEYRING = []
missing = start_keyring(KEYRING)
if missing:
    print("skipped: " + missing)
    sys.exit(77)
if subprocess.run(["sh", "-c", "command -v secret-tool"], capture_output=True).returncode != 0:
    print("skipped: secret-tool is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

server, base_url = serve(ChatServer)

gui = start_window(EXE, OUT, "--simulate")
try:
    window_shown(gui)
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
    stop(gui, "the window")
finally:
    end_run(gui, server, KEYRING)

sys.exit(1 if failures else 0)
