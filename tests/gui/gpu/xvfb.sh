#!/bin/bash
# Runs a test program under a private X server; 77 (skipped) without one.
set -euo pipefail
for tool in xvfb-run Xvfb; do
  command -v "$tool" >/dev/null || { echo "skipped: the GPU preview tests need $tool (scripts/setup.sh installs it)"; exit 77; }
done
# Software rendering is what Xvfb has: the path is forced on for the test.
export RUDIVEDAVA_GPU_PREVIEW=1 QT_QPA_PLATFORM=xcb
# Started beside the screen reader tests: a display of its own.
. "$(dirname "$0")/../../fixtures/x_display.sh"
reserve_display
rc=0
# -noreset: the test's first connection ends before its next one starts,
# and a server resetting after its last client refuses one made meanwhile.
xvfb-run -n "$RDV_DISPLAY" -s "-screen 0 1280x1024x24 -noreset" "$@" || rc=$?
free_display
exit "$rc"
