# A task left running, then the window ended at once: with a task in "Ask
# before each change" waiting on its provider, Ctrl-C asks "Stop the
# assistant and quit?", Keep running leaves the window and the task as they
# were, and a second Ctrl-C ends the window with status 130. The task's log
# has no end record; `assistant runs` reports the run neither complete nor
# active, and `sessions` lists the window's session as stale. Started again,
# the window's assistant panel says "The last assistant task did not finish
# (Rudivedava stopped at HH:MM:SS)." with the time of the log's last record.
#
# assistant_forced_quit.py EXECUTABLE OUT_DIR: prints one line per failed
# check and exits 1 on any; the windows' output is in OUT_DIR/gui-first.txt
# and OUT_DIR/gui.txt.
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

from assistant_setup import end_run, focus_node, main_window, named_in, open_quick_command, set_up_provider, start_task, \
    start_window, window_shown
from chat_peer import ChatServer, serve, tool_names
from reader import cli, fail, failures, keyring_missing, keys, screenshot, stop, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
RUNS = os.path.join(OUT, "assistant", "runs")
QUESTION = "Stop the assistant and quit?"
BANNER = re.compile(r"The last assistant task did not finish \(Rudivedava stopped at (\d\d:\d\d:\d\d)\)\.")
THINKING, RELEASE = threading.Event(), threading.Event()


class Provider(ChatServer):
    """The connection test's answers; a task's round waits until the run
    is over, as a provider that thinks for long."""

    def do_POST(self):
        request = self.request_body()
        if "finish_task" not in tool_names(request):
            return self.connection_test(request)
        THINKING.set()
        RELEASE.wait(60)
        self.say("Stopping.")


def names():
    return sorted({(n.getRoleName(), n.name) for n in walk(main_window()) if n.name})


def asked():
    return named_in(main_window, QUESTION)


def records():
    """The records of the newest task log, oldest first."""
    logs = sorted(os.path.join(RUNS, f) for f in os.listdir(RUNS) if f.endswith(".jsonl")) if os.path.isdir(RUNS) else []
    if not logs:
        return None, []
    with open(logs[-1]) as f:
        return os.path.basename(logs[-1])[:-len(".jsonl")], [json.loads(line) for line in f if line.endswith("\n")]


missing = keyring_missing()
if missing:
    print("skipped: " + missing)
    sys.exit(77)

server, base_url = serve(Provider)

gui = start_window(EXE, OUT, "-c", "sim:0")
try:
    window_shown(gui)
    set_up_provider(gui, base_url)
    if not open_quick_command(gui):
        sys.exit("Open Quick Command showed no request field")
    start_task(gui, "Take one photo of the pattern")
    if not wait_for(THINKING.is_set, 60) or not wait_for(lambda: records()[1], 20):
        sys.exit("the task did not start its log and its first round: %r" % names())

    # The first Ctrl-C asks; Keep running leaves everything as it was.
    gui.send_signal(signal.SIGINT)
    if not wait_for(asked, 20):
        sys.exit("Ctrl-C with a task on view did not ask %r: %r" % (QUESTION, names()))
    if focus_node(gui, main_window, "push button", "Keep running"):
        keys("space")
    if not wait_for(lambda: asked() is None, 10):
        fail("Keep running left the question up")
    time.sleep(1)
    if gui.poll() is not None:
        sys.exit("Keep running ended the window (status %d)" % gui.returncode)
    if not named_in(main_window, "Stop assistant task"):
        fail("after Keep running the task is no longer on view: %r" % names())

    # The second ends the window at once, whatever it was doing.
    gui.send_signal(signal.SIGINT)
    try:
        if gui.wait(20) != 130:
            fail("the second Ctrl-C ended the window with status %d, not 130" % gui.returncode)
    except subprocess.TimeoutExpired:
        sys.exit("the second Ctrl-C did not end the window within 20 s")

    run_id, kept = records()
    if not kept or kept[0].get("kind") != "start" or any(r.get("kind") == "end" for r in kept):
        fail("the task's log is not a start without an end: %r" % kept)
    runs = cli(EXE, "assistant", "runs")
    run = next((r for r in runs.get("result", []) if r.get("run_id") == run_id), None) if runs.get("ok") else None
    if not run:
        fail("assistant runs does not list %s: %r" % (run_id, runs))
    elif run.get("complete") is not False or run.get("active") is not False:
        fail("assistant runs reports the ended run as %r" % run)
    listed = cli(EXE, "sessions")
    entry = next((s for s in listed.get("result", {}).get("sessions", []) if s.get("name") == "gui"), None)
    if not entry or entry.get("active") is not False:
        fail("sessions does not list the window's session as stale: %r" % listed)
    table = subprocess.run([EXE, "sessions"], capture_output=True, text=True, timeout=30).stdout
    if not re.search(r"^gui\s.*\sstale$", table, re.M):
        fail("the sessions table does not say stale for gui: %r" % table)

    # Started again, the panel says which task did not finish, and when.
    os.replace(os.path.join(OUT, "gui.txt"), os.path.join(OUT, "gui-first.txt"))
    gui = start_window(EXE, OUT, "-c", "sim:0")
    window_shown(gui)
    if focus_node(gui, main_window, "push button", "Quick command"):
        keys("space")
    banner = wait_for(lambda: next((n for n in walk(main_window()) if BANNER.fullmatch(n.name or "")), None), 30)
    if not banner:
        fail("the window started again shows no unfinished-task banner: %r" % names())
    else:
        at_ms = kept[-1]["t"] if kept else 0
        shown = BANNER.fullmatch(banner.name).group(1)
        times = {time.strftime("%H:%M:%S", zone(at_ms / 1000)) for zone in (time.gmtime, time.localtime)}
        if shown not in times:
            fail("the banner says %s, not the time of the log's last record (%s)" % (shown, " or ".join(sorted(times))))
        if not named_in(main_window, "View unfinished assistant task log"):
            fail("the banner offers no View log")
        screenshot(os.path.join(OUT, "unfinished.png"))
    stop(gui, "the window started again")
finally:
    RELEASE.set()
    end_run(gui, server)

sys.exit(1 if failures else 0)
