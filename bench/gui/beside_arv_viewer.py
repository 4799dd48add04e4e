#!/usr/bin/python3
"""The window beside Aravis's viewer on the same camera.

Run by hand, as root, after building the tree (ctest never runs it):

    sudo /usr/bin/python3 bench/gui/beside_arv_viewer.py [--build build] [--runs 3] [--seconds 10]

Aravis's fake GigE Vision camera (arv-fake-gv-camera-0.8, 512x512 Mono8 at
25 frames/s) runs in a private network namespace; arv-viewer-0.8 and then
`rudivedava gui -c <camera>` in each performance mode (Automatic, Smooth,
Efficient, picked in the window's saved preferences) watch it from a second
namespace, all under one private Xvfb, each window 1280x840 with the picture
fitted to it. Every client gets a freshly started camera. For each it prints:

- frames drawn per second: the distinct pictures that reach the screen, as a
  person sees them: an X client grabs the middle of the picture from the
  screen on every damage event of the window and counts the grabs that
  differ from the one before (the fake camera's ramp moves with every frame,
  so each new frame drawn is a changed grab; a frame drawn twice, or a
  redraw of the same picture, is not);
- arv-viewer's own frame rate: its status line ("25.0 fps"), read through
  the accessibility bus; this counts the frames it received, drawn or not;
- CPU: utime+stime from /proc/<pid>/stat of the whole process tree (every
  thread of the process and of its children: our window's camera worker,
  arv-viewer's GStreamer and OpenGL threads) over the same measured seconds,
  as a fraction of one core, and the window's against arv-viewer's (target
  0.3x in Smooth, drawing as many pictures as the camera sends);
- memory: PSS (and RSS) from /proc/<pid>/smaps_rollup, summed over the tree,
  at the end of the measured seconds;
- start to picture: the time from pressing Space in the window (opened on
  the camera without streaming) or play in arv-viewer (with the camera
  chosen) to the first grab of the picture's place that holds the camera's
  ramp instead of one flat colour; both ask the camera for its stream then,
  arv-viewer's stream through a GStreamer pipeline it builds on play;
- exposure change to picture: ExposureTimeAbs toggled between 10000 us and
  1000 us (a mid-grey ramp and a black picture), timed from the return of
  the write (the camera has acknowledged it) to the first grab on the other
  side of the midpoint. The fake camera takes writes only from the client
  that holds its control channel, so our window is asked through its
  automation session (`rudivedava set`); arv-viewer's exposure is set only
  in its own window, which the script does not drive, so it is not timed.

arv-viewer draws through GStreamer's autovideosink. With OpenGL's sink
(glimagesink, gstreamer1.0-gl) it scales the picture to its window as ours
does; with only the X sinks (gstreamer1.0-x) it puts the 512x512 picture on
the screen unscaled, a smaller picture than ours, and the script says so
beside its figures; without any X video sink it falls back to a sink that
draws nothing, and the script then says so rather than invent a figure.
"""

import argparse
import contextlib
import ctypes
import hashlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

MODES = [("Automatic", "auto"), ("Smooth", "smooth"), ("Efficient", "efficient")]
WINDOW = (1280, 840)  # both viewers' windows, the picture fitted to each
SMOOTH_CPU_TARGET = 0.3  # the window drawing in Smooth against arv-viewer
BRIGHT_US, DARK_US = 10000, 1000  # the fake camera's ramp: mean ~126 and 0
TOGGLES = 6
# Grey levels between the darkest and brightest sampled pixel of a box
# above which it holds the camera's ramp rather than one flat colour.
RAMP_SPREAD = 24


def ramp(_mean, spread):
    return spread > RAMP_SPREAD


def fail(text):
    sys.exit(f"beside_arv_viewer: {text}")


# --- X: damage-driven grabs of a window's picture -------------------------


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def load_x():
    x11 = ctypes.CDLL("libX11.so.6")
    damage = ctypes.CDLL("libXdamage.so.1")
    vp, ul, ci, cu = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = vp, [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype, x11.XDefaultRootWindow.argtypes = ul, [vp]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [vp, ul, ci, ci, cu, cu, ul, ci]
    x11.XDestroyImage = None  # a macro; the image is freed through XFree
    x11.XFree.argtypes = [vp]
    x11.XPending.argtypes = [vp]
    x11.XNextEvent.argtypes = [vp, vp]
    x11.XConnectionNumber.argtypes = [vp]
    x11.XFlush.argtypes = [vp]
    x11.XCloseDisplay.argtypes = [vp]
    x11.XSync.argtypes = [vp, ci]
    damage.XDamageQueryExtension.argtypes = [vp, ctypes.POINTER(ci), ctypes.POINTER(ci)]
    damage.XDamageCreate.restype, damage.XDamageCreate.argtypes = ul, [vp, ul, ci]
    damage.XDamageSubtract.argtypes = [vp, ul, ul, ul]
    damage.XDamageDestroy.argtypes = [vp, ul]
    return x11, damage


class PictureWatch:
    """Grabs a box of the screen on every damage event of one window and
    keeps (time, changed, mean brightness) for each grab."""

    def __init__(self, display, window, box):
        self.x11, self.damage = load_x()
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            fail(f"cannot open X display {display}")
        base, err = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(err)):
            fail(f"X display {display} has no DAMAGE extension")
        self.notify = base.value  # XDamageNotify is the extension's first event
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self.handle = self.damage.XDamageCreate(self.dpy, window, 3)  # report non-empty
        self.box = box
        self.samples = []  # (monotonic time, changed, mean, spread)
        self.lock = threading.Lock()
        self.stopping = False
        self.last = None
        self.thread = threading.Thread(target=self.run, name="picture-watch")
        self.thread.start()

    def grab(self):
        x, y, w, h = self.box
        p = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)
        if not p:
            return None
        img = p.contents
        raw = ctypes.string_at(img.data, img.bytes_per_line * h)
        self.x11.XFree(img.data)
        self.x11.XFree(p)
        return raw

    def record(self):
        raw = self.grab()
        if raw is None:
            return
        digest = hashlib.blake2b(raw, digest_size=16).digest()
        green = raw[1::4 * 7]  # every 7th pixel's green byte: grey pictures
        mean = sum(green) / len(green)
        with self.lock:
            self.samples.append((time.monotonic(), digest != self.last, mean, max(green) - min(green)))
        self.last = digest

    def run(self):
        event = ctypes.create_string_buffer(192)
        fd = self.x11.XConnectionNumber(self.dpy)
        self.x11.XFlush(self.dpy)
        self.record()
        while not self.stopping:
            if not self.x11.XPending(self.dpy):
                select.select([fd], [], [], 0.05)
                continue
            damaged = False
            while self.x11.XPending(self.dpy):
                self.x11.XNextEvent(self.dpy, event)
                if ctypes.c_int.from_buffer(event).value == self.notify:
                    damaged = True
            if damaged:
                self.damage.XDamageSubtract(self.dpy, self.handle, 0, 0)
                self.record()

    def changes(self, t0, t1):
        with self.lock:
            return sum(1 for t, changed, _, _ in self.samples if t0 <= t < t1 and changed)

    def first_after(self, t0, pred, timeout):
        """The time of the first grab from t0 on for which pred(mean, spread)
        holds; None after timeout seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                for t, _, mean, spread in self.samples:
                    if t >= t0 and pred(mean, spread):
                        return t
            time.sleep(0.005)
        return None

    def mean_now(self):
        with self.lock:
            return self.samples[-1][2] if self.samples else None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.damage.XDamageDestroy(self.dpy, self.handle)
        self.x11.XCloseDisplay(self.dpy)


# --- processes -------------------------------------------------------------

TICK = os.sysconf("SC_CLK_TCK")


def tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_seconds(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / TICK


def thread_cpu(pids):
    """CPU seconds by (process, thread name): Qt's pooled drawing threads,
    the camera worker (a child process) and the main thread apart."""
    out = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                process = f.read().strip() + ("" if p == pids[0] else " child")
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/stat") as f:
                    text = f.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            key = (process, name)
            out[key] = out.get(key, 0) + (int(fields[11]) + int(fields[12])) / TICK
    return out


def memory_kib(pids):
    pss = rss = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def stop_tree(proc):
    pids = tree(proc.pid)
    for p in pids:
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=8)
    except subprocess.TimeoutExpired:
        pass
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait()


def x_windows(display, pid=None, name=None):
    cmd = ["xdotool", "search", "--onlyvisible"]
    cmd += ["--pid", str(pid)] if pid else ["--name", name]
    r = subprocess.run(cmd, env={**os.environ, "DISPLAY": display}, capture_output=True, text=True)
    return [int(w) for w in r.stdout.split()]


def geometry(display, window):
    """(x, y, width, height) of a window on the root, from xwininfo."""
    r = subprocess.run(["xwininfo", "-id", str(window)], env={**os.environ, "DISPLAY": display},
                       capture_output=True, text=True)
    get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", r.stdout).group(1))
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def children(display, window):
    r = subprocess.run(["xwininfo", "-id", str(window), "-children"], env={**os.environ, "DISPLAY": display},
                       capture_output=True, text=True)
    return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+) ", r.stdout, re.M)]


def wait_for(what, pred, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    fail(f"{what} did not happen within {timeout} s")


def centre_box(geo, side=320):
    x, y, w, h = geo
    side = min(side, w, h)
    return (x + (w - side) // 2, y + (h - side) // 2, side, side)


# --- the rig ---------------------------------------------------------------


class Rig:
    def __init__(self, args):
        self.args = args
        tag = os.getpid()
        self.ns_client, self.ns_camera = f"rdv-arvb-{tag}-c", f"rdv-arvb-{tag}-k"
        self.subnet = f"10.79.{tag % 250}"
        self.camera_ip = f"{self.subnet}.2"
        self.scratch = tempfile.mkdtemp(prefix="rdv-arv-bench-")
        self.xvfb = self.camera = None
        self.display = None

    def __enter__(self):
        # The server picks a free display itself (-displayfd binds the first
        # free number atomically), so it never meets a test's on one, and
        # says the number once it accepts connections.
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=[write])
        os.close(write)
        with os.fdopen(read) as told:
            number = told.readline().strip()
        if not number.isdigit():
            fail("Xvfb did not start")
        self.display = f":{number}"
        c, k = self.ns_client, self.ns_camera
        va, vb = f"rab{os.getpid() % 100000}", f"rak{os.getpid() % 100000}"
        for cmd in (["ip", "netns", "add", c], ["ip", "netns", "add", k],
                    ["ip", "link", "add", va, "netns", c, "type", "veth", "peer", "name", vb, "netns", k],
                    ["ip", "-n", c, "addr", "add", f"{self.subnet}.1/24", "dev", va],
                    ["ip", "-n", k, "addr", "add", f"{self.camera_ip}/24", "dev", vb],
                    ["ip", "-n", c, "link", "set", va, "up"], ["ip", "-n", k, "link", "set", vb, "up"],
                    ["ip", "-n", c, "link", "set", "lo", "up"], ["ip", "-n", k, "link", "set", "lo", "up"]):
            if subprocess.run(cmd).returncode != 0:
                fail(f"could not make the private network namespaces ({' '.join(cmd)} failed)")
        return self

    def __exit__(self, *exc):
        self.stop_camera()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        subprocess.run(["ip", "netns", "del", self.ns_client], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "del", self.ns_camera], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start_camera(self):
        self.stop_camera()
        self.camera = subprocess.Popen(["ip", "netns", "exec", self.ns_camera, "arv-fake-gv-camera-0.8", "-i",
                                        self.camera_ip], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the fake camera answering", lambda: "Fake" in self.client(["arv-tool-0.8"]).stdout, 10)

    def stop_camera(self):
        if self.camera:
            self.camera.terminate()
            self.camera.wait()
            self.camera = None

    def client(self, cmd, env=None, **kw):
        return subprocess.run(["ip", "netns", "exec", self.ns_client, *cmd], env=env or self.env(),
                              capture_output=True, text=True, **kw)

    def spawn(self, cmd, env):
        return subprocess.Popen(["ip", "netns", "exec", self.ns_client, *cmd], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def env(self, **extra):
        return {**os.environ, "DISPLAY": self.display, **extra}

    def measure(self, proc, watch):
        seconds = self.args.seconds
        pids = tree(proc.pid)
        c0, x0, th0, t0 = cpu_seconds(pids), cpu_seconds([self.xvfb.pid]), thread_cpu(pids), time.monotonic()
        time.sleep(seconds)
        pids = tree(proc.pid)
        c1, x1, th1, t1 = cpu_seconds(pids), cpu_seconds([self.xvfb.pid]), thread_cpu(pids), time.monotonic()
        pss, rss = memory_kib(pids)
        # Threads that ended in between are left out of this split only.
        threads = {k: (v - th0.get(k, 0)) / (t1 - t0) for k, v in th1.items()}
        return {"drawn_fps": watch.changes(t0, t1) / (t1 - t0), "cpu": (c1 - c0) / (t1 - t0),
                "x_cpu": (x1 - x0) / (t1 - t0), "pss_mib": pss / 1024, "rss_mib": rss / 1024,
                "processes": len(pids), "threads": threads}

    @contextlib.contextmanager
    def client_of_fresh_camera(self, cmd, env):
        """A client started in the client namespace against a camera started
        for it; both stop on the way out."""
        self.start_camera()
        proc = self.spawn(cmd, env)
        try:
            yield proc
        finally:
            stop_tree(proc)
            self.stop_camera()

    # arv-viewer ------------------------------------------------------------

    def arv_viewer(self):
        d = self.env()
        with self.client_of_fresh_camera(["arv-viewer-0.8"], d) as proc:
            win = wait_for("arv-viewer's window", lambda: x_windows(self.display, name="^Aravis Viewer$"), 20)[0]
            # No window manager: the window sits at the origin at its first
            # size, the camera list's second row is the GigE camera (the
            # first is Aravis's in-process fake) and the play button is
            # below the list.
            subprocess.run(["xdotool", "mousemove", "150", "121", "click", "1"], env=d)
            time.sleep(1.5)
            # The list's empty rows, one colour, are where the picture
            # comes when play is pressed.
            with PictureWatch(self.display, win, (150, 150, 64, 64)) as watch:
                pressed = time.monotonic()
                subprocess.run(["xdotool", "mousemove", "78", "277", "click", "1"], env=d)
                shown = watch.first_after(pressed, ramp, 5)
            title = lambda: subprocess.run(["xdotool", "getwindowname", str(win)], env=d, capture_output=True,
                                           text=True).stdout.strip()
            wait_for("arv-viewer streaming the GigE camera (its title naming it)", lambda: "GV" in title(), 10)
            subprocess.run(["xdotool", "windowsize", str(win), *map(str, WINDOW)], env=d)
            time.sleep(1.5)
            area = lambda w: geometry(self.display, w)[2] * geometry(self.display, w)[3]
            video = max(children(self.display, win), key=area)
            with PictureWatch(self.display, win, centre_box(geometry(self.display, video))) as watch:
                time.sleep(self.args.warmup)
                reader = status_rates(proc.pid, self.args.seconds)
                out = self.measure(proc, watch)
                try:
                    rates = json.loads(reader.communicate(timeout=30)[0] or "[]")
                except (subprocess.TimeoutExpired, ValueError):
                    reader.kill()
                    reader.wait()
                    rates = []
            out["own_fps"] = sum(rates) / len(rates) if rates else None
            out["start_ms"] = None if shown is None else (shown - pressed) * 1000
            out["latency_ms"] = None  # no picture to time unless it draws one
            out["draws"] = out["drawn_fps"] > 1
            # glimagesink draws from a GL context thread of its own.
            out["scaled"] = any(name.startswith("gstglcontext") for _, name in out["threads"])
            return out

    # our window ------------------------------------------------------------

    def window(self, mode_word):
        home = tempfile.mkdtemp(dir=self.scratch)
        os.chmod(home, 0o700)
        # The window reads only a preferences file private to its user.
        fd = os.open(os.path.join(home, "gui.prefs.json"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            # Opened on the camera without streaming, as arv-viewer's camera
            # is before play is pressed.
            json.dump({"performance": mode_word, "auto_start": False}, f)
        env = self.env(RUDIVEDAVA_SESSION_DIR=home, HOME=home, XDG_RUNTIME_DIR=home, RUDIVEDAVA_UPDATE_CHECK="off")
        for k in ("RUDIVEDAVA_EFFICIENCY", "RUDIVEDAVA_CAMERA", "RUDIVEDAVA_SESSION"):
            env.pop(k, None)
        exe = self.args.exe
        with self.client_of_fresh_camera([exe, "gui", "-c", self.camera_ip], env) as proc:
            win = wait_for("the window", lambda: x_windows(self.display, pid=proc.pid), 30)[0]
            wait_for("the window's camera open", lambda: self.client([exe, "get", "Width"], env).returncode == 0, 30)
            subprocess.run(["xdotool", "windowsize", str(win), *map(str, WINDOW)], env=env)
            time.sleep(1.0)
            x, y, w, h = geometry(self.display, win)
            # In the picture's place above the stage's note, which is one
            # colour until the picture comes.
            with PictureWatch(self.display, win, (x + w // 2 - 32, y + h * 3 // 16, 64, 64)) as watch:
                subprocess.run(["xdotool", "windowfocus", "--sync", str(win)], env=env)
                time.sleep(0.3)
                pressed = time.monotonic()
                subprocess.run(["xdotool", "key", "space"], env=env)
                shown = watch.first_after(pressed, ramp, 5)
            # Space started it; `start` confirms the session streams.
            wait_for("the window's session taking `start`", lambda: self.client([exe, "start"], env).returncode == 0,
                     30)
            # The picture fills the stage's middle; the box stays clear of
            # the bars above and below it.
            with PictureWatch(self.display, win, centre_box(geometry(self.display, win))) as watch:
                time.sleep(self.args.warmup)
                out = self.measure(proc, watch)
                out["latency_ms"] = self.exposure_latency(watch, lambda us: self.client(
                    [exe, "set", f"ExposureTimeAbs={us}"], env))
            out["start_ms"] = None if shown is None else (shown - pressed) * 1000
            return out

    def exposure_latency(self, watch, set_exposure):
        bright = watch.mean_now()
        if bright is None or bright < 60:
            return None
        mid = bright / 2
        times = []
        for i in range(TOGGLES):
            dark = i % 2 == 0
            r = set_exposure(DARK_US if dark else BRIGHT_US)
            acked = time.monotonic()
            if r.returncode != 0:
                fail(f"setting the exposure failed: {r.stderr.strip()}")
            seen = watch.first_after(acked, (lambda m, _: m < mid) if dark else (lambda m, _: m > mid), 3)
            if seen is not None:
                times.append((seen - acked) * 1000)
            time.sleep(0.3)
        return times


def read_status(pid, seconds):
    """arv-viewer's status line ("25.0 fps (6.6 MB/s)") through AT-SPI, once
    a second: the figures read, as JSON on stdout. Runs in a child process
    so that nothing of the accessibility bus stays connected while our
    window is measured."""
    try:
        import pyatspi
    except ImportError:
        print("[]")
        return
    app = None
    for a in pyatspi.Registry.getDesktop(0):
        try:
            if a is not None and a.get_process_id() == pid:
                app = a
        except Exception:
            pass
    out, end = [], time.monotonic() + seconds
    while app is not None and time.monotonic() < end:
        found = pyatspi.findAllDescendants(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL and
                                           re.match(r"^[\d.]+ fps", n.name or ""))
        out.extend(float(n.name.split()[0]) for n in found[:1])
        time.sleep(1.0)
    print(json.dumps(out))


def status_rates(pid, seconds):
    r = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--read-status", str(pid), str(seconds)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return r


# --- report ----------------------------------------------------------------


def busiest(threads, shown=5):
    top = sorted(threads.items(), key=lambda kv: -kv[1])[:shown]
    return ", ".join(f"{process}/{name} {v * 100:.1f}%" for (process, name), v in top if v > 0.0005) or "idle"


def load_text():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def fmt(v, form=".1f"):
    return "n/a" if v is None else format(v, form)


def median(xs):
    xs = sorted(x for x in xs if x is not None)
    return xs[len(xs) // 2] if xs else None


def ratio(a, b):
    return None if a is None or not b else a / b


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--seconds", type=float, default=10.0, help="measured seconds per client")
    p.add_argument("--warmup", type=float, default=5.0, help="seconds of streaming before measuring")
    p.add_argument("--read-status", nargs=2, metavar=("PID", "SECONDS"), help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.read_status:
        return read_status(int(args.read_status[0]), float(args.read_status[1]))
    args.exe = os.path.abspath(os.path.join(args.build, "src", "main", "rudivedava"))
    missing = [t for t in ("ip", "Xvfb", "xdotool", "xwininfo", "dbus-daemon", "arv-viewer-0.8",
                           "arv-fake-gv-camera-0.8", "arv-tool-0.8") if not shutil.which(t)]
    if os.geteuid() != 0:
        missing.insert(0, "root")
    if not os.access(args.exe, os.X_OK):
        missing.append(args.exe + " (build the tree first)")
    if missing:
        fail("needs " + ", ".join(missing))
    # A private D-Bus session carries the accessibility bus that reads
    # arv-viewer's status line; its daemon's chatter stays off the report.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    try:
        report(args)
    finally:
        bus.terminate()
        bus.wait()


def report(args):
    print(f"{os.cpu_count()} cores; load {load_text()}; {args.runs} runs of {args.seconds:g} s per client "
          f"after {args.warmup:g} s streaming; camera 512x512 Mono8 at 25 frames/s")
    results = []
    with Rig(args) as rig:
        for run in range(1, args.runs + 1):
            arv = rig.arv_viewer()
            ours = {label: rig.window(word) for label, word in MODES}
            results.append((arv, ours))
            print(f"\nrun {run} (load {load_text()})")
            sink = "OpenGL, fitted to the window" if arv["scaled"] else "an X sink, unscaled"
            print(f"  arv-viewer ({sink}): status line {fmt(arv['own_fps'])} fps received, picture changed "
                  f"{fmt(arv['drawn_fps'])}/s{'' if arv['draws'] else ' (it draws no picture here)'}, "
                  f"CPU {fmt(arv['cpu'] * 100)}% of a core (X server {fmt(arv['x_cpu'] * 100)}%), "
                  f"PSS {fmt(arv['pss_mib'])} MiB, RSS {fmt(arv['rss_mib'])} MiB, play to picture "
                  f"{fmt(arv['start_ms'], '.0f')} ms")
            print(f"    CPU by thread: {busiest(arv['threads'])}")
            for label, o in ours.items():
                lat = o["latency_ms"]
                lat_text = "n/a" if not lat else f"{fmt(median(lat), '.0f')} ms median of {len(lat)} " \
                    f"({fmt(min(lat), '.0f')}-{fmt(max(lat), '.0f')})"
                print(f"  window, {label}: drew {fmt(o['drawn_fps'])} frames/s, CPU {fmt(o['cpu'] * 100)}% of a "
                      f"core over {o['processes']} processes (X server {fmt(o['x_cpu'] * 100)}%), "
                      f"PSS {fmt(o['pss_mib'])} MiB, RSS {fmt(o['rss_mib'])} MiB, Space to picture "
                      f"{fmt(o['start_ms'], '.0f')} ms, exposure to picture {lat_text}")
                print(f"    CPU by thread: {busiest(o['threads'])}")
    arv_draws = all(a["draws"] for a, _ in results)
    of_arv = lambda key: median([a[key] for a, _ in results])
    arv_fps = of_arv("drawn_fps") if arv_draws else of_arv("own_fps")
    print(f"\nmedians of the runs, the window against arv-viewer ({fmt(arv_fps)} frames/s "
          f"{'drawn' if arv_draws else 'received; it draws none here'}, CPU {fmt(of_arv('cpu') * 100)}%, "
          f"PSS {fmt(of_arv('pss_mib'))} MiB, RSS {fmt(of_arv('rss_mib'))} MiB, play to picture "
          f"{fmt(of_arv('start_ms'), '.0f')} ms); targets: the camera's frame rate, CPU <= 1.0x "
          f"(<= {SMOOTH_CPU_TARGET}x in Smooth), memory <= 1.3x, start to picture <= 1.0x, exposure to picture "
          f"<= 1.5x")
    for label, _ in MODES:
        of = lambda key: median([o[label][key] for _, o in results])
        lat = median([median(o[label]["latency_ms"] or [None]) for _, o in results])
        print(f"  {label}: {fmt(of('drawn_fps'))} frames/s drawn ({fmt(ratio(of('drawn_fps'), 25.0), '.2f')}x the "
              f"camera's 25); CPU {fmt(ratio(of('cpu'), of_arv('cpu')), '.2f')}x; memory "
              f"{fmt(ratio(of('pss_mib'), of_arv('pss_mib')), '.2f')}x by PSS, "
              f"{fmt(ratio(of('rss_mib'), of_arv('rss_mib')), '.2f')}x by RSS; Space to picture "
              f"{fmt(of('start_ms'), '.0f')} ms, {fmt(ratio(of('start_ms'), of_arv('start_ms')), '.2f')}x arv-viewer's "
              f"play; exposure to picture {fmt(lat, '.0f')} ms"
              f"{' (arv-viewer: n/a, no picture to time)' if not arv_draws else ' (arv-viewer: not timed)'}")
    # The drawing figure: the window in Smooth against arv-viewer drawing
    # the same camera in a window of the same size, the CPU of each tree.
    smooth = lambda key: median([o["Smooth"][key] for _, o in results])
    smooth_cpu = ratio(smooth("cpu"), of_arv("cpu"))
    every = smooth("drawn_fps") is not None and arv_fps is not None and smooth("drawn_fps") >= 0.95 * arv_fps
    scaled = all(a["scaled"] for a, _ in results)
    if arv_draws:
        print(f"  drawing in Smooth: {fmt(smooth('drawn_fps'))} distinct pictures/s against arv-viewer's "
              f"{fmt(arv_fps)}, CPU {fmt(smooth('cpu') * 100)}% against {fmt(of_arv('cpu') * 100)}% of a core: "
              f"{fmt(smooth_cpu, '.2f')}x (target <= {SMOOTH_CPU_TARGET}x"
              f"{', met' if smooth_cpu is not None and smooth_cpu <= SMOOTH_CPU_TARGET and every else ', missed'}"
              f"{'' if every else ': fewer pictures drawn than arv-viewer'})")
    if arv_draws and not scaled:
        print("  arv-viewer put its picture on the screen unscaled (GStreamer has no OpenGL sink here: "
              "gstreamer1.0-gl), a smaller picture than the window's fitted one, so its CPU is not that of the "
              "same drawing")
    if not arv_draws:
        print("  arv-viewer drew no picture: GStreamer has no X video sink here (gstreamer1.0-x), so its CPU and "
              "memory leave out drawing and its frame rate is the frames it received")
    print("  PSS shares pages with every process mapping the same libraries, so it moves with what else runs; "
          "RSS does not")


if __name__ == "__main__":
    main()
