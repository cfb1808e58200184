#include "core/ParameterIndex.h"
#include "core/Random.h"
#include "core/TindrelProcessor.h"
#include "engine/SignalTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/HostParameter.h"
#include "support/MessageLoop.h"
#include "support/PageFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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
    // The largest difference between two stereo renders of the same length, and where it is.
    std::pair<float, int> largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        int worstAt = 0;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < a.getNumSamples(); ++i)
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
// off the audio thread before it is: the work buffers as far as the prepared block, the
// effects' memory by prepare. So no block touches new memory, in any mode, with any effect,
// nor when the host sends longer blocks than it prepared for, wherever the heap placed it.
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
// message thread runs its loop or is stuck, also when the take goes on past its lead; and the
// take, ended by the new rate, is kept whole as the sample: every block from the one Record was
// switched on in, at the pitch and level of the input, at the rate it was recorded at. A first
// processor gives the same performance on the same thread beforehand, so that the code and the
// thread's stack are in memory.
TEST (AudioThreadAutomation, SwitchingEffectsAndRecordOnTakesNoPageFault)
{
    for (const bool messageLoopRuns : { true, false })
    {
        SCOPED_TRACE (messageLoopRuns ? "message loop running" : "message thread stuck");
        TindrelProcessor warmUp, processor;
        std::map<std::string, long> faults;
        int takeBlocks = 0;
        bool prepared = false;

        const auto perform = [&] (TindrelProcessor& p, bool measured)
        {
            p.prepareToPlay (48000.0, 512);
            AutomatingHost host (p);
            auto& recorder = p.getRecorder();
            host.render();

            setPlain (p, DelayState, 1.0f);
            host.renderUntil ([] { return true; });
            faults["Delay"] = host.takeFaults();

            setPlain (p, ReverbState, 1.0f);
            host.renderUntil ([] { return true; });
            faults["Reverb"] = host.takeFaults();

            // Two seconds of blocks: to the end of the lead, then on past it once the recorder's
            // thread has prepared the rest, as real time would give it time to (the blocks come
            // far faster).
            setPlain (p, Record, 1.0f);
            const auto armedAt = host.block;
            const int leadBlocks = (int) (SampleRecorder::leadSeconds * 48000.0) / 512;
            host.renderUntil ([] { return true; }, leadBlocks - 1);
            prepared = eventually ([&] { return recorder.areBuffersPrepared(); });
            host.renderUntil ([] { return true; }, 188 - (leadBlocks - 1));
            faults["Record"] = host.takeFaults();
            takeBlocks = host.block - armedAt;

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
                EXPECT_EQ (count, 0) << phase;
        }

        ASSERT_TRUE (prepared);
        const SampleBuffer::LockedReadScope read (processor.getTindrelKernel().sampleBuffer);
        const auto& sample = read.getView();
        const std::vector<float> left (sample.channels[0], sample.channels[0] + sample.length);

        // The input is 0.3 sin (0.05 n).
        EXPECT_EQ (sample.length, takeBlocks * 512);
        EXPECT_EQ (sample.sampleRate, 48000.0);
        EXPECT_NEAR (testing_signals::zeroCrossingFrequency (left, 48000.0, 0, left.size()), 0.05 * 48000.0 / (2.0 * juce::MathConstants<double>::pi), 0.5);
        EXPECT_NEAR (testing_signals::rms (left, 0, left.size()), 0.3 / std::sqrt (2.0), 0.005);
    }
}

// Switched on by automation on the audio thread in real time while the message thread is
// stuck, the delay (all wet) is heard from the block it is switched in: the held chord falls
// silent in that very block, and comes back as its echo 375 ms on (3/16 of a bar at 120 BPM).
TEST (AudioThreadAutomation, ADelaySwitchedOnThereSoundsFromThatBlockWhileTheMessageThreadIsStuck)
{
    TindrelProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, DelayMix, 100.0f);
    setPlain (processor, DelayFeedback, 0.0f);
    std::vector<float> peaks;

    onAudioThread (false, [&]
    {
        AutomatingHost host (processor);
        host.render();
        setPlain (processor, DelayState, 1.0f);
        host.renderUntil ([] { return true; }, 40);
        peaks = host.peaks;
    });

    ASSERT_EQ (peaks.size(), 41u);
    EXPECT_GT (peaks.front(), 0.05f);

    // From the switch, silence for 35 blocks (375 ms is 35.2 blocks), then the chord again.
    EXPECT_EQ (*std::max_element (peaks.begin() + 1, peaks.begin() + 35), 0.0f);
    EXPECT_GT (*std::max_element (peaks.begin() + 37, peaks.end()), 0.05f);
}

namespace
{
    // The instruments of a host that plays several instances block by block (48 kHz, blocks of
    // 512, a chord held from the first block, a sine of its own on each instance's input), its
    // automation switching Delay, Reverb and Record on in one block of all of them and Record
    // off again `takeBlocks` blocks later, in the last block. Each instance's output is kept up
    // to that block: once the take stops, it becomes the sample the chord plays whenever the
    // recorder's thread gets to it.
    struct Ensemble
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;
        static constexpr int switchBlock = 2;
        static constexpr int takeBlocks = 300;   // 3.2 s
        static constexpr int blocks = switchBlock + takeBlocks + 1;
        static constexpr int length = (blocks - 1) * blockSize;

        explicit Ensemble (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                instances.push_back (std::make_unique<TindrelProcessor>());
                instances.back()->prepareToPlay (sampleRate, blockSize);
                outputs.emplace_back (2, length);
            }
        }

        static float input (int instance, int frame)
        {
            return 0.4f * (float) std::sin (0.01 * (instance + 1) * frame);
        }

        // Renders the blocks from `from` up to `to`.
        void render (int from, int to)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;

            for (int b = from; b < to; ++b)
            {
                for (auto& instance : instances)
                {
                    if (b == switchBlock)
                        for (const auto index : { DelayState, ReverbState, Record })
                            setPlain (*instance, index, 1.0f);

                    if (b == switchBlock + takeBlocks)
                        setPlain (*instance, Record, 0.0f);
                }

                for (size_t i = 0; i < instances.size(); ++i)
                {
                    midi.clear();

                    if (b == 0)
                        for (int k = 0; k < 4; ++k)
                            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 4 * k, (juce::uint8) 100), 0);

                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < blockSize; ++s)
                            block.setSample (c, s, input ((int) i, b * blockSize + s));

                    instances[i]->processBlock (block, midi);

                    for (int c = 0; c < 2 && b * blockSize < length; ++c)
                        outputs[i].copyFrom (c, b * blockSize, block, c, 0, blockSize);
                }
            }
        }

        std::vector<std::unique_ptr<TindrelProcessor>> instances;
        std::vector<juce::AudioBuffer<float>> outputs;
    };
}

// Eight instances whose automation switches Delay, Reverb and Record on in the same block, on
// the audio thread in real time, while the message thread is stuck: each sounds as an offline
// render of the same performance (the effects from that block on), and each keeps its whole
// take, which becomes its sample. The blocks come far faster than real time: before the takes
// reach the end of the lead that prepare faulted in, the host waits for the recorders' threads
// to have prepared the rest, as real time would give them time to.
TEST (AudioThreadAutomation, EightInstancesSwitchedInOneBlockSoundAsOfflineAndKeepWholeTakes)
{
    Ensemble offline (1);
    offline.instances[0]->setNonRealtime (true);
    offline.render (0, Ensemble::blocks);

    Ensemble live (8);
    const int leadBlocks = (int) (SampleRecorder::leadSeconds * Ensemble::sampleRate) / Ensemble::blockSize;
    bool prepared = false;

    onAudioThread (false, [&]
    {
        live.render (0, Ensemble::switchBlock + leadBlocks - 1);

        prepared = eventually ([&]
        {
            return std::all_of (live.instances.begin(), live.instances.end(),
                                [] (auto& instance) { return instance->getRecorder().areBuffersPrepared(); });
        });

        live.render (Ensemble::switchBlock + leadBlocks - 1, Ensemble::blocks);
    });

    ASSERT_TRUE (prepared);
    ASSERT_GT (offline.outputs[0].getRMSLevel (0, 0, Ensemble::length), 0.01f);

    for (size_t i = 0; i < live.instances.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto& instance = *live.instances[i];
        EXPECT_LE (largestDifference (live.outputs[i], offline.outputs[0]).first, 1.0e-4f);

        instance.getRecorder().finishPendingWork();
        const SampleBuffer::LockedReadScope sample (instance.getTindrelKernel().sampleBuffer);
        const auto& view = sample.getView();
        ASSERT_EQ (view.length, Ensemble::takeBlocks * Ensemble::blockSize);

        for (int c = 0; c < 2; ++c)
            for (int frame = 0; frame < view.length; ++frame)
                ASSERT_NEAR (view.channels[c][frame], Ensemble::input ((int) i, Ensemble::switchBlock * Ensemble::blockSize + frame),
                             1.0f / 32768.0f) << c << " " << frame;
    }
}
