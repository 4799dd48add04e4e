#!/usr/bin/python3
"""The program installed as a Linux application, and run from the install
alone.

It is installed into a prefix with a space in its name and packaged as a
Debian package, which is unpacked into a temporary root. In a private mount
namespace, with the build tree, the source tree and the dependency cache
covered by empty folders, the installed copies then show their version,
capture three frames from the simulator, save a screenshot of the window,
catalogue and summarise a dataset, and pass the desktop tools' checks. An
install into a prefix part of which is read-only, or on a file system without
room for it, stops before it writes anything, and the package installs over
an older version of itself.

Usage: install_test.py BUILD_DIR SOURCE_DIR DEPS_DIR
Exits 77 (skipped) without root or mount namespaces.
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile

from checks import SKIP, check, elf_files, failures, run, said

APP_ID = "dev.rudivedava.Rudivedava"


def check_layout(prefix, build, source, deps):
    private = os.path.join(prefix, "lib", "rudivedava")
    link = os.path.join(prefix, "bin", "rudivedava")
    check(os.path.islink(link) and os.readlink(link) == "../lib/rudivedava/rudivedava",
          f"{link} is a relative link to the program")
    for name in ["rudivedava", "rudivedava-scanner-helper", "librudivedava-dataset.so", "librudivedava-gui.so",
                 "libduckdb.so", "web/index.html", "web/rudivedava_web_bg.wasm"]:
        check(os.path.isfile(os.path.join(private, name)), f"{name} is installed in lib/rudivedava")
    for name in [f"applications/{APP_ID}.desktop", f"metainfo/{APP_ID}.metainfo.xml",
                 f"icons/hicolor/256x256/apps/{APP_ID}.png", "bash-completion/completions/rudivedava",
                 "zsh/vendor-completions/_rudivedava", "fish/vendor_completions.d/rudivedava.fish",
                 "man/man1/rudivedava.1.gz", "doc/rudivedava/copyright", "doc/rudivedava/changelog.Debian.gz"]:
        check(os.path.isfile(os.path.join(prefix, "share", name)), f"share/{name} is installed")
    # Every library is found from the program's own folder.
    for path in elf_files(private):
        dynamic = run(["readelf", "-d", path]).stdout
        for line in dynamic.splitlines():
            if "RUNPATH" in line or "RPATH" in line:
                value = line.split("[", 1)[1].rstrip("]")
                check(value == "$ORIGIN", f"{path} searches {value}, not only its own folder")
        for tree in (build, source, deps):
            check(tree not in dynamic, f"{path} names {tree} in its dynamic section")


def unshare_mounts():
    # os.unshare is Python 3.12's; Debian 12 has 3.11.
    CLONE_NEWNS = 0x00020000
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS)")


def in_namespace(hidden, body, what):
    """Runs body() in a child with a private mount namespace, in which every
    folder of `hidden` is covered by an empty read-only folder."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            unshare_mounts()
            subprocess.run(["mount", "--make-rprivate", "/"], check=True)
            for folder in hidden:
                subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=4k", "hidden", folder], check=True)
            body()
            status = 0 if not failures else 1
        except Exception as e:  # reported by the parent as a failure
            print(f"FAIL: {what}: {e!r}", flush=True)
        finally:
            sys.stdout.flush()
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    check(os.waitstatus_to_exitcode(status) == 0, what)


def installed_runs(root, prefix, work, build, source, deps):
    """The installed program, with the trees it was built from out of reach."""
    for tree in (build, source, deps):
        check(not os.path.exists(tree) or not os.listdir(tree), f"{tree} is covered")
    program = os.path.join(root, "usr", "bin", "rudivedava")
    env = {k: v for k, v in os.environ.items() if not k.startswith("RUDIVEDAVA_")}
    home = os.path.join(work, "home")
    session = os.path.join(work, "session")
    os.makedirs(home)
    os.makedirs(session, mode=0o700)
    env.update({"HOME": home, "RUDIVEDAVA_SESSION_DIR": session, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "PATH": os.path.join(root, "usr", "bin") + ":/usr/bin:/bin", "QT_QPA_PLATFORM": "offscreen"})
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)

    version = run([program, "--version"], env=env)
    check(version.returncode == 0 and version.stdout.startswith("rudivedava "), "--version answers: " + said(version))

    # The README's capture of three frames.
    shots = os.path.join(work, "shots")
    os.makedirs(shots)
    capture = run([program, "--camera", "sim:0", "capture", "-n", "3", "-o", "captures/{camera}-{seq}.png",
                   "--dataset", os.path.join(work, "run.duckdb")], env=env, cwd=shots)
    saved = sorted(os.listdir(os.path.join(shots, "captures"))) if os.path.isdir(os.path.join(shots, "captures")) else []
    check(capture.returncode == 0 and len(saved) == 3 and all(n.endswith(".png") for n in saved),
          f"the capture saved three PNG files ({saved}): " + said(capture))

    # The dataset library is found beside the installed program.
    status = run([program, "--json", "dataset", "status", "--file", os.path.join(work, "run.duckdb")], env=env)
    check(status.returncode == 0 and "captures" in status.stdout, "dataset status reads the dataset: " + said(status))

    picture = os.path.join(work, "window.png")
    window = run([program, "gui", "--screenshot", picture], env=env, timeout=180)
    with open(picture, "rb") if os.path.exists(picture) else open(os.devnull, "rb") as f:
        signature = f.read(8)
    check(window.returncode == 0 and signature == b"\x89PNG\r\n\x1a\n", "the window's screenshot is saved: " + said(window))

    doctor = run([program, "--json", "doctor"], env=env, timeout=120)
    try:
        report = json.loads(doctor.stdout)
    except ValueError:
        report = {}
    check(bool(report), "doctor answers in JSON: " + said(doctor))
    text = json.dumps(report)
    def check_ids(value):
        if isinstance(value, dict):
            return [c.get("id") for c in value.get("checks", []) if isinstance(c, dict)] + \
                [i for v in value.values() for i in check_ids(v)]
        return [i for v in value for i in check_ids(v)] if isinstance(value, list) else []
    ids = check_ids(report)
    check(bool(ids) and "install_location" not in ids, "doctor finds the install location ordinary: " + text[:2000])
    helper = os.path.realpath(os.path.join(root, "usr", "lib", "rudivedava", "rudivedava-scanner-helper"))
    check(helper in text and '"helper_present": true' in text, "doctor finds the installed scanner helper: " + text[:2000])

    desktop = os.path.join(root, "usr", "share", "applications", f"{APP_ID}.desktop")
    valid = run(["desktop-file-validate", desktop])
    check(valid.returncode == 0 and not valid.stdout.strip(), "desktop-file-validate accepts the entry: " + said(valid))
    metainfo = os.path.join(root, "usr", "share", "metainfo", f"{APP_ID}.metainfo.xml")
    valid = run(["appstreamcli", "validate", "--no-net", metainfo])
    check(valid.returncode == 0, "appstreamcli accepts the metainfo: " + said(valid))

    completions = os.path.join(root, "usr", "share")
    bash = run(["bash", "-c", 'source "$1" && complete -p rudivedava', "-",
                os.path.join(completions, "bash-completion", "completions", "rudivedava")])
    check(bash.returncode == 0 and "rudivedava" in bash.stdout, "bash loads the completions: " + said(bash))
    if shutil.which("fish"):
        fish = run(["fish", "--no-execute", os.path.join(completions, "fish", "vendor_completions.d", "rudivedava.fish")])
        check(fish.returncode == 0, "fish reads the completions: " + said(fish))
    if shutil.which("zsh"):
        zsh = run(["zsh", "-n", os.path.join(completions, "zsh", "vendor-completions", "_rudivedava")])
        check(zsh.returncode == 0, "zsh reads the completions: " + said(zsh))

    # The install into a prefix with a space runs as well.
    spaced = os.path.join(prefix, "bin", "rudivedava")
    version = run([spaced, "--version"], env=env)
    check(version.returncode == 0, "the program installed under a prefix with a space runs: " + said(version))
    status = run([spaced, "dataset", "status", "--file", os.path.join(work, "run.duckdb")], env=env)
    check(status.returncode == 0, "it finds its dataset library there too: " + said(status))


def read_only_prefix(build, work):
    """A prefix whose share folder is read-only: one clear error, nothing
    written anywhere under the prefix."""
    prefix = os.path.join(work, "read only", "usr")
    os.makedirs(os.path.join(prefix, "share"))

    def body():
        share = os.path.join(prefix, "share")
        subprocess.run(["mount", "--bind", share, share], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", share], check=True)
        result = run(["cmake", "--install", build, "--prefix", prefix])
        check(result.returncode != 0, "an install into a read-only share folder fails")
        told = " ".join(result.stderr.split())  # CMake wraps its messages
        check(f"cannot install Rudivedava into {prefix}: {share} is not a writable folder" in told,
              "the error names the prefix and the read-only folder: " + said(result))
        left = sorted(os.listdir(prefix))
        check(left == ["share"] and not os.listdir(share), f"nothing was installed ({left})")

    in_namespace([], body, "a read-only prefix is refused before anything is written")


def full_prefix(build, work):
    """A prefix on a file system with too little room: one clear error,
    nothing written (no program cut short)."""
    disk = os.path.join(work, "small disk")
    os.makedirs(disk)
    prefix = os.path.join(disk, "usr")

    def body():
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "small", disk], check=True)
        result = run(["cmake", "--install", build, "--prefix", prefix])
        check(result.returncode != 0, "an install into a file system without room fails")
        told = " ".join(result.stderr.split())
        check(f"cannot install Rudivedava into {prefix}: it needs about" in told and f"the file system of {disk} has" in told
              and "nothing was installed" in told, "the error names the prefix, the room needed and the room free: " + said(result))
        check(not os.listdir(disk), f"nothing was installed ({os.listdir(disk)})")

    in_namespace([], body, "a prefix without room is refused before anything is written")


def over_older_version(deb, work):
    """The package installed over an older version of itself in a private
    dpkg database: the new files replace the old, what only the old one had
    goes."""
    old_tree = os.path.join(work, "old-package")
    result = run(["dpkg-deb", "-R", deb, old_tree])
    if not check(result.returncode == 0, "the package unpacks for an older copy: " + said(result)):
        return
    control = os.path.join(old_tree, "DEBIAN", "control")
    with open(control) as f:
        fields = f.read()
    version = next(line.split(":", 1)[1].strip() for line in fields.splitlines() if line.startswith("Version:"))
    with open(control, "w") as f:
        f.write(fields.replace(f"Version: {version}", "Version: 0.0.1"))
    with open(os.path.join(old_tree, "usr", "lib", "rudivedava", "only-in-the-old-version"), "w") as f:
        f.write("old\n")
    old = os.path.join(work, "rudivedava-old.deb")
    result = run(["dpkg-deb", "-Znone", "-b", old_tree, old])
    if not check(result.returncode == 0, "the older package builds: " + said(result)):
        return
    root = os.path.join(work, "dpkg-root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for sub in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, sub))
    open(os.path.join(admin, "status"), "w").close()
    dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-script-chrootless", "--log=/dev/null"]
    first = run(dpkg + ["-i", old])
    check(first.returncode == 0, "the older version installs: " + said(first))
    second = run(dpkg + ["-i", deb])
    check(second.returncode == 0 and "over (0.0.1)" in second.stdout, "the package installs over it: " + said(second))
    shown = run(["dpkg-query", f"--admindir={admin}", "-W", "-f=${Version}", "rudivedava"])
    check(shown.stdout == version, f"the installed version is {version}: " + said(shown))
    check(not os.path.exists(os.path.join(root, "usr", "lib", "rudivedava", "only-in-the-old-version")),
          "the older version's own file is gone")
    ran = run([os.path.join(root, "usr", "bin", "rudivedava"), "--version"])
    upstream = version.rsplit("-", 1)[0]  # without the Debian revision
    check(ran.returncode == 0 and f"rudivedava {upstream}" in ran.stdout, "the upgraded program runs: " + said(ran))


def main():
    build, source, deps = (os.path.realpath(p) for p in sys.argv[1:4])
    if os.geteuid() != 0:
        print("skipped: installing into mount namespaces needs root")
        return SKIP
    probe = run(["unshare", "-m", "true"])
    if probe.returncode != 0:
        print("skipped: no mount namespaces here: " + probe.stderr)
        return SKIP
    work = tempfile.mkdtemp(prefix="rdv-install-")
    try:
        prefix = os.path.join(work, "install root", "usr")
        install = run(["cmake", "--install", build, "--prefix", prefix])
        if not check(install.returncode == 0, "cmake --install succeeds: " + said(install)):
            return 1
        check_layout(prefix, build, source, deps)

        read_only_prefix(build, work)
        full_prefix(build, work)

        packages = os.path.join(work, "packages")
        pack = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages], timeout=900)
        debs = [n for n in os.listdir(packages) if n.endswith(".deb")] if os.path.isdir(packages) else []
        if not check(pack.returncode == 0 and len(debs) == 1, f"cpack makes one package ({debs}): " + said(pack)):
            return 1
        deb = os.path.join(packages, debs[0])
        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
        named = {d.strip().split(" ")[0] for d in depends.split(",") if d.strip()}
        for package in ("libc6", "libstdc++6", "libqt6gui6", "libpng16-16", "libturbojpeg0", "libcurl4",
                        "libsecret-1-0", "libzip4", "libssl3"):
            check(package in named, f"the package depends on {package}: {depends}")
        check(not any("duckdb" in n or "rudivedava" in n for n in named), f"no dependency on what it ships: {depends}")
        listing = run(["dpkg-deb", "-c", deb]).stdout
        check("./usr/bin/rudivedava -> ../lib/rudivedava/rudivedava" in listing, "the package links bin/rudivedava")

        root = os.path.join(work, "root")
        unpacked = run(["dpkg", "-x", deb, root])
        if not check(unpacked.returncode == 0, "dpkg -x unpacks the package: " + said(unpacked)):
            return 1
        check_layout(os.path.join(root, "usr"), build, source, deps)

        hidden = [build, source, deps]
        runs = os.path.join(work, "runs")
        os.makedirs(runs)
        in_namespace(hidden, lambda: installed_runs(root, prefix, runs, build, source, deps),
                     "the installed program runs with the trees it was built from out of reach")

        over_older_version(deb, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all install checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
