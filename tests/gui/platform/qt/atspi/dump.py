# Dumps the probe's accessibility tree as a screen reader sees it and presses
# its button, then prints "done".
import sys, time
import pyatspi

def find_app(name, tries=100):
    for _ in range(tries):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    sys.exit("application %s not found on the accessibility bus" % name)

def dump(node, depth):
    role = node.getRoleName()
    line = "  " * depth + role + " '" + (node.name or "") + "'"
    if node.description:
        line += " description='%s'" % node.description
    states = node.getState()
    if not states.contains(pyatspi.STATE_SENSITIVE) or not states.contains(pyatspi.STATE_ENABLED):
        line += " disabled"
    for state, word in ((pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"),
                        (pyatspi.STATE_EXPANDED, "expanded")):
        if states.contains(state):
            line += " " + word
    try:
        text = node.queryText()
        line += " text='%s' caret=%d" % (text.getText(0, -1), text.caretOffset)
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        line += " actions=" + ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        pass
    print(line)
    for child in node:
        dump(child, depth + 1)

app = find_app(sys.argv[1])
for window in app:
    dump(window, 0)
    for child in window:
        if child.getRoleName() == "push button":
            child.queryAction().doAction(0)
sys.stdout.flush()
time.sleep(0.5)
print("done")
