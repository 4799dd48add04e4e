#!/usr/bin/python3
"""The clean Debian 12 root that the install test puts the package into.

mmdebstrap makes it (variant apt: essential packages and apt, no
recommends) from the mirrors this machine's apt uses, holding only the
packages listed in clean-root-packages beside this file, and it is kept as
a tarball in the dependency cache, keyed by that list and the mirrors.
scripts/setup.sh makes it, so the tests never download anything; the test
only unpacks it.

Usage: clean_root.py DEPS_DIR   (makes the root when it is missing)
"""

import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

SUITE = "bookworm"
LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clean-root-packages")


def declared_packages():
    with open(LIST) as f:
        return sorted({line.split("#", 1)[0].strip() for line in f} - {""})


def debian_sources():
    """The Debian 12 lines of this machine's apt sources, one-line form."""
    lines = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        if not os.path.isfile(path):
            continue
        text = open(path).read()
        if path.endswith(".list"):
            for line in text.splitlines():
                words = line.split("#", 1)[0].split()
                if len(words) >= 4 and words[0] == "deb" and words[2].startswith(SUITE):
                    lines.append(" ".join(words))
            continue
        for stanza in text.split("\n\n"):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line or line[0].isspace():
                    continue
                key, value = line.split(":", 1)
                fields[key.strip()] = value.strip()
            if "deb" not in fields.get("Types", "").split():
                continue
            for uri in fields.get("URIs", "").split():
                for suite in fields.get("Suites", "").split():
                    if suite.startswith(SUITE):
                        lines.append(f"deb {uri} {suite} {fields.get('Components', 'main')}")
    return lines


def tarball_path(deps, packages, sources):
    key = hashlib.sha256("\n".join([SUITE, "apt"] + sources + packages).encode()).hexdigest()[:16]
    return os.path.join(deps, "clean-roots", f"{SUITE}-{key}.tar")


def why_not_here():
    """Why this machine cannot make or enter the root, or None."""
    if os.geteuid() != 0:
        return "making and entering a Debian root needs root"
    for program in ("mmdebstrap", "unshare"):
        if not shutil.which(program):
            return f"{program} is not installed (scripts/setup.sh installs it)"
    if not debian_sources():
        return f"this machine's apt sources name no {SUITE} mirror"
    return None


def make(deps):
    """Makes the root's tarball when it is missing; returns (path, None) or
    (None, what mmdebstrap said)."""
    packages, sources = declared_packages(), debian_sources()
    tarball = tarball_path(deps, packages, sources)
    if os.path.isfile(tarball):
        return tarball, None
    os.makedirs(os.path.dirname(tarball), exist_ok=True)
    # Written beside and renamed once complete, so a run cut short never
    # leaves a tarball that a later run would take for a whole root.
    partial = tempfile.NamedTemporaryFile(dir=os.path.dirname(tarball), prefix=f".{SUITE}-", suffix=".tar",
                                          delete=False).name
    made = subprocess.run(["mmdebstrap", "--quiet", "--variant=apt", "--mode=root", "--include=" + ",".join(packages),
                           "--aptopt=APT::Install-Recommends \"false\"", SUITE, partial] + sources,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1500)
    if made.returncode != 0:
        os.unlink(partial)
        return None, made.stdout
    os.chmod(partial, 0o644)
    os.rename(partial, tarball)
    return tarball, None


def main():
    deps = os.path.realpath(sys.argv[1])
    reason = why_not_here()
    if reason:
        return 0  # the install test says why it skips
    packages, sources = declared_packages(), debian_sources()
    if os.path.isfile(tarball_path(deps, packages, sources)):
        return 0
    print(f"setup: making the clean {SUITE} root for the install test (a few minutes)", flush=True)
    tarball, said = make(deps)
    if tarball is None:
        # Not fatal: the install test skips, naming this.
        print(f"setup: mmdebstrap could not make the clean {SUITE} root from {sources}:\n{said}", file=sys.stderr)
        return 0
    print(f"setup: clean root ready in {tarball}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
