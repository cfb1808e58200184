#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (editor tests need an X server:
# they run under a virtual one).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "${JOBS:-$(nproc)}"
