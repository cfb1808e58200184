#!/usr/bin/env bash
# Configures and builds into build/ (ccache keeps rebuilds fast): everything, or only the
# targets named in TARGETS (e.g. TARGETS="TindrelPlugin_VST3 tindrel_host").
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tindrel-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
jobs="${JOBS:-$(nproc)}"

targets=()
for target in ${TARGETS:-}; do
    targets+=(--target "$target")
done

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j "$jobs" "${targets[@]}"
