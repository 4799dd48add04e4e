# The AI assistant section of Settings worked from the keyboard, as the
# assistant's screen-reader runs share it: Ctrl+, opens Settings, the "AI
# assistant" header expands the section, the provider picker chooses
# OpenAI-compatible, the model and base URL are typed, a key typed and saved
# with Return, and Test connection passes. Each step prints its failure and
# answers False (or None), so a run can check more between the steps.
import os
import subprocess
import sys

import pyatspi

from reader import app_windows, fail, find, focus_window, keys, press, pump, states, type_text, wait_for, walk

KEY = "sk-e2e-0123456789abcdefghijkl"
PASSED = "Done · Connection passed. Ready for Quick Command."
SAVED = "API key saved in the OS credential store."


def window_named(name):
    return next((w for w in app_windows() if (w.name or "") == name), None)


def settings():
    return window_named("Settings")


def main_window():
    return next((w for w in app_windows() if (w.name or "") != "Settings"), None)


def start_window(exe, out, *args):
    """`exe gui ARGS`, its output in OUT/gui.txt."""
    pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
    log = open(os.path.join(out, "gui.txt"), "w")
    return subprocess.Popen([exe, "gui", *args], stdout=log, stderr=subprocess.STDOUT)


def window_shown(gui):
    """The main window on the accessibility bus with the keys; the run ends
    when it never shows."""
    if not wait_for(main_window):
        sys.exit("the window did not appear on the accessibility bus")
    focus_window(gui)
    pump(0.3)


def node_in(root_of, role, name):
    root = root_of()
    return find(root, role, lambda n: n == name) if root else None


def named_in(root_of, name):
    """Any node of that name in the window, whatever its role."""
    root = root_of()
    return next((n for n in walk(root) if n.name == name), None) if root else None


def shows(cond, seconds, failure):
    """Whether `cond` comes true within the time; `failure` is printed when not."""
    if wait_for(cond, seconds):
        return True
    fail(failure)
    return False


def focus_node(gui, root_of, role, name):
    """The control, once it has the focus; None (and a failure) when it never shows or takes it."""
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


def open_section(gui):
    """Ctrl+, and the AI assistant header expanded down to its provider picker."""
    keys("ctrl+comma")
    if not shows(settings, 20, "Ctrl+, opened no window titled Settings"):
        return False
    # The newest window, Settings, takes the keys from here on.
    focus_window(gui)
    pump(0.3)
    header = wait_for(lambda: named_in(settings, "AI assistant"))
    if not header:
        fail("no AI assistant header in Settings")
        return False
    header.queryComponent().grabFocus()
    pump(0.3)
    keys("space")
    if not wait_for(lambda: node_in(settings, "combo box", "Assistant provider"), 5):
        press(header)
    return shows(lambda: node_in(settings, "combo box", "Assistant provider"), 20,
                 "expanding AI assistant shows no provider picker")


def choose_openai_compatible(gui):
    """The provider picker: Down opens it, typing finds the row, Return chooses it."""
    if not focus_node(gui, settings, "combo box", "Assistant provider"):
        return False
    for _ in range(3):
        keys("Down")
        if wait_for(lambda: states(node_in(settings, "combo box", "Assistant provider")).contains(pyatspi.STATE_EXPANDED), 5):
            break
    else:
        fail("Down does not open the provider picker")
        return False
    type_text("OpenAI-compatible")
    keys("Return")
    return shows(lambda: node_in(settings, "text", "Assistant base url"), 20,
                 "choosing OpenAI-compatible shows no base URL field")


def fill_connection(gui, base_url, model="m1"):
    for field, value in (("Assistant model", model), ("Assistant base url", base_url)):
        if focus_node(gui, settings, "text", field):
            type_text(value)


def type_key(gui, key=KEY):
    """The key typed into the focused secure field, not yet saved; the field or None."""
    field = focus_node(gui, settings, "password text", "OpenAI-compatible assistant API key")
    if field:
        type_text(key)
        pump(0.5)
    return field


def save_key():
    """Return in the key field, read back as saved."""
    keys("Return")
    return shows(lambda: named_in(settings, SAVED), 30, "Return in the key field did not save the key")


def test_connection(gui):
    if not focus_node(gui, settings, "push button", "Test assistant connection"):
        return False
    keys("space")
    if not wait_for(lambda: named_in(settings, PASSED), 60):
        said = sorted({n.name for n in walk(settings()) if (n.name or "").startswith("Failed")})
        fail("Test connection did not read %r: %r" % (PASSED, said))
        return False
    return True


def set_up_provider(gui, base_url):
    """Every step above in turn; the run ends at the first that fails."""
    ok = open_section(gui) and choose_openai_compatible(gui)
    if ok:
        fill_connection(gui, base_url)
        ok = type_key(gui) is not None and save_key() and test_connection(gui)
    if not ok:
        sys.exit(1)


def open_quick_command(gui):
    """After a passed test: "Open Quick Command" closes Settings and opens the
    panel in the main window; its request field, or None."""
    if focus_node(gui, settings, "push button", "Assistant setup complete: open Quick Command"):
        keys("space")
    if not wait_for(lambda: settings() is None, 10):
        fail("Open Quick Command left Settings open")
    focus_window(gui)
    return wait_for(lambda: node_in(main_window, "text", "Quick command request"), 20)


def send_request(gui, prompt, text):
    """The request put in the Quick Command's field and sent from the
    keyboard; True once its plan shows a first card (False and a failure
    when none comes)."""
    if not prompt.queryEditableText().setTextContents(text):
        type_text(text)
    pump(0.5)
    if focus_node(gui, main_window, "push button", "Send quick command"):
        keys("space")
    if not wait_for(lambda: node_in(main_window, "push button", "Remove step 1"), 60):
        fail("the request gave no plan card: %r" % sorted({n.name for n in walk(main_window()) if n.name})[:60])
        return False
    return True


def choose_mode(gui, mode):
    """The panel's mode button pressed from the keyboard once it is offered:
    it waits for the panel's first reading of the session. False (and a
    failure) when it never is."""
    name = "Assistant mode: " + mode
    offered = wait_for(lambda: next((n for n in walk(main_window()) if n.name == name and n.getRoleName() == "radio button"
                                     and states(n).contains(pyatspi.STATE_ENABLED)), None), 30)
    if not offered:
        fail("%s is never offered" % name)
        return False
    if not focus_node(gui, main_window, "radio button", name):
        return False
    keys("space")
    return True


def start_task(gui, goal, mode="Ask before each change"):
    """A task of that mode and goal started from the keyboard; the run ends
    when the sheet never offers Start task."""
    choose_mode(gui, mode)
    if not focus_node(gui, main_window, "text", "Assistant task goal"):
        sys.exit(1)
    type_text(goal)
    start = wait_for(lambda: next((n for n in walk(main_window()) if n.name == "Start assistant task"
                                   and states(n).contains(pyatspi.STATE_ENABLED)), None), 30)
    if not start or not focus_node(gui, main_window, "push button", "Start assistant task"):
        sys.exit("Start task is not offered: %r" % sorted({(n.getRoleName(), n.name) for n in walk(main_window())
                                                            if n.name}))
    keys("space")


def end_run(gui, server):
    """What a run started, ended: the window (killed when still there) and
    the provider's server."""
    if gui.poll() is None:
        gui.kill()
        gui.wait()
    server.shutdown()
