#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the headless host, and renders the
# demo phrase through the built VST3 into demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
# Only what the demo needs; tools/test.sh builds the tests and benchmarks too.
TARGETS="TindrelPlugin_VST3 tindrel_host" tools/build.sh

bundle="build/plugin/TindrelPlugin_artefacts/Release/VST3/VORNIX Tindrel 2.vst3"
# The chords' attacks add up past full scale at 0 dB: the demo plays 9 dB down, with reverb.
build/tools/tindrel_host render "$bundle" --notes tools/demo/demo.notes --out demo.wav \
    --set Volume=-9 --set ReverbState=1 --set ReverbMix=30
echo "Rendered demo.wav through $bundle"
