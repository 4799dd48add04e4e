#!/bin/bash
# probe dump.py expected: runs the probe under a private X server and D-Bus
# session and compares the screen reader's view with the expected dump.
set -euo pipefail
probe=$1 script=$2 expected=$3
out=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$probe" > "$out/probe.txt" 2> "$out/probe.err" &
pid=$!
for i in $(seq 100); do grep -q ready "$out/probe.txt" 2>/dev/null && break; sleep 0.1; done
/usr/bin/python3 "$script" rudivedava_atspi_probe > "$out/dump.txt"
sleep 0.3
grep '^request' "$out/probe.txt" >> "$out/dump.txt" || true
diff -u "$expected" "$out/dump.txt"
