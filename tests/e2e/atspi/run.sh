#!/bin/bash
# run.sh EXECUTABLE SCRIPT: works `rudivedava gui --simulate` as a screen
# reader does, under a private X server, D-Bus session and accessibility bus,
# in a scratch session folder. Exits 77 (skipped) when one of those is not
# installed. RDV_ATSPI_OUT=DIR keeps the window's output and a screenshot.
set -uo pipefail
exe=$1 script=$2
. "$(dirname "$0")/../../fixtures/atspi_session.sh"
atspi_session 1400x1000x24 "$0" "$@"

out=${RDV_ATSPI_OUT:-$(mktemp -d)}
mkdir -p "$out"
chmod 700 "$out"
# No window under test asks the real release address; the update-check case
# serves its own list and turns the checks back on.
export RUDIVEDAVA_UPDATE_CHECK=off
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 XDG_RUNTIME_DIR=$out RUDIVEDAVA_SESSION_DIR=$out HOME=$out
/usr/bin/python3 "$script" "$exe" "$out"
rc=$?
if [ "$rc" != 0 ]; then echo "the window's output is in $out"
elif [ -z "${RDV_ATSPI_OUT:-}" ]; then rm -rf "$out"; fi
exit $rc
