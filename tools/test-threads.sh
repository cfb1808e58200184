#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer into build-tsan/ and runs those where threads meet:
# construction and destruction beside the message thread, state restores beside audio and
# the editor, the preset catalogue's workers, the recorder and its thread's preparing of the take
# memory, downloads and pack installs, stars clicked while packs refresh, the crossings between
# the audio, message and host threads, the editor's controls opened, automated and closed while
# audio renders, undo and redo while a host sends every value back on its audio thread, the
# children a document's opener leaves to be reaped, and the web link's go-between, which shares
# the memory of a host whose threads go on. Any report fails the run.
#
# SeqLockTest is left out: the seqlock's fences are invisible to GCC's ThreadSanitizer and it
# is checked in the normal build instead (see core/SeqLock.h).
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tindrel-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
jobs="${JOBS:-$(nproc)}"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINDREL_SANITIZE=thread -DTINDREL_BUILD_BENCHMARKS=OFF
cmake --build build-tsan --target tindrel_tests -j "$jobs"

tests=(
    '*Threads*'
    '*Threading*'
    'EditorRules.*'
    'TestProcessorFixture.ChangesFromAnotherThreadWhileRenderingAreApplied'
    'TindrelProcessorRendering.PolyModeSwitchedFromAnotherThreadWhileRendering'
    'DSPKernelDestinations.InstancesComeAndGoWhileAnotherRenders'
    'SampleBuffer.ReadersNeverSeeAWriteInProgress'
    'SamplerMonoSynth.DisplayPointsReadFromAnotherThreadAreWhole'
    'ValueMapping.BipolarCubicCallsMayOverlap'
    'AudioThreadAutomation.*'
    'RecordingFixture.*'
    'Recorder.*'
    'PresetManager.DestructionStopsALongCategoryScan'
    'PresetManager.FifosNamedLikeItsFilesAreSkippedWithoutWaiting'
    'PresetManager.FilesWithoutEndKeepNothingReading'
    'DownloadQueue.*'
    'KeysPack.*'
    'WebStreamCancel.*'
    'WebLinks.*'
    'HeadlessHost.LoadsOnlyOnTheMessageThread'
    'EditorPresets.StarsWhileAPackRefreshRunsEndInTheSettingsFile'
    'SampleHandOver.*'
    'SampleReactions.AutomationAcrossTheOtherCursorsWhileRendering'
    'HostState.TheHostHearsOfEachChangeNoParameterShows'
    'UndoSteps.CursorsPushedByAutomationNeverJoinTheNextClicksStep'
    'UndoSteps.RecordNeverSwitchesAndEachUndoLandsOnAStateTheUserSaw'
    'UndoSteps.AnUndoAndARedoOfACursorPushLandWholeWhateverTheHostSendsBack'
    'ChildProcesses.OpeningADocumentRunsNoShellAndLeavesNoZombie'
)
filter=$(IFS=:; echo "${tests[*]}")

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

# A test that hangs ends the run, named, instead of running into CI's own limit: the run takes
# about a minute on a quiet machine, several times that on a loaded two-core one.
limit=600
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" timeout --kill-after=10 "$limit" \
    build-tsan/tests/tindrel_tests --gtest_filter="$filter" 2>&1 | tee "$log" || status=$?

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    # The test that started and never ended.
    running=$(awk '/^\[ RUN      \] / { running = substr($0, 14); next }
                   /^\[       OK \] |^\[  FAILED  \] / { name = substr($0, 14); sub(/[ ,].*/, "", name); if (name == running) running = "" }
                   END { print running }' "$log")
    echo "test-threads.sh: ${running:-the program (between tests)} did not end within $limit s, the whole run's limit" >&2
fi

exit "$status"
