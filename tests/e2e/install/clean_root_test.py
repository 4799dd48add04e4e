#!/usr/bin/python3
"""The Debian package installed into a clean Debian 12 root, and run there.

The root holds only the packages that packaging/linux/clean-root-packages
lists (essential packages and apt besides, no recommends); scripts/setup.sh
makes it with mmdebstrap and keeps it in the dependency cache
(packaging/linux/clean_root.py), so this test downloads nothing. The built
package's Depends must be that list. dpkg then installs the package without
forcing anything: a dependency the package leaves out fails here. In the
root, the installed program shows its version, captures three frames from
the simulator as the README shows, and saves a screenshot of its window
through Qt's xcb platform plugin on an X server of this machine. `man` finds
and shows the installed manual page. Removing the package leaves nothing of
it behind but the files the program wrote for the person.

Usage: clean_root_test.py BUILD_DIR DEPS_DIR
Exits 77 (skipped) without root, mmdebstrap, Xvfb, a Debian 12 mirror in
apt's sources, or when scripts/setup.sh could not make the root.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

from checks import SKIP, check, failures, run, said

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "linux"))
import clean_root  # noqa: E402


def said_(result):
    return said(result, tail=3000)




def depends_names(deb):
    """The names the package's Depends field asks for (the first of each
    set of alternatives)."""
    field = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    return sorted({d.split("|")[0].strip().split(" ")[0] for d in field.split(",") if d.strip()})


def start_xvfb():
    """An X server on a display number it picks itself (-displayfd: no race
    with other tests for a free one), told not to reset when its last client
    leaves, so that the program's check that the display answers cannot
    catch it between two lives. Returns it and its display number once it
    accepts connections."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=[write])
    os.close(write)
    with os.fdopen(read) as told:
        number = told.readline().strip()
    if not number.isdigit():
        xvfb.kill()
        raise RuntimeError("Xvfb did not say which display it took")
    return xvfb, int(number)


# Runs in the root, in a private mount namespace: the kernel's file systems,
# this machine's devices and its X server's sockets are mounted for the
# program and vanish with the namespace.
IN_ROOT = r"""
set -u
root="$1"; shift
mount --make-rprivate /
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmp "$root/tmp"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
"""


def in_root(root, command, **kwargs):
    return run(["unshare", "--mount", "sh", "-c", IN_ROOT, "-", root, "sh", "-c", command], **kwargs)


def files_of_ours(root):
    found = []
    for pattern in ["usr/lib/rudivedava", "usr/bin/rudivedava", "usr/share/doc/rudivedava", "usr/share/man/man1/rudivedava.1.gz",
                    "usr/share/applications/dev.rudivedava.*", "usr/share/metainfo/dev.rudivedava.*",
                    "usr/share/icons/hicolor/*/apps/dev.rudivedava.*", "usr/share/bash-completion/completions/rudivedava",
                    "usr/share/zsh/vendor-completions/_rudivedava", "usr/share/fish/vendor_completions.d/rudivedava.fish",
                    "usr/share/lintian/overrides/rudivedava", "var/lib/dpkg/info/rudivedava.*"]:
        found += glob.glob(os.path.join(root, pattern))
    return found


def main():
    build, deps = (os.path.realpath(p) for p in sys.argv[1:3])
    reason = clean_root.why_not_here()
    if reason:
        print("skipped: " + reason)
        return SKIP
    for program in ("Xvfb", "cpack", "man"):
        if not shutil.which(program):
            print(f"skipped: {program} is not installed (scripts/setup.sh installs it)")
            return SKIP

    work = tempfile.mkdtemp(prefix="rdv-clean-root-")
    xvfb = None
    started = time.monotonic()
    try:
        packages = os.path.join(work, "packages")
        pack = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages], timeout=900)
        debs = sorted(glob.glob(os.path.join(packages, "*.deb")))
        if not check(pack.returncode == 0 and len(debs) == 1, f"cpack makes the package ({debs}): " + said_(pack)):
            return 1
        deb = debs[0]
        wanted, declared = depends_names(deb), clean_root.declared_packages()
        if not check(wanted == declared,
                     f"the package depends on what {clean_root.LIST} lists (depends on {wanted}, the list holds "
                     f"{declared}): change the list to the package's Depends and run scripts/setup.sh"):
            return 1
        tarball = clean_root.tarball_path(deps, declared, clean_root.debian_sources())
        if not os.path.isfile(tarball):
            print(f"skipped: no clean {clean_root.SUITE} root at {tarball}: scripts/setup.sh makes it "
                  "(its output says why it could not)")
            return SKIP

        root = os.path.join(work, "root")
        os.makedirs(root)
        untar = run(["tar", "-xf", tarball, "-C", root])
        if not check(untar.returncode == 0, "the root unpacks: " + said_(untar)):
            return 1
        shutil.copy(deb, os.path.join(root, "root", "rudivedava.deb"))

        installed = in_root(root, "dpkg -i /root/rudivedava.deb && dpkg --audit")
        if not check(installed.returncode == 0 and not installed.stdout.count("dpkg: dependency problems"),
                     "dpkg installs the package in the clean root without forcing anything: " + said_(installed)):
            return 1
        recommends = in_root(root, "dpkg-query -W -f='${Status}\\n' ffmpeg xdg-utils 2>&1 || true")
        check("install ok installed" not in recommends.stdout, "the root holds none of the package's recommends")

        version = in_root(root, "rudivedava --version")
        check(version.returncode == 0 and version.stdout.startswith("rudivedava "), "--version answers: " + said_(version))

        session = "export RUDIVEDAVA_SESSION_DIR=/root/session; mkdir -p -m 700 /root/session /root/shots; cd /root/shots; "
        capture = in_root(root, session + "rudivedava --camera sim:0 capture -n 3 -o 'captures/{camera}-{seq}.png'")
        saved = in_root(root, "ls /root/shots/captures").stdout.split()
        check(capture.returncode == 0 and len(saved) == 3 and all(n.endswith(".png") for n in saved),
              "the README's capture saves three PNG files: " + said_(capture))

        plugin = os.path.join(root, "usr", "lib", "x86_64-linux-gnu", "qt6", "plugins", "platforms", "libqxcb.so")
        check(os.path.isfile(plugin), "Qt's xcb platform plugin is installed in the root")
        xvfb, display = start_xvfb()
        window = in_root(root, session + f"export DISPLAY=:{display}; rudivedava gui --screenshot /root/shot.png "
                         "&& od -An -c -N4 /root/shot.png", timeout=240)
        check(window.returncode == 0 and "P   N   G" in window.stdout,
              "the window's screenshot is saved through the xcb platform: " + said_(window))

        man_dir = os.path.join(root, "usr", "share", "man")
        found = run(["man", "--manpath", man_dir, "-w", "rudivedava"])
        shown = run(["man", "--manpath", man_dir, "rudivedava"], env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80"})
        check(found.stdout.strip().endswith("man1/rudivedava.1.gz") and "rudivedava - " in shown.stdout
              and "EXIT STATUS" in shown.stdout, "man rudivedava shows the installed page: " + said_(shown))

        removed = in_root(root, "dpkg --purge rudivedava")
        check(removed.returncode == 0, "the package is purged: " + said_(removed))
        left = files_of_ours(root)
        check(not left, f"nothing of the package is left: {left}")
        kept = in_root(root, "ls /root/shots/captures /root/session")
        check(kept.returncode == 0 and kept.stdout.count(".png") == 3, "the person's own files stay: " + said_(kept))
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    print(f"clean-root checks took {time.monotonic() - started:.0f} s")
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all clean-root checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
