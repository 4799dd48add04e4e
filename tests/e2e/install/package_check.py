#!/usr/bin/python3
"""Debian's checks on the package: lintian reports no error and no warning,
and every override the package ships names one warning tag and one file,
under a comment that says why. With --release, the shipped programs also
carry every hardening feature that hardening-check knows and were built
without debugging checks.

Usage: package_check.py [--release] BUILD_DIR   (makes the package with cpack)
       package_check.py [--release] PACKAGE.deb
Exits 77 (skipped) where lintian is not installed.
"""

import glob
import os
import shutil
import sys
import tempfile

from checks import SKIP, check, elf_files, failures, run, said


def said_(result):
    return said(result, tail=4000)


# What hardening-check must find: what dpkg-buildflags give with
# hardening=+all (PIE, the strong stack protector, _FORTIFY_SOURCE=2, relro
# and now). A shared library is position-independent by nature, which
# hardening-check says as "no, regular shared library (ignored)". Of its two
# other checks, stack clash protection is looked for here in the code
# itself: hardening-check knows only the probing loop of very large frames
# and says "unknown" for the unrolled probes of every other frame. Control
# flow integrity cannot be had on Debian 12: its C library's start files
# carry no IBT/SHSTK property, so the linker gives it to no program.
HARDENING = ["Position Independent Executable", "Stack protected", "Fortify Source functions", "Read-only relocations",
             "Immediate binding"]


def probes_stack(path):
    """Whether the code probes the pages of a large stack frame, as
    -fstack-clash-protection has it do: "sub rsp,0x1000" then
    "or QWORD PTR [rsp],0x0"."""
    code = run(["objdump", "-d", "--no-show-raw-insn", "-M", "intel", path], timeout=900).stdout.splitlines()
    return any(a.split("\t")[-1].strip().startswith("sub    rsp,0x1000")
               and b.split("\t")[-1].strip().startswith("or     QWORD PTR [rsp],0x0") for a, b in zip(code, code[1:]))


def severity(tag):
    for path in glob.glob(f"/usr/share/lintian/tags/*/{tag}.tag") + glob.glob(f"/usr/share/lintian/tags/{tag}.tag"):
        for line in open(path):
            if line.startswith("Severity:"):
                return line.split(":", 1)[1].strip()
    return None


def check_overrides(tree):
    """Each override: one tag, one file in brackets, a reason above it, and
    a tag that is a warning (an error is never overridden)."""
    path = os.path.join(tree, "usr", "share", "lintian", "overrides", "rudivedava")
    if not os.path.exists(path):
        return
    reason = False
    for line in open(path):
        line = line.strip()
        if not line:
            reason = False
            continue
        if line.startswith("#"):
            reason = True
            continue
        words = line.split()
        check(len(words) == 3 and words[0] == "rudivedava:" and words[2].startswith("[") and words[2].endswith("]")
              and "*" not in words[2], f"the override names one tag and one file: {line}")
        if len(words) >= 2:
            check(severity(words[1]) == "warning", f"only a warning is overridden: {line} ({severity(words[1])})")
        check(reason, f"a comment above the override says why: {line}")


def check_release(tree):
    private = os.path.join(tree, "usr", "lib", "rudivedava")
    ours = [p for p in elf_files(private) if os.path.basename(p) != "libduckdb.so"]
    check(len(ours) == 4, f"the package ships the program, its helper and its two layers: {ours}")
    if shutil.which("hardening-check"):
        for path in ours:
            report = run(["hardening-check", path])
            print(report.stdout, end="")
            found = dict(line.strip().split(": ", 1) for line in report.stdout.splitlines()[1:] if ": " in line)
            for protection in HARDENING:
                answer = found.get(protection, "")
                library = protection == "Position Independent Executable" and answer == "no, regular shared library (ignored)"
                check(answer.startswith("yes") or library,
                      f"hardening-check finds {protection} in {os.path.basename(path)}: {found.get(protection)}")
    else:
        check(False, "hardening-check is not installed (devscripts; scripts/setup.sh installs it)")
    # Not every file has a frame of a page or more (the scanner helper has
    # none); the program does.
    check(probes_stack(os.path.join(private, "rudivedava")), "the program probes large stack frames (stack clash protection)")
    for path in ours:
        with open(path, "rb") as f:
            check(b"with debugging checks" not in f.read(), f"{os.path.basename(path)} was built without debugging checks")


def main():
    args = sys.argv[1:]
    release = "--release" in args
    args = [a for a in args if a != "--release"]
    if not shutil.which("lintian"):
        print("skipped: lintian is not installed (scripts/setup.sh installs it)")
        return SKIP
    work = tempfile.mkdtemp(prefix="rdv-package-check-")
    try:
        if args[0].endswith(".deb"):
            deb = os.path.realpath(args[0])
        else:
            packages = os.path.join(work, "packages")
            pack = run(["cpack", "--config", os.path.join(args[0], "CPackConfig.cmake"), "-B", packages], timeout=900)
            debs = sorted(glob.glob(os.path.join(packages, "*.deb")))
            if not check(pack.returncode == 0 and len(debs) == 1, f"cpack makes the package ({debs}): " + said_(pack)):
                return 1
            deb = debs[0]
        # lintian says so when it runs as root; that note is not a finding.
        report = run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb], timeout=900)
        print(report.stdout, end="")
        findings = [l for l in report.stdout.splitlines() if l[:2] in ("E:", "W:")]
        check(report.returncode == 0 and not findings, "lintian reports no error and no warning: " + said_(report))
        tree = os.path.join(work, "tree")
        unpacked = run(["dpkg-deb", "-R", deb, tree])
        if not check(unpacked.returncode == 0, "the package unpacks: " + said_(unpacked)):
            return 1
        check(not glob.glob(os.path.join(tree, "DEBIAN", "post*")) and not glob.glob(os.path.join(tree, "DEBIAN", "pre*")),
              "the package has no maintainer scripts")
        check_overrides(tree)
        if release:
            check_release(tree)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all package checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
