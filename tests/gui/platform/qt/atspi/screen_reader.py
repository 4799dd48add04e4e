# Works the probe's form as a screen reader does, over AT-SPI, and checks
# what it hears against what the window shows.
#
# screen_reader.py PROBE OUT_DIR EXPECTED: starts the probe once it listens
# for events (an application that starts first may miss the listeners that
# register while it connects), its stdout in OUT_DIR/probe.txt and its latest
# frame in OUT_DIR/frame.ppm; EXPECTED is the tree the reader should find.
# Prints one line per failed check and exits 1 on any.
import difflib
import os
import shutil
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PROBE, OUT, EXPECTED = sys.argv[1], sys.argv[2], sys.argv[3]
APP = os.path.basename(PROBE)
failures = []
events = []  # heard and not yet taken by a check


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def check(ok, what):
    if not ok:
        fail(what)
    return ok


def pump(seconds=0.02):
    end = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while time.monotonic() < end:
        if not ctx.iteration(False):
            time.sleep(0.005)


def wait_for(cond, seconds=10.0):
    """Pumps the event loop until cond() holds; returns its last value."""
    end = time.monotonic() + seconds
    while True:
        value = cond()
        if value or time.monotonic() > end:
            return value
        pump()


def ident(node):
    # Proxies of one node may differ between events; its role and name do not.
    return node.getRoleName(), node.name


heard = []  # every event, for the report of a failure


def on_event(e):
    try:
        data = e.any_data
        if e.type.startswith("object:children-changed") and data is not None:
            data = ident(data)
        record = (e.type, ident(e.source), e.detail1, e.detail2, data)
    except Exception as x:  # a source gone before it was read
        record = (e.type, None, repr(x))
    events.append(record)
    heard.append(record)


def take_events(kind, source):
    """The events of a kind on a node, dropped from the list."""
    out = [e for e in events if e[0].startswith(kind) and e[1] == ident(source)]
    for e in out:
        events.remove(e)
    return out


def probe_said(line):
    with open(OUT + "/probe.txt") as f:
        return line in f.read().splitlines()


def find_app():
    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP:
                return app
        return None
    app = wait_for(look, 10)
    if not app:
        sys.exit("application %s not found on the accessibility bus" % APP)
    return app


def walk(node):
    yield node
    for child in node:
        yield from walk(child)


def named(root, role, name):
    for n in walk(root):
        if n.getRoleName() == role and n.name == name:
            return n
    raise LookupError("no %s named %r" % (role, name))


def states(node):
    return node.getState()


def has(node, state):
    return states(node).contains(state)


def text_of(node):
    return node.queryText().getText(0, -1)


def caret_of(node):
    return node.queryText().caretOffset


def action(node, name):
    a = node.queryAction()
    for i in range(a.nActions):
        if a.getName(i) == name:
            return a.doAction(i)
    fail("%s %r offers no %s action" % (node.getRoleName(), node.name, name))
    return False


# ---------------------------------------------------------------- the tree

def dump(node, depth, out):
    line = "  " * depth + node.getRoleName() + " '" + (node.name or "") + "'"
    if node.description:
        line += " description='%s'" % node.description
    s = states(node)
    if not s.contains(pyatspi.STATE_SENSITIVE) or not s.contains(pyatspi.STATE_ENABLED):
        line += " disabled"
    for state, word in ((pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"),
                        (pyatspi.STATE_EXPANDED, "expanded"), (pyatspi.STATE_FOCUSED, "focused")):
        if s.contains(state):
            line += " " + word
    try:
        line += " text='%s'" % text_of(node)
    except NotImplementedError:
        pass
    try:
        a = node.queryAction()
        names = [a.getName(i) for i in range(a.nActions)]
        if names:
            line += " actions=" + ",".join(names)
    except NotImplementedError:
        pass
    out.append(line)
    for child in node:
        dump(child, depth + 1, out)


def check_tree(window):
    got = []
    dump(window, 0, got)
    with open(EXPECTED) as f:
        want = f.read().splitlines()
    if got != want:
        fail("the tree differs from %s:\n%s" % (EXPECTED, "\n".join(
            difflib.unified_diff(want, got, "expected", "announced", lineterm=""))))


# ------------------------------------------------------ what is on screen

def read_frame():
    with open(OUT + "/frame.ppm", "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    return width, height, parts[3]


def window_rect(node, window):
    wx, wy, _, _ = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x - wx, y - wy, w, h


LEAVES = {"push button", "label", "text", "password text", "radio button", "combo box", "list item"}


def drawing_problems(window):
    """What differs between the latest frame and the announced controls:
    each must show ink inside its bounds, and nothing may be drawn outside
    them (beyond a focus ring's reach)."""
    width, height, px = read_frame()

    def pixel(x, y):
        i = (y * width + x) * 3
        return px[i:i + 3]

    background = pixel(1, 1)
    problems, rects = [], []
    for n in leaves_of(window):
        x, y, w, h = window_rect(n, window)
        rects.append((x, y, w, h))
        if w <= 0 or h <= 0:
            problems.append("%s %r has empty bounds %r" % (n.getRoleName(), n.name, (x, y, w, h)))
            continue
        if not any(pixel(i, j) != background
                   for j in range(max(y, 0), min(y + h, height)) for i in range(max(x, 0), min(x + w, width))):
            problems.append("%s %r is announced at %r but nothing is drawn there" % (
                n.getRoleName(), n.name, (x, y, w, h)))
    reach = 14  # a focus ring and a soft shadow lie just outside their control
    for j in range(height):
        for i in range(width):
            if pixel(i, j) != background and not any(
                    x - reach <= i < x + w + reach and y - reach <= j < y + h + reach for x, y, w, h in rects):
                problems.append("the window draws at %r, where nothing is announced" % ((i, j),))
                return problems
    return problems


def drawn_as_announced(window, what):
    """Waits for a frame that matches the announced tree (the repaint after
    a change may trail its announcement)."""
    last = []

    def matches():
        nonlocal last
        last = drawing_problems(window)
        return not last
    wait_for(matches)
    for p in last:
        fail(what + ": " + p)
    if last:
        shutil.copy(OUT + "/frame.png", "%s/%s.png" % (OUT, what.replace(" ", "_")))


def leaves_of(window):
    return [n for n in walk(window) if n.getRoleName() in LEAVES]


# -------------------------------------------------------------- the steps

def typing_through_editable_text(window):
    field = named(window, "text", "Address")
    text = field.queryText()
    check(text.setCaretOffset(4), "Address: setCaretOffset(4) refused")
    check(wait_for(lambda: caret_of(field) == 4), "Address: the caret is at %d after setCaretOffset(4)" % caret_of(field))
    moved = wait_for(lambda: take_events("object:text-caret-moved", field))
    check(moved and moved[-1][2] == 4, "Address: caret-moved events after setCaretOffset(4): %r" % moved)

    check(field.queryEditableText().insertText(4, "X", 1), "Address: insertText refused")
    check(wait_for(lambda: text_of(field) == "10.0X.0.2"), "Address: after inserting X at 4 the text is %r" % text_of(field))
    check(wait_for(lambda: probe_said("draft address=10.0X.0.2")), "Address: the form never got the typed text")
    inserted = wait_for(lambda: take_events("object:text-changed:insert", field))
    check([(e[2], e[3], e[4]) for e in inserted] == [(4, 1, "X")],
          "Address: text-changed:insert events for the typed X: %r" % inserted)
    check(wait_for(lambda: caret_of(field) == 5), "Address: the caret is at %d after the X, not 5" % caret_of(field))

    check(field.queryEditableText().deleteText(0, 3), "Address: deleteText refused")
    check(wait_for(lambda: text_of(field) == "0X.0.2"), "Address: after deleting 0..3 the text is %r" % text_of(field))
    removed = wait_for(lambda: take_events("object:text-changed:delete", field))
    check([(e[2], e[3], e[4]) for e in removed] == [(0, 3, "10.")],
          "Address: text-changed:delete events for the removed text: %r" % removed)

    check(field.queryEditableText().setTextContents("192.168.1.20"), "Address: setTextContents refused")
    check(wait_for(lambda: text_of(field) == "192.168.1.20"), "Address: after setTextContents the text is %r" % text_of(field))

    # Offsets count UTF-16 units: the Hebrew letters are one each, not two.
    station = named(window, "text", "Station")
    check(station.queryEditableText().insertText(8, "!", 1), "Station: insertText refused")
    check(wait_for(lambda: text_of(station) == "Cam שלום! 12"), "Station: after inserting ! at 8 the text is %r" % text_of(station))

    # A secret is edited through the same interface, but what is read back,
    # and what the change events carry, is only its mask.
    password = named(window, "password text", "Password")
    check(password.queryEditableText().insertText(3, "X", 1), "Password: insertText refused")
    check(wait_for(lambda: probe_said("draft password=hunXter2")), "Password: the form never got the edited secret")
    check(wait_for(lambda: text_of(password) == "\u2022" * 8), "Password: after inserting X the text is %r" % text_of(password))
    changed = take_events("object:text-changed:insert", password) + take_events("object:text-changed:delete", password)
    check(all(set(str(e[4])) <= {"\u2022"} for e in changed), "Password: change events carry its text: %r" % changed)


XK_RIGHT, XK_DOWN, XK_END = 0xff53, 0xff54, 0xff57


def keys_go_to_the_one_focused_field(window):
    address, station = named(window, "text", "Address"), named(window, "text", "Station")
    before = text_of(station)
    address.queryText().setCaretOffset(2)
    check(wait_for(lambda: has(address, pyatspi.STATE_FOCUSED)), "Address: not focused after placing its caret")
    check(wait_for(lambda: not has(station, pyatspi.STATE_FOCUSED)),
          "Station: still focused after the caret went to Address")
    focused = [n.name for n in walk(window) if has(n, pyatspi.STATE_FOCUSED) and n.getRoleName() != "frame"]
    check(focused == ["Address"], "more than one control is focused: %r" % focused)
    take_events("object:text-caret-moved", address)
    pyatspi.Registry.generateKeyboardEvent(XK_RIGHT, None, pyatspi.KEY_SYM)
    moved = wait_for(lambda: take_events("object:text-caret-moved", address))
    check(moved and moved[-1][2] == 3, "Address: caret-moved events after Right from 2: %r" % moved)
    pyatspi.Registry.generateKeyboardEvent(XK_END, None, pyatspi.KEY_SYM)
    end = len(text_of(address))
    check(wait_for(lambda: caret_of(address) == end), "Address: End leaves the caret at %d" % caret_of(address))
    pyatspi.Registry.generateKeyboardEvent(0, "7", pyatspi.KEY_STRING)
    check(wait_for(lambda: text_of(address).endswith("7")), "Address: a typed 7 did not arrive: %r" % text_of(address))
    check(text_of(station) == before, "Station: the key typed into Address reached it too: %r" % text_of(station))


def character_geometry(window):
    station = named(window, "text", "Station")
    text = station.queryText()
    fx, fy, fw, fh = station.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    value = text_of(station)
    boxes = [text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS) for i in range(len(value))]
    for i, (x, y, w, h) in enumerate(boxes):
        if not check(w > 0 and h > 0 and fx <= x and x + w <= fx + fw and fy <= y and y + h <= fy + fh,
                     "Station: character %d %r has extents %r outside the field %r" % (i, value[i], (x, y, w, h),
                                                                                       (fx, fy, fw, fh))):
            continue
        at = text.getOffsetAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS)
        check(at == i, "Station: the point in the middle of character %d %r gives offset %d" % (i, value[i], at))
    hebrew = [i for i, c in enumerate(value) if "\u0590" <= c <= "\u05ff"]
    latin = [i for i, c in enumerate(value) if c.isascii() and c.isalpha()]
    xs = lambda idx: [boxes[i][0] for i in idx]
    check(xs(latin) == sorted(xs(latin)), "Station: Latin letters are not drawn left to right: %r" % xs(latin))
    check(xs(hebrew) == sorted(xs(hebrew), reverse=True), "Station: Hebrew letters are not drawn right to left: %r" % xs(hebrew))
    for at in (0, 4, 6, len(value)):
        text.setCaretOffset(at)
        check(wait_for(lambda: caret_of(station) == at), "Station: setCaretOffset(%d) leaves the caret at %d" % (
            at, caret_of(station)))
    outside = text.getOffsetAtPoint(fx + fw + 50, fy + fh // 2, pyatspi.DESKTOP_COORDS)
    check(outside == -1, "Station: a point right of the field gives offset %d" % outside)


def the_pick_list(window):
    combo = named(window, "combo box", "Pixel format")
    check(text_of(combo) == "BayerRG8", "Pixel format: reads %r, not its value BayerRG8" % text_of(combo))
    action(combo, "ShowMenu")
    rows = wait_for(lambda: [c for c in combo if c.getRoleName() == "list item"]
                    if has(combo, pyatspi.STATE_EXPANDED) else [])
    if not check(rows, "Pixel format: no rows after ShowMenu"):
        return
    check([r.name for r in rows] == ["Mono8", "BayerRG8", "RGB8"], "Pixel format: rows %r" % [r.name for r in rows])
    rects = [window_rect(r, window) for r in rows]
    check(all(h > 0 and w > 0 for _, _, w, h in rects), "Pixel format: rows have empty bounds %r" % rects)
    check([y for _, y, _, _ in rects] == sorted({y for _, y, _, _ in rects}),
          "Pixel format: rows do not lie one under another: %r" % rects)
    chosen = [r.name for r in rows if has(r, pyatspi.STATE_SELECTED)]
    check(chosen == ["BayerRG8"], "Pixel format: the chosen row is %r" % chosen)
    keyboard = [r.name for r in rows if has(r, pyatspi.STATE_FOCUSED)]
    check(keyboard == ["BayerRG8"], "Pixel format: the keyboard row is %r" % keyboard)
    for r in rows:
        a = r.queryAction()
        names = [a.getName(i) for i in range(a.nActions)]
        check("Press" in names and "ScrollIntoView" in names, "Pixel format: row %r offers %r" % (r.name, names))
    # Down moves the keyboard row, and the reader hears where it went.
    pyatspi.Registry.generateKeyboardEvent(XK_DOWN, None, pyatspi.KEY_SYM)
    check(wait_for(lambda: [r.name for r in rows if has(r, pyatspi.STATE_FOCUSED)] == ["RGB8"]),
          "Pixel format: after Down the keyboard row is %r" % [r.name for r in rows if has(r, pyatspi.STATE_FOCUSED)])
    check(wait_for(lambda: take_events("object:state-changed:focused", rows[2])),
          "Pixel format: no focus event for the row Down moved to")
    check(text_of(combo) == "BayerRG8", "Pixel format: Down changed the choice to %r before Enter" % text_of(combo))
    drawn_as_announced(window, "open menu")
    shutil.copy(OUT + "/frame.png", OUT + "/open_menu.png")

    action(rows[2], "Press")
    check(wait_for(lambda: probe_said("set format=RGB8")), "Pixel format: pressing RGB8 sent nothing")
    check(wait_for(lambda: text_of(combo) == "RGB8"), "Pixel format: reads %r after choosing RGB8" % text_of(combo))
    check(wait_for(lambda: not has(combo, pyatspi.STATE_EXPANDED) and combo.childCount == 0),
          "Pixel format: the menu stays open after a choice")


def heard_before_walking(window):
    """Changes are announced from the start, not only for nodes a reader
    has already visited: press the first control, the only one fetched, and
    hear the counter beside it change."""
    button = window.getChildAtIndex(0)
    check(button.name == "Capture & save", "the window's first control is %r" % button.name)
    action(button, "Press")
    check(wait_for(lambda: probe_said("execute capture")), "Capture & save: pressing it sent nothing")
    # A text that changes is a new text node (its id follows its words), so
    # the reader hears it added, or renamed where a widget keeps its node.
    renamed = wait_for(lambda: [e for e in events if (e[0].startswith("object:property-change:accessible-name")
                                                      and e[1] == ("label", "Saved 1 frame"))
                                or (e[0].startswith("object:children-changed:add")
                                    and len(e) > 4 and e[4] == ("label", "Saved 1 frame"))])
    check(renamed, "the counter's new name was not announced before the tree was walked")


def pressing_buttons(window):
    action(named(window, "push button", "Capture & save"), "Press")
    check(wait_for(lambda: probe_said("execute capture") and any(n.name == "Saved 2 frames" for n in walk(window))),
          "Capture & save: the counter beside it does not read 'Saved 2 frames'")
    triggered = named(window, "radio button", "Triggered")
    action(triggered, "Press")
    check(wait_for(lambda: has(triggered, pyatspi.STATE_CHECKED)), "Triggered: not checked after pressing it")
    check(not has(named(window, "radio button", "Single frame"), pyatspi.STATE_CHECKED),
          "Single frame: still checked after choosing Triggered")


def a_disabled_field(window):
    field = named(window, "text", "Exposure")
    s = states(field)
    for state, name in ((pyatspi.STATE_ENABLED, "enabled"), (pyatspi.STATE_SENSITIVE, "sensitive"),
                        (pyatspi.STATE_FOCUSABLE, "focusable"), (pyatspi.STATE_EDITABLE, "editable")):
        check(not s.contains(state), "Exposure: a disabled field is announced %s" % name)
    check(s.contains(pyatspi.STATE_READ_ONLY), "Exposure: a disabled field is not announced read-only")
    try:
        field.queryEditableText()
        fail("Exposure: a disabled field offers EditableText")
    except NotImplementedError:
        pass
    check(field.queryAction().nActions == 0, "Exposure: a disabled field offers actions")
    check(field.description == "Exposure must be positive", "Exposure: description %r" % field.description)


def report():
    if failures:
        print("events heard:\n  " + "\n  ".join(map(repr, heard)))
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


pyatspi.Registry.registerEventListener(on_event, "object:text-changed", "object:text-caret-moved",
                                       "object:text-selection-changed", "object:state-changed:focused",
                                       "object:property-change:accessible-name", "object:children-changed")
with open(OUT + "/probe.txt", "w") as out, open(OUT + "/probe.err", "w") as err:
    probe = subprocess.Popen([PROBE, OUT], stdout=out, stderr=err)
try:
    if not wait_for(lambda: probe.poll() is not None or probe_said("ready"), 15) or not probe_said("ready"):
        sys.exit("the probe showed no frame (exit status %r); see %s/probe.err" % (probe.poll(), OUT))
    app = find_app()
    window = app[0]
    heard_before_walking(window)
    check_tree(window)
    drawn_as_announced(window, "first frame")
    for step in (a_disabled_field, typing_through_editable_text, keys_go_to_the_one_focused_field,
                 character_geometry, the_pick_list, pressing_buttons):
        try:
            step(window)
        except Exception as e:  # a failed call names its step and goes on
            fail("%s: %s: %s" % (step.__name__, type(e).__name__, e))
finally:
    probe.kill()
    probe.wait()
sys.exit(report())
