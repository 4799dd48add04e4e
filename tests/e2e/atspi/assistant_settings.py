# The AI assistant section of the Settings window as a screen reader user
# works it, against an OpenAI-compatible server on loopback and a private
# keyring: Ctrl+, opens Settings, the "AI assistant" header expands the
# section, the provider picker chooses OpenAI-compatible (custom), the model
# and base URL are typed, a key typed and saved with Return lands in the
# credential store and in no file, the secure field exposes no text, and
# Test connection reads "Done · Connection passed. Ready for Quick Command.".
# Then Test camera images, against a model that answers "It is not red.",
# reads the colour failure: the answer must say the picture is red.
#
# assistant_settings.py EXECUTABLE OUT_DIR: prints one line per failed check
# and exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import subprocess
import sys

from assistant_setup import KEY, choose_openai_compatible, end_run, fill_connection, focus_node, named_in, open_section, \
    save_key, settings, start_window, test_connection, type_key, window_shown
from chat_peer import ChatServer, serve, tool_results
from reader import fail, failures, keyring_missing, keys, screenshot, stop, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]

missing = keyring_missing()
if missing:
    print("skipped: " + missing)
    sys.exit(77)
if subprocess.run(["sh", "-c", "command -v secret-tool"], capture_output=True).returncode != 0:
    print("skipped: secret-tool is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

COLOUR_FAILED = "Failed · The provider did not name the generated image's colour. Check the model's image support."


class Provider(ChatServer):
    """The connection test's answers, but a model that takes back the
    picture's colour once it is sent one."""

    def do_POST(self):
        request = self.request_body()
        if tool_results(request) and "image_url" in json.dumps(request):
            return self.say("It is not red.")
        self.connection_test(request)


server, base_url = serve(Provider)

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
        if focus_node(gui, settings, "push button", "Test whether the assistant model reads camera images"):
            keys("space")
            if not wait_for(lambda: named_in(settings, COLOUR_FAILED), 60):
                said = sorted({n.name for n in walk(settings()) if (n.name or "").startswith(("Failed", "Done"))})
                fail("Test camera images against \"It is not red.\" did not read %r: %r" % (COLOUR_FAILED, said))
            # The focus past Test connection brings the result into view.
            keys("Tab", "Tab")
            screenshot(os.path.join(OUT, "assistant_image_test.png"))
    stop(gui, "the window")
finally:
    end_run(gui, server)

sys.exit(1 if failures else 0)
