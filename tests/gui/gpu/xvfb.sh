#!/bin/bash
# Runs a test program under a private X server; 77 (skipped) without one.
set -euo pipefail
# Software rendering is what Xvfb has: the path is forced on for the test.
export RUDIVEDAVA_GPU_PREVIEW=1 QT_QPA_PLATFORM=xcb
. "$(dirname "$0")/../../fixtures/x_server.sh"
x_server_run 1280x1024x24 "$@"
