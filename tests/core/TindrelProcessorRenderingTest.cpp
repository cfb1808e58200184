#include "core/ParameterIndex.h"
#include "core/Random.h"
#include "core/TindrelProcessor.h"
#include "support/AllocationCounter.h"
#include "support/HostParameter.h"
#include "support/MessageLoop.h"
#include "support/PageFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <utility>

// The whole instrument through its processor: the default sample, the engine and the
// processor's cutting of host blocks, as a host drives it.
namespace
{
    constexpr double rate = 44100.0;

    // A play head that moves on with every block while it plays.
    class MovingPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setTimeInSamples (position);
            info.setPpqPosition ((double) position / rate * bpm / 60.0);
            return info;
        }

        double bpm = 120.0;
        int64_t position = 0;
    };

    struct Note
    {
        int note, start, length;
    };

    struct Patch
    {
        const char* name;
        std::vector<std::pair<int, float>> settings;
    };

    void PrintTo (const Patch& patch, std::ostream* os) { *os << patch.name; }

    // Renders the notes in host blocks of blockSize after applying the patch, prepared for
    // blocks of preparedBlockSize (by default blockSize).
    juce::AudioBuffer<float> renderThrough (TindrelProcessor& processor, const Patch& patch, const std::vector<Note>& notes,
                                            int length, int blockSize, int preparedBlockSize = 0)
    {
        MovingPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, preparedBlockSize > 0 ? preparedBlockSize : blockSize);
        Random::seed (1);

        for (const auto& [index, value] : patch.settings)
            setPlain (processor, index, value);

        juce::AudioBuffer<float> out (2, length);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int from = 0; from < length; from += blockSize)
        {
            const int n = std::min (blockSize, length - from);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
            view.clear();
            midi.clear();

            for (const auto& note : notes)
            {
                if (note.start >= from && note.start < from + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100), note.start - from);

                if (note.start + note.length >= from && note.start + note.length < from + n)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note.note), note.start + note.length - from);
            }

            playHead.position = from;
            processor.processBlock (view, midi);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, from, view, c, 0, n);
        }

        processor.setPlayHead (nullptr);
        return out;
    }

    using namespace ParameterIndex;

    // Chords, a note in the middle of any block, and a tempo-synced LFO, a free one, the motion
    // sequencer on the host's grid, the filter and both effects.
    //
    // Rates (of the free LFOs, the arpeggiator's clock, the delay's filters) are read once per
    // sub-block, so while one ramps to a new setting the sound depends on the blocks; the
    // patches leave them at their defaults.
    const std::vector<Note> phrase { { 48, 0, 30000 }, { 55, 0, 30000 }, { 60, 0, 30000 }, { 64, 0, 30000 },
                                     { 72, 10007, 10004 }, { 67, 25013, 14987 }, { 62, 44101, 5000 } };

    const std::vector<std::pair<int, float>> fullPatch {
        { Lfo1SyncMode, 1.0f }, { Lfo1SyncRate, 12.0f }, { Lfo1Destination1, 1.0f }, { Lfo1Amount1, 60.0f },
        { Lfo2Destination1, 2.0f }, { Lfo2Amount1, 80.0f },
        { MotionSeqState, 1.0f }, { MotionSeqMode, 1.0f }, { MotionSeqStep03, 0.0f }, { MotionSeqStep06, 1.0f },
        { MotionSeqDestination1, 1.0f }, { MotionSeqAmount1, 70.0f },
        { FilterState, 1.0f }, { FilterCutoff, 2000.0f }, { FilterResonance, 6.0f },
        { DelayState, 1.0f }, { ReverbState, 1.0f }, { ReverbShimmerAmount, 50.0f }, { Glide, 30.0f }
    };

    std::vector<std::pair<int, float>> withArpeggiator (std::vector<std::pair<int, float>> settings, float syncMode)
    {
        settings.insert (settings.end(), { { ArpeggiatorState, 1.0f }, { ArpeggiatorSyncMode, syncMode },
                                           { ArpeggiatorPlayMode, 3.0f }, { ArpeggiatorOctaveRange, 1.0f } });
        return settings;
    }

    const Patch patches[] {
        { "keys", fullPatch },
        { "arpeggiatorOnTheHostsGrid", withArpeggiator (fullPatch, 2.0f) },
        { "arpeggiatorFree", withArpeggiator (fullPatch, 0.0f) },
        { "mono", { { PolyMode, 0.0f }, { Retrigger, 0.0f }, { Glide, 80.0f }, { DelayState, 1.0f } } },
    };

    constexpr int renderLength = 66150;
}

//==============================================================================
// The same MIDI sounds the same whatever blocks the host renders in.
class BlockSizeInvariance : public ::testing::TestWithParam<Patch>
{
};

namespace
{
    // The largest difference between two renders, and where it is.
    std::pair<float, int> largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        int worstAt = 0;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < renderLength; ++i)
            {
                const auto difference = std::abs (a.getSample (c, i) - b.getSample (c, i));

                if (difference > worst)
                {
                    worst = difference;
                    worstAt = i;
                }
            }
        }

        return { worst, worstAt };
    }
}

TEST_P (BlockSizeInvariance, TheHostsBlockSizeDoesNotChangeTheSound)
{
    const auto& patch = GetParam();
    TindrelProcessor reference;
    const auto expected = renderThrough (reference, patch, phrase, renderLength, 64);

    ASSERT_GT (expected.getRMSLevel (0, 0, renderLength), 0.01f);

    for (int blockSize : { 441, 512, 1000, 4096 })
    {
        SCOPED_TRACE (blockSize);
        TindrelProcessor processor;
        const auto out = renderThrough (processor, patch, phrase, renderLength, blockSize);
        const auto [worst, worstAt] = largestDifference (out, expected);

        // Rounding differs with where calls begin, most in the voice filter's cutoff smoother
        // (a float low-pass at 100 Hz): a few hundredths of a cent of cutoff, -55 dB at worst.
        EXPECT_LT (worst, 2.0e-3f) << "at sample " << worstAt;
    }
}

// A host may send longer blocks than it prepared for: the engine, whose memory is sized for
// the prepared block, renders them in pieces of that length, and they sound the same.
TEST_P (BlockSizeInvariance, BlocksLongerThanThePreparedOneSoundTheSame)
{
    const auto& patch = GetParam();
    TindrelProcessor reference;
    const auto expected = renderThrough (reference, patch, phrase, renderLength, 64);

    for (const auto& [blockSize, prepared] : { std::pair { 1000, 512 }, std::pair { 4096, 300 }, std::pair { 8192, 4096 } })
    {
        SCOPED_TRACE (std::to_string (blockSize) + " prepared for " + std::to_string (prepared));
        TindrelProcessor processor;
        const auto out = renderThrough (processor, patch, phrase, renderLength, blockSize, prepared);
        const auto [worst, worstAt] = largestDifference (out, expected);
        EXPECT_LT (worst, 2.0e-3f) << "at sample " << worstAt;
    }
}

INSTANTIATE_TEST_SUITE_P (Patches, BlockSizeInvariance, ::testing::ValuesIn (patches),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Parameter changes from another thread reach the engine between blocks, never while it
// renders: switching the voice mode back and forth under a playing chord stays safe.
TEST (TindrelProcessorRendering, PolyModeSwitchedFromAnotherThreadWhileRendering)
{
    TindrelProcessor processor;
    processor.prepareToPlay (rate, 256);

    auto* polyMode = processor.getParameterState().getParameter ("PolyMode");
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (int i = 0; i < 3000; ++i)
            polyMode->setValueNotifyingHost ((float) (i % 2));

        polyMode->setValueNotifyingHost (1.0f);
        done = true;
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    int block = 0;

    while (! done)
    {
        midi.clear();

        if (block % 8 == 0)
            for (int note : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note + (block / 8) % 5, (juce::uint8) 90), 17);

        if (block % 8 == 5)
            for (int note : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note + (block / 8) % 5), 100);

        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_LE (buffer.getMagnitude (c, 0, 256), 1.0f);

        ++block;
    }

    writer.join();

    // Back in poly mode: a chord takes one voice per note.
    midi.clear();

    for (int note = 0; note < 128; ++note)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

    for (int note : { 50, 57, 62 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 1);

    buffer.clear();
    processor.processBlock (buffer, midi);

    auto& synth = processor.getTindrelKernel().getPolySynth();
    EXPECT_TRUE (synth.poly);
    int sounding = 0;

    for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
        sounding += synth.getVoice (v).currentNote.velocity != 0 ? 1 : 0;

    EXPECT_EQ (sounding, 3);
}

TEST (TindrelProcessorRendering, RenderingTheWholeEngineAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "no allocation counting in sanitizer builds";

    TindrelProcessor processor;
    MovingPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, 4096);

    for (const auto& [index, value] : withArpeggiator (fullPatch, 0.0f))
        setPlain (processor, index, value);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    for (int block = 0; block < 12; ++block)
    {
        midi.clear();

        for (int i = 0; i < 16; ++i)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (i * 7 + block) % 40, (juce::uint8) 100), i * 250);
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (i * 5 + block) % 40), i * 250 + 120);
        }

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block * 10), 33);
        setPlain (processor, ArpeggiatorState, (float) (block / 4 % 2));
        setPlain (processor, PolyMode, (float) (block / 6 % 2 == 0));
        playHead.position = block * 4096;

        AllocationCounter allocations;
        processor.processBlock (buffer, midi);

        // The first block sizes what JUCE's parameter queue needs.
        if (block > 0)
        {
            EXPECT_EQ (allocations.count(), 0u) << "block " << block;
        }
    }

    processor.setPlayHead (nullptr);
}

//==============================================================================
namespace
{
    // The page faults a performance takes on a processor whose blocks of a page or more are
    // fresh from the system, after a first processor gave it, so that the code and the stack
    // are in memory.
    long pageFaultsOnASecondProcessor (long (*performance) (TindrelProcessor&))
    {
        {
            TindrelProcessor warmUp;
            performance (warmUp);
        }

        const FreshPagesForHeapBlocks freshPages;
        TindrelProcessor processor;
        return performance (processor);
    }
}

namespace
{
    // Chords under every sampler mode in turn, with the filter, both effects, the LFOs and the
    // motion sequencer, then the arpeggiator and mono mode, switched between blocks on the
    // message thread; last, blocks four times as long as the host prepared for. Returns the
    // page faults the rendering took, after its first block.
    long pageFaultsOfAPerformance (TindrelProcessor& processor)
    {
        MovingPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, 512);
        Random::seed (1);

        const std::vector<std::vector<std::pair<int, float>>> steps {
            {}, fullPatch, { { SamplerMode, 1.0f } }, { { SamplerMode, 2.0f } },
            withArpeggiator ({}, 2.0f), { { ArpeggiatorState, 0.0f }, { PolyMode, 0.0f } }
        };

        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        long faults = 0;
        int block = 0;

        const auto render = [&] (int n)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            view.clear();
            midi.clear();

            // A chord of seven every eight blocks, a step higher each time: every voice plays.
            const int root = 40 + (block / 8) % 12;

            for (int k = 0; k < 7; ++k)
            {
                if (block % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, root + 4 * k, (juce::uint8) (70 + k)), 7 * k);
                else if (block % 8 == 5)
                    midi.addEvent (juce::MidiMessage::noteOff (1, root + 4 * k), 11 * k);
            }

            playHead.position += n;
            const PageFaultCounter counter;
            processor.processBlock (view, midi);

            if (block++ > 0)
                faults += counter.count();
        };

        for (const auto& settings : steps)
        {
            for (const auto& [index, value] : settings)
                setPlain (processor, index, value);

            for (int b = 0; b < 24; ++b)
                render (512);
        }

        for (int b = 0; b < 8; ++b)
            render (2048);

        processor.setPlayHead (nullptr);
        return faults;
    }
}

// The engine's memory takes memory only where it will be used, and all of it is faulted in
// off the audio thread before it is: the work buffers as far as the prepared block, an
// effect's memory when the effect is switched on. So no block touches new memory, in any mode,
// with any effect, nor when the host sends longer blocks than it prepared for, wherever the
// heap placed it.
TEST (TindrelProcessorRendering, RenderingTheWholeEngineTakesNoPageFault)
{
    if (! PageFaultCounter::isAvailable())
        GTEST_SKIP() << "no page fault counting in sanitizer builds";

    EXPECT_EQ (pageFaultsOnASecondProcessor (pageFaultsOfAPerformance), 0);
}

namespace
{
    // A chord of every MIDI note, each struck at a sample of its own in one block, arpeggiated
    // over the full octave range in each play mode in turn (chosen between blocks on the message
    // thread), then released note by note. Returns the page faults the rendering took, after its
    // first block.
    long pageFaultsOfAnArpeggiatedChordOfEveryNote (TindrelProcessor& processor)
    {
        MovingPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, 512);

        for (const auto& [index, value] : withArpeggiator ({ { ArpeggiatorFreeRate, 20.0f } }, 0.0f))
            setPlain (processor, index, value);

        setPlain (processor, ArpeggiatorOctaveRange, 5.0f);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        long faults = 0;
        int block = 0;

        const auto render = [&] (bool noteOn, bool noteOff)
        {
            midi.clear();

            for (int note = 0; note < 128; ++note)
            {
                if (noteOn)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3 * note + 1);

                if (noteOff)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 3 * note + 2);
            }

            buffer.clear();
            playHead.position += 512;
            const PageFaultCounter counter;
            processor.processBlock (buffer, midi);

            if (block++ > 0)
                faults += counter.count();
        };

        render (false, false);
        render (true, false);
        EXPECT_EQ (processor.getTindrelKernel().notesState.heldNotes.size(), 128);

        for (int mode = 0; mode < 5; ++mode)
        {
            setPlain (processor, ArpeggiatorPlayMode, (float) mode);

            for (int b = 0; b < 8; ++b)
                render (false, false);
        }

        render (false, true);

        for (int b = 0; b < 8; ++b)
            render (false, false);

        processor.setPlayHead (nullptr);
        return faults;
    }
}

// The arpeggiator's lists, the held notes and the processor's cutting of host blocks at note
// events were all written before they are used: a chord of every MIDI note takes no page fault,
// wherever the heap placed them.
TEST (TindrelProcessorRendering, AnArpeggiatedChordOfEveryNoteTakesNoPageFault)
{
    if (! PageFaultCounter::isAvailable())
        GTEST_SKIP() << "no page fault counting in sanitizer builds";

    EXPECT_EQ (pageFaultsOnASecondProcessor (pageFaultsOfAnArpeggiatedChordOfEveryNote), 0);
}

namespace
{
    // A host that plays a processor block by block on an audio thread of its own (48 kHz, blocks
    // of 512, a chord held and a sine on the input) and whose automation switches parameters on
    // that thread between blocks, as a DAW's does, while the message thread runs its loop or is
    // stuck (a host busy there, or rendering offline).
    class AutomatingHost
    {
    public:
        explicit AutomatingHost (TindrelProcessor& p) : processor (p) {}

        // The page faults the audio thread took in the blocks it rendered (its first block left
        // out), added up since the last call.
        long takeFaults() { return std::exchange (faults, 0); }

        void render()
        {
            midi.clear();

            if (block == 0)
                for (int k = 0; k < 4; ++k)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 4 * k, (juce::uint8) 100), 0);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.3f * (float) std::sin (0.05 * (block * 512 + i)));

            const PageFaultCounter counter;
            processor.processBlock (buffer, midi);
            const auto taken = counter.count();
            faults += block++ > 0 ? taken : 0;
            peaks.push_back (buffer.getMagnitude (0, 512));
        }

        // Renders at least `blocks` blocks, then on until the condition holds, for at most 10 s;
        // whether the condition came to hold.
        bool renderUntil (const std::function<bool()>& condition, int blocks = 48)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);

            for (int b = 0; b < blocks || ! condition(); ++b)
            {
                if (std::chrono::steady_clock::now() > end)
                    return false;

                render();
            }

            return true;
        }

        TindrelProcessor& processor;
        juce::AudioBuffer<float> buffer { 2, 512 };
        juce::MidiBuffer midi;
        int block = 0;
        long faults = 0;
        std::vector<float> peaks;   // of the left channel, block by block
    };

    // Runs work on an audio thread of its own while the message thread runs its loop, or
    // stays stuck in a wait.
    void onAudioThread (bool messageLoopRuns, const std::function<void()>& work)
    {
        std::atomic<bool> done { false };
        std::thread audio ([&] { work(); done = true; });

        while (messageLoopRuns && ! done)
            pumpMessagesFor (1);

        audio.join();
    }
}

// Host automation switches Delay, Reverb and Record on on the audio thread, and the host then
// prepares again at a higher rate: no block touches memory that is not faulted in, whether the
// message thread runs its loop or is stuck, and each effect starts even while it is stuck. A
// first processor gives the same performance on the same thread beforehand, so that the code
// and the thread's stack are in memory.
TEST (AudioThreadAutomation, SwitchingEffectsAndRecordOnTakesNoPageFault)
{
    for (const bool messageLoopRuns : { true, false })
    {
        TindrelProcessor warmUp, processor;
        std::map<std::string, long> faults;

        const auto perform = [&] (TindrelProcessor& p, bool measured)
        {
            p.prepareToPlay (48000.0, 512);
            AutomatingHost host (p);
            const auto& effects = p.getTindrelKernel().getPolySynth().effects;
            auto& recorder = p.getRecorder();
            host.render();

            setPlain (p, DelayState, 1.0f);
            EXPECT_TRUE (host.renderUntil ([&] { return effects.isDelayRunning(); }));
            faults["Delay"] = host.takeFaults();

            setPlain (p, ReverbState, 1.0f);
            EXPECT_TRUE (host.renderUntil ([&] { return effects.isReverbRunning(); }));
            faults["Reverb"] = host.takeFaults();

            // Past the record buffers' lead frames.
            setPlain (p, Record, 1.0f);
            host.renderUntil ([&] { return recorder.areBuffersPrepared() || ! recorder.isRecording(); }, 64);
            faults["Record"] = host.takeFaults();

            p.prepareToPlay (96000.0, 512);
            host.renderUntil ([] { return true; });
            faults["prepared again"] = host.takeFaults();

            if (! measured)
                faults.clear();
        };

        onAudioThread (messageLoopRuns, [&]
        {
            perform (warmUp, false);
            perform (processor, true);
        });

        processor.getRecorder().finishPendingWork();

        // Sanitizer builds fault their shadow memory in as addresses are first used: there the
        // threads' hand-over alone is checked.
        if (PageFaultCounter::isAvailable())
        {
            for (const auto& [phase, count] : faults)
                EXPECT_EQ (count, 0) << phase << (messageLoopRuns ? ", message loop running" : ", message thread stuck");
        }
    }
}

// Switched on by automation on the audio thread of an offline render while the message thread
// is stuck, the delay (all wet) is heard a few milliseconds later: the held chord falls silent
// as the delay takes over, and comes back as its echo 375 ms on (3/16 of a bar at 120 BPM).
TEST (AudioThreadAutomation, ADelaySwitchedOnThereStartsWhileTheMessageThreadIsStuck)
{
    TindrelProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, DelayMix, 100.0f);
    setPlain (processor, DelayFeedback, 0.0f);
    std::vector<float> peaks;
    double startMilliseconds = -1.0;

    onAudioThread (false, [&]
    {
        AutomatingHost host (processor);
        host.render();
        setPlain (processor, DelayState, 1.0f);
        const auto switched = std::chrono::steady_clock::now();

        if (host.renderUntil ([&] { return ! host.peaks.empty() && host.peaks.back() == 0.0f; }, 0))
        {
            startMilliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - switched).count();
            host.renderUntil ([] { return true; }, 40);
        }

        peaks = host.peaks;
    });

    ASSERT_GE (startMilliseconds, 0.0) << "the delay never took over";
    EXPECT_LT (startMilliseconds, 1000.0);
    EXPECT_GT (peaks.front(), 0.05f);

    // The echo: silence for 35 blocks (375 ms is 35.2 blocks), then the chord again.
    const auto start = peaks.size() - 41;
    EXPECT_EQ (*std::max_element (peaks.begin() + (long) start, peaks.begin() + (long) start + 34), 0.0f);
    EXPECT_GT (*std::max_element (peaks.begin() + (long) start + 36, peaks.begin() + (long) start + 40), 0.05f);
}
