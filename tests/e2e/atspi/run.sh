#!/bin/bash
# run.sh EXECUTABLE SCRIPT: works `rudivedava gui --simulate` as a screen
# reader does, under a private X server, D-Bus session, accessibility bus and
# credential store, in a scratch folder that is the session folder and home.
# Exits 77 (skipped) when one of those is not installed. RDV_ATSPI_OUT=DIR
# keeps the window's output and a screenshot.
set -uo pipefail
exe=$1 script=$2
. "$(dirname "$0")/../../fixtures/atspi_session.sh"
atspi_session 1400x1000x24 "$0" "$@"

out=$RDV_ATSPI_DIR
# No window under test asks the real release address; the update-check case
# serves its own list and turns the checks back on.
export RUDIVEDAVA_UPDATE_CHECK=off
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 RUDIVEDAVA_SESSION_DIR=$out
exec /usr/bin/python3 "$script" "$exe" "$out"
