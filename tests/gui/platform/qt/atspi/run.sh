#!/bin/bash
# run.sh PROBE SCRIPT EXPECTED: runs the screen reader's script, which starts
# the probe, under a private X server, D-Bus session and accessibility bus.
# Exits 77 (skipped) when one of those is not installed. RDV_ATSPI_OUT=DIR
# keeps the probe's output and frames in DIR.
set -uo pipefail
probe=$1 script=$2 expected=$3
. "$(dirname "$0")/../../../../fixtures/atspi_session.sh"
atspi_session 1024x768x24 "$0" "$@"

out=${RDV_ATSPI_OUT:-$(mktemp -d)}
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR=$out
/usr/bin/python3 "$script" "$probe" "$out" "$expected"
rc=$?
if [ "$rc" != 0 ]; then echo "the probe's output and last frame are in $out"
elif [ -z "${RDV_ATSPI_OUT:-}" ]; then rm -rf "$out"; fi
exit $rc
