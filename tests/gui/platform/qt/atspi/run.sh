#!/bin/bash
# run.sh PROBE SCRIPT EXPECTED: runs the screen reader's script, which starts
# the probe, under a private X server, D-Bus session and accessibility bus.
# Exits 77 (skipped) when one of those is not installed. RDV_ATSPI_OUT=DIR
# keeps the probe's output and frames in DIR.
set -uo pipefail
probe=$1 script=$2 expected=$3
. "$(dirname "$0")/../../../../fixtures/atspi_session.sh"
atspi_session 1024x768x24 "$0" "$@"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec /usr/bin/python3 "$script" "$probe" "$RDV_ATSPI_DIR" "$expected"
