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

# The list as CTest's pattern: gtest's wildcards ("*", "?") become the regular expression's, the
# rest of each name stands for itself.
pattern=$(printf '%s\n' "${tests[@]}" | sed -e 's/[].[\\^$+()|]/\\&/g' -e 's/\*/.*/g' -e 's/?/./g' | paste -sd '|')

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"

# Each test runs in a process of its own, as many at once as JOBS (the cores by default). One
# that runs past its time limit (a sanitizer build's TINDREL_TEST_TIMEOUT, 30 minutes) is ended
# and named as the one that hung. The list as a whole has no limit: its time follows the
# machine's speed and load (here 2.5 minutes on a lightly loaded machine and 8 to 11 beside four
# busy loops a core, where the slowest test alone took 8 to over 10 minutes).
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" -R "^($pattern)\$"
