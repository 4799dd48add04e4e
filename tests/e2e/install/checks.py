"""What the install and package tests share: checks that are counted rather
than stopping the run, commands with their output kept, and the ELF files
of a tree."""

import os
import subprocess

SKIP = 77  # the tests' status for "skipped", as CTest is told
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return condition


def run(args, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", 600)
    return subprocess.run(args, **kwargs)


def said(result, tail=None):
    """A command's status and output for a failure message; `tail` keeps
    only the last characters of long output."""
    out, err = result.stdout or "", result.stderr or ""
    if tail:
        out, err = out[-tail:], err[-tail:]
    return f"status {result.returncode}\nstdout: {out}\nstderr: {err}"


def elf_files(folder):
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    found.append(path)
    return sorted(found)
