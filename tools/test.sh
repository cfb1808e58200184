#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
# Editor tests put windows on screen, so everything runs on a virtual X server of its own
# whatever DISPLAY says: no window manager, and wider than the editor's largest size. A
# bare server like this refuses requests JUCE's windows make (BadAtom), which ends any
# process without an X error handler: the test program and tindrel_host declare
# themselves JUCE applications for that (tools/ApplicationProcess.h). The tests that
# drive tindrel_host's editor with the real pointer start an X server each (xvfb-run),
# away from the windows of the tests running beside them. The server never resets: by
# default an X server resets whenever its last client leaves, which happens many times a run
# between tests that put no window on screen, and a reset ends every client connected then,
# so a test program that had just connected died of SIGPIPE or found no display.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh

command -v xvfb-run > /dev/null || { echo "test.sh: xvfb-run is missing (package xvfb)" >&2; exit 1; }
xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir build --output-on-failure -j "${JOBS:-$(nproc)}"
