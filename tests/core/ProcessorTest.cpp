/*
 * Exercises the instrument processor from the host's side: what TindrelProcessor reports about
 * itself, its bus layouts and its smoothing length, then, through the fixture's TestProcessor, how
 * processBlock feeds its kernel. The fixture's RecordingKernel logs every MIDI message and every
 * render call with its position and length, so the tests can check how a host block is cut into
 * segments, in what order messages arrive, and when queued keyboard notes and parameter changes
 * take effect. Other tests cover what the instrument delegate is told, the copy of the host
 * transport, blocks that allocate nothing, the timer's ticks around construction and destruction,
 * and AudioThreadPointer's clearing.
 */
#include "core/TindrelProcessor.h"
#include "presets/CatalogueFixtures.h"
#include "presets/SettingsLockHolder.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/TestKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using Call = RecordingKernel::Call;

namespace
{
    // Copies out the recorded calls of one kind, keeping the order in which the kernel received
    // them.
    std::vector<Call> callsOf (const RecordingKernel& kernel, Call::Kind kind)
    {
        std::vector<Call> result;

        for (const auto& c : kernel.calls)
            if (c.kind == kind)
                result.push_back (c);

        return result;
    }

    // Records each delegate callback in arrival order so a test can compare whole sequences; the
    // second argument of the note callbacks is ignored.
    class CountingDelegate : public InstrumentProcessorDelegate
    {
    public:
        void noteOn (int note, bool) override { notesOn.push_back (note); }
        void noteOff (int note, bool) override { notesOff.push_back (note); }
        void pitchWheelMoved (float value) override { pitchWheel.push_back (value); }
        void modWheelMoved (float value) override { modWheel.push_back (value); }

        std::vector<int> notesOn, notesOff;
        std::vector<float> pitchWheel, modWheel;
    };

    // Hands back whatever info holds at each call, so a test can change the transport between
    // blocks.
    class FixedPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    // A processor whose own part takes a while to build and to take apart, with the message
    // loop running meanwhile (as on Linux, where JUCE's VST3 wrapper has a message thread of
    // its own). Whether the 16 ms timer ticked then shows in the pack refresh it starts: the
    // preset manager's reload request is used up.
    class SlowProcessor : public InstrumentProcessor
    {
    public:
        // The order is the probe: the flag is set and six ticks are dispatched before
        // startBackgroundWork. A cleared flag therefore means a timer tick reached the processor
        // while it was still being built.
        SlowProcessor (bool& tickedWhileBuilding, bool& tickedWhileTakingApart)
            : InstrumentProcessor (BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true),
                                   std::make_unique<RecordingKernel>(), std::make_unique<TestPresetManager>()),
              takingApart (tickedWhileTakingApart)
        {
            getPresetManager().reloadRequested = true;
            dispatchTimerTicks (6);
            tickedWhileBuilding = ! getPresetManager().reloadRequested;
            startBackgroundWork();
        }

        ~SlowProcessor() override
        {
            // Background work is stopped first, so any tick that clears the flag afterwards
            // reached a processor that is already being taken apart.
            stopBackgroundWork();
            getPresetManager().reloadRequested = true;
            dispatchTimerTicks (6);
            takingApart = ! getPresetManager().reloadRequested;
        }

        juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    private:
        // The destructor writes through this reference, so the caller's bool must outlive the
        // processor.
        bool& takingApart;
    };

    struct TestProcessorFixture : public ::testing::Test
    {
        TestProcessorFixture()
        {
            // Every test starts prepared at 44.1 kHz with 512-sample blocks. The recorder is then
            // cleared so that whatever prepareToPlay logged never counts toward a test's expected
            // calls.
            processor.prepareToPlay (44100.0, 512);
            processor.recorder().calls.clear();
        }

        void process (int numSamples, juce::MidiBuffer& midi)
        {
            // A fresh two-channel buffer for each call. The MIDI buffer is passed by reference, so
            // a test can see what processBlock leaves in it.
            juce::AudioBuffer<float> buffer (2, numSamples);
            processor.processBlock (buffer, midi);
        }

        TestProcessor processor;
    };
}

TEST (TindrelProcessor, DeclaresItselfAsTheInstrument)
{
    TindrelProcessor processor;

    EXPECT_EQ (processor.getName(), "VORNIX Tindrel 2");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasKeyboard());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Any index, even one past the single program, gives the same name.
    EXPECT_EQ (processor.getProgramName (0), "None");
    EXPECT_EQ (processor.getProgramName (5), "None");
    EXPECT_EQ (processor.lastEditorPage, 1);

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Main Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (TindrelProcessor, BusLayouts)
{
    TindrelProcessor processor;
    using Set = juce::AudioChannelSet;

    // Each row gives one input and output layout and whether the processor should accept that
    // pair.
    const struct { Set input, output; bool supported; } cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::disabled(), Set::stereo(), true },
        { Set::stereo(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::stereo(), false },   // the recorder takes at most two channels
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (TindrelProcessor, SmoothingLengthFollowsTheSampleRate)
{
    // Each expected count equals rate × 0.02 − 1; for example, 44100 × 0.02 = 882, less one gives
    // 881, and 96000 gives 1919.
    const struct { double rate; uint64_t samples; } cases[] { { 44100.0, 881 }, { 48000.0, 959 }, { 96000.0, 1919 } };

    for (const auto& c : cases)
    {
        TindrelProcessor processor;
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getKernel().smoothingSamples, c.samples) << c.rate;
        EXPECT_EQ (processor.getKernel().getParameterList().smoothingSamples, c.samples) << c.rate;
        EXPECT_EQ (processor.getKernel().sampleRate, c.rate);
        // The expected Nyquist value is computed in float, matching the kernel's field.
        EXPECT_EQ (processor.getKernel().nyquist, (float) c.rate * 0.5f);
    }
}

// The timer reaches the whole processor: it ticks only between the end of the construction and
// the start of the destruction.
// Another process may hold the favourites' lock for ever: a host's scan or session load
// still makes the plug-in, with the stored stars, and a star then waits only a bounded time.
TEST (TindrelProcessor, AFavouritesLockHeldForEverHoldsNothingUp)
{
    // Two user presets and a stored favourite, with the name in the upper-case form the manager
    // reports.
    TemporaryTree tree;
    writePresetFile (tree.userPresets().getChildFile ("Lead One.tdrpx"), { "Lead" });
    writePresetFile (tree.userPresets().getChildFile ("Bass Two.tdrpx"), { "Bass" });
    ASSERT_TRUE (FavouritesStore (tree.folders().settingsRoot).save ("USER/LEAD ONE\n").wasOk());

    // The lock stays held by this holder until the end of the test, covering everything the lambda
    // below does.
    SettingsLockHolder lock (tree.folders().settingsRoot);
    ASSERT_TRUE (lock.isHeld);

    // Passes only if the whole lambda, construction and destruction included, finishes while the
    // lock is still held.
    EXPECT_TRUE (endsWhileHeld (lock, [&]
    {
        TindrelProcessor processor (tree.folders());
        auto& manager = processor.getPresetManager();

        for (auto* p : manager.getPresets())
        {
            // The catalogue is held locked while each preset's favourite flag is read.
            const auto catalogue = manager.lockCatalogue();
            EXPECT_EQ (p->favourite, p->name == "LEAD ONE") << p->name;
        }

        for (auto* p : manager.getPresets())
        {
            if (p->name == "BASS TWO")
            {
                // With the lock unavailable, setting a star has to fail rather than wait for ever.
                EXPECT_TRUE (manager.setFavourite (p, true).failed());
            }
        }
    }));
}

TEST (PluginProcessorThreads, TheTimerTicksOnlyWhileTheProcessorIsWhole)
{
    bool tickedWhileBuilding = false, tickedWhileTakingApart = false;
    auto processor = std::make_unique<SlowProcessor> (tickedWhileBuilding, tickedWhileTakingApart);

    // Once construction has finished, ticks are expected: the flag is raised and messages are
    // dispatched until a tick clears it.
    processor->getPresetManager().reloadRequested = true;
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return ! processor->getPresetManager().reloadRequested; }))
        << "the timer ticks while the processor is whole";

    // Destroying the processor runs the destructor's probe, which fills tickedWhileTakingApart.
    processor.reset();
    EXPECT_FALSE (tickedWhileBuilding);
    EXPECT_FALSE (tickedWhileTakingApart);
}

// A controller message at sample 0 does not start a segment, so the only cuts come from the
// 4096-sample limit.
TEST_F (TestProcessorFixture, LongSegmentsRenderInPiecesOfAtMost4096)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 0);
    process (10000, midi);

    const auto& calls = processor.recorder().calls;
    // One MIDI call, then three render calls: 4096, 4096, and 10000 − 8192 = 1808.
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[0].kind, Call::midi);

    const std::vector<std::pair<int64_t, int>> pieces { { 0, 4096 }, { 4096, 4096 }, { 8192, 1808 } };

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        EXPECT_EQ (calls[i + 1].kind, Call::process);
        EXPECT_EQ (calls[i + 1].position, pieces[i].first);
        EXPECT_EQ (calls[i + 1].length, pieces[i].second);
    }
}

// Note-ons split the block, but the controller at 50 does not: it reaches the kernel ahead of the
// segment that holds it, which runs from 0 to 100. Both notes at 100 arrive before the last
// segment, 512 − 100 = 412 samples long.
TEST_F (TestProcessorFixture, NotesStartSegmentsAndEveryMessageReachesTheKernelInOrder)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 50);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 100);
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 100);
    process (512, midi);

    const auto& calls = processor.recorder().calls;
    const std::vector<std::tuple<Call::Kind, int64_t, int>> expected {
        { Call::midi, 0, 0 }, { Call::midi, 50, 0 }, { Call::process, 0, 100 },
        { Call::midi, 100, 0 }, { Call::midi, 100, 0 }, { Call::process, 100, 412 },
    };

    ASSERT_EQ (calls.size(), expected.size());

    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ (calls[i].kind, std::get<0> (expected[i])) << i;
        EXPECT_EQ (calls[i].position, std::get<1> (expected[i])) << i;
        EXPECT_EQ (calls[i].length, std::get<2> (expected[i])) << i;
    }

    // processBlock leaves the host's MIDI buffer empty.
    EXPECT_TRUE (midi.isEmpty()) << "the host's MIDI buffer comes back empty";
}

// Both events lie beyond the 256-sample block, the note-on at 300 and the note-off at 5000.
TEST_F (TestProcessorFixture, EventsPastTheBlockEndNeverRenderPastTheBuffer)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 300);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 5000);
    process (256, midi);

    int64_t rendered = 0;

    for (const auto& c : callsOf (processor.recorder(), Call::process))
    {
        // No render call may go beyond the buffer, and the calls together cover exactly 256
        // samples.
        EXPECT_LE (c.position + c.length, 256);
        rendered += c.length;
    }

    EXPECT_EQ (rendered, 256);
    EXPECT_EQ (callsOf (processor.recorder(), Call::midi).size(), 2u) << "late MIDI still reaches the kernel";
}

// Exercises which host messages the delegate hears about and which it does not.
TEST_F (TestProcessorFixture, ReportsHostNotesAndChannelOneWheelsToTheDelegate)
{
    CountingDelegate delegate;
    processor.instrumentDelegate.set (&delegate);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // A note-on with velocity 0 is reported as a release of note 62. The release on channel 2 is
    // reported too, so note reports take any channel.
    midi.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 0), 1);
    midi.addEvent (juce::MidiMessage::noteOff (2, 64), 2);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 3);
    // Bends and mod-wheel moves on channel 2 are expected to stay away from the delegate.
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 16383), 4);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 5);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 1, 127), 6);
    process (64, midi);

    // All notes off, on any channel: a release for every key.
    midi.clear();
    // All Notes Off on channel 5 must yield one release for every key from 0 to 127.
    midi.addEvent (juce::MidiMessage::allNotesOff (5), 0);
    process (64, midi);

    // Waits until no delegate callback is in flight before the vectors are read, and before the
    // local delegate goes out of scope.
    processor.instrumentDelegate.clearAndWait();

    EXPECT_EQ (delegate.notesOn, std::vector<int> ({ 60 }));
    // Two releases from the first block, plus 128 from All Notes Off, give 130.
    ASSERT_EQ (delegate.notesOff.size(), 130u);
    EXPECT_EQ (std::vector<int> (delegate.notesOff.begin(), delegate.notesOff.begin() + 2), std::vector<int> ({ 62, 64 }));
    EXPECT_EQ (delegate.notesOff[2], 0);
    EXPECT_EQ (delegate.notesOff.back(), 127);
    ASSERT_EQ (delegate.pitchWheel.size(), 1u);
    // A bend value is reported divided by 16383, so the centre value 8192 comes out just above
    // 0.5.
    EXPECT_FLOAT_EQ (delegate.pitchWheel[0], 8192.0f / 16383.0f);
    EXPECT_EQ (delegate.modWheel, std::vector<float> ({ 1.0f }));

    // Channel 2's bend still reached the kernel.
    EXPECT_NEAR (processor.recorder().channelPitchBends[1], 48.0f, 0.01f);
}

// A parameter change and a keyboard note are both queued, and neither may reach the kernel before
// a block runs.
TEST_F (TestProcessorFixture, ParameterChangesAndKeyboardNotesReachTheKernelAtTheNextBlock)
{
    auto* toggle = processor.getParameterState().getParameter ("Toggle");
    toggle->setValueNotifyingHost (1.0f);
    processor.queueKeyboardMidi (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90));

    EXPECT_EQ (processor.getKernel().getCurrentValue (TestParameterList::toggle), 0.0f) << "not before the block";
    EXPECT_TRUE (processor.recorder().notesState.events.empty());

    juce::MidiBuffer midi;
    process (64, midi);

    EXPECT_EQ (processor.getKernel().getCurrentValue (TestParameterList::toggle), 1.0f);
    ASSERT_EQ (processor.recorder().notesState.events.size(), 1u);
    EXPECT_EQ (processor.recorder().notesState.events[0].note, 72);
    // A parameter change applied during the block marks the current preset as modified.
    EXPECT_TRUE (processor.getPresetManager().presetModified);
}

// The host stops calling processBlock while the user plays on: the keyboard queue fills.
// Wheel moves and new notes are refused before the last slots, which stay free for the
// release of every note the queue started.
TEST_F (TestProcessorFixture, AFullKeyboardQueueStillTakesTheReleaseOfAStartedNote)
{
    // Raw MIDI bytes: 0x90 is a note-on, 0x80 a note-off, 0xe0 a pitch bend.
    const uint8_t on72[] { 0x90, 72, 100 }, on73[] { 0x90, 73, 100 }, off72[] { 0x80, 72, 0 };
    const uint8_t bend[] { 0xe0, 0x00, 0x50 };

    ASSERT_TRUE (processor.queueKeyboardMidi (on72, 3, 0));

    int bends = 0;
    // Queues bends until the queue refuses one; more than 800 must fit before that happens.
    while (processor.queueKeyboardMidi (bend, 3, 0))
        ++bends;

    EXPECT_GT (bends, 800);
    // Once bends are refused, a new note is refused too, but the release of note 72, started from
    // the queue, still fits.
    EXPECT_FALSE (processor.queueKeyboardMidi (on73, 3, 0));
    EXPECT_TRUE (processor.queueKeyboardMidi (off72, 3, 0));

    // Counts the MIDI calls the kernel received with a given status byte.
    const auto statuses = [&] (uint8_t status)
    {
        return std::count_if (processor.recorder().calls.begin(), processor.recorder().calls.end(),
                              [status] (const auto& c) { return c.kind == RecordingKernel::Call::midi && c.status == status; });
    };

    // The note and its release were both queued before a block: the release comes a block later.
    juce::MidiBuffer midi;
    // The note and its release were both queued before this block, so only the note-on arrives
    // now.
    process (64, midi);
    EXPECT_EQ (statuses (0x90), 1);
    EXPECT_EQ (statuses (0x80), 0);
    // The block drained the queue, so a new note fits again.
    EXPECT_TRUE (processor.queueKeyboardMidi (on73, 3, 0)) << "room again after the block";

    process (64, midi);
    EXPECT_EQ (statuses (0x80), 1);
    // The second block brings the held-back release of 72 and the note-on of 73 queued after the
    // first block.
    EXPECT_EQ (statuses (0x90), 2);
    ASSERT_EQ (processor.recorder().notesState.events.size(), 1u);
    EXPECT_EQ (processor.recorder().notesState.events[0].note, 73) << "note 72 released";
}

// A tap on a key between two blocks: the note starts in one block and ends in the next, in
// order with everything queued after the release; other keys' messages are not held back.
TEST_F (TestProcessorFixture, AKeyTappedBetweenTwoBlocksSoundsForOneBlock)
{
    // off62ByVelocity is a note-on with velocity 0, which must count as a release.
    const uint8_t on60[] { 0x90, 60, 100 }, off60[] { 0x80, 60, 0 }, on62[] { 0x90, 62, 100 };
    const uint8_t off62ByVelocity[] { 0x90, 62, 0 }, on64[] { 0x90, 64, 100 }, off64[] { 0x80, 64, 0 };
    const auto heldNotes = [&]
    {
        std::vector<int> notes;

        for (const auto& e : processor.recorder().notesState.events)
            notes.push_back (e.note);

        return notes;
    };

    // Queue order: 60 on, 62 on, 60 off, 64 on, 62 off by velocity, 64 off.
    for (const auto* m : { on60, on62, off60, on64, off62ByVelocity, off64 })
        ASSERT_TRUE (processor.queueKeyboardMidi (m, 3, 0));

    juce::MidiBuffer midi;
    process (64, midi);
    // 60's release waits because 60 started in this block, and everything queued behind it waits
    // too, including 64's note-on.
    EXPECT_EQ (heldNotes(), (std::vector<int> { 60, 62 })) << "60's release waits, and all behind it";

    process (64, midi);
    // Next block: 60 and 62 end and 64 starts, while 64's release waits a further block because 64
    // has only just started.
    EXPECT_EQ (heldNotes(), (std::vector<int> { 64 })) << "60 and 62 (released by velocity 0) end; 64's release waits";

    process (64, midi);
    EXPECT_TRUE (heldNotes().empty());
}

// A value changed while sound plays ramps over the smoothing length; a replaced state and a
// value set before the first block after prepareToPlay take effect at once.
TEST_F (TestProcessorFixture, ChangesRampWhilePlayingAndLandAtOnceBeforeItOrInAReplacedState)
{
    // The test watches the kernel smoother's ramp for Level directly.
    auto* level = processor.getParameterState().getParameter ("Level");
    const auto& ramp = *processor.getKernel().getParameterList().getParameter (TestParameterList::level)->smoother.ramp;
    juce::MidiBuffer midi;

    // Converts the plain percent to the normalized value the host sets.
    const auto setLevel = [level] (float percent) { level->setValueNotifyingHost (level->convertTo0to1 (percent)); };

    // Changes Level inside a copy of the state tree and loads the whole tree back, instead of
    // going through the parameter.
    const auto replaceLevel = [this] (float percent)
    {
        auto state = processor.copyState();
        state.getChildWithProperty ("id", "Level").setProperty ("value", percent, nullptr);
        processor.replaceState (state);
    };

    const struct { const char* what; bool playedBefore; bool replaced; bool ramps; } cases[] {
        { "set before the first block", false, false, false },
        { "set while playing", true, false, true },
        { "a replaced state before the first block", false, true, false },
        { "a replaced state while playing", true, true, false },
    };

    // Alternates between 50 and 80 so that each case really changes the value.
    float percent = 50.0f;

    for (const auto& c : cases)
    {
        // Preparing again makes the next block the first one after prepareToPlay.
        processor.prepareToPlay (44100.0, 512);

        if (c.playedBefore)
            process (64, midi);

        percent = percent == 50.0f ? 80.0f : 50.0f;
        c.replaced ? replaceLevel (percent) : setLevel (percent);
        process (64, midi);

        // Where the next block starts, and where the ramp ends.
        EXPECT_EQ (ramp.isRamping(), c.ramps) << c.what;
        // The kernel holds the value as a fraction (80% is 0.8). While it ramps, one 64-sample
        // block falls far short of the 881-sample smoothing length, so the current value is still
        // away from the target.
        EXPECT_EQ (std::abs (ramp.getCurrentValue() - percent * 0.01f) > 1.0e-3f, c.ramps) << c.what;
        EXPECT_NEAR (ramp.getEndValue(), percent * 0.01f, 1.0e-6f) << c.what;
    }
}

TEST_F (TestProcessorFixture, ChangesFromAnotherThreadWhileRenderingAreApplied)
{
    std::atomic<bool> done { false };
    auto* level = processor.getParameterState().getParameter ("Level");

    // Writes a Level value and a note-on/note-off pair, 2001 times over, while the main thread
    // keeps rendering. It ends on a normalized 0.25.
    std::thread writer ([&]
    {
        for (int i = 0; i <= 2000; ++i)
        {
            level->setValueNotifyingHost ((float) (i % 101) / 100.0f);
            processor.queueKeyboardMidi (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 90));
            processor.queueKeyboardMidi (juce::MidiMessage::noteOff (1, 60 + i % 12));
        }

        level->setValueNotifyingHost (0.25f);
        done = true;
    });

    juce::MidiBuffer midi;

    while (! done)
        process (64, midi);

    writer.join();
    // One more block after the writer has finished picks up its last value.
    process (64, midi);

    // The final normalized 0.25 is expected to read as 25 in the kernel.
    EXPECT_NEAR (processor.getKernel().getCurrentValue (TestParameterList::level), 25.0f, 1.0e-3f);
}

TEST_F (TestProcessorFixture, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "no allocation counting in sanitizer builds";

    auto* level = processor.getParameterState().getParameter ("Level");
    juce::AudioBuffer<float> buffer (2, 4096);

    // 32 groups, 100 samples apart: a note-on, a CC 74 ten samples later and a note-off at 50,
    // cycling through channels 1 to 16. That is 96 events within the first 3200 samples of the
    // 4096.
    auto makeMidi = [] (juce::MidiBuffer& midi)
    {
        midi.clear();
        for (int i = 0; i < 32; ++i)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 40 + i, (juce::uint8) 100), i * 100);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, i), i * 100 + 10);
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, 40 + i), i * 100 + 50);
        }
    };

    juce::MidiBuffer midi;
    // Reserving the MIDI buffer up front keeps the refills from growing it inside the measured
    // blocks.
    midi.ensureSize (8192);
    makeMidi (midi);
    // A first block outside any counter, so that whatever the very first block does is not
    // counted.
    processor.processBlock (buffer, midi);

    for (int block = 0; block < 8; ++block)
    {
        makeMidi (midi);
        level->setValueNotifyingHost ((float) block / 8.0f);
        processor.queueKeyboardMidi (juce::MidiMessage::noteOn (1, 80, (juce::uint8) 90));

        // The counter is made just before processBlock, so only the block's own allocations count,
        // not the refills or the queued note before it.
        AllocationCounter allocations;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0u) << "block " << block;
    }
}

TEST_F (TestProcessorFixture, CopiesTheHostTransportAndIgnoresAZeroTempo)
{
    FixedPlayHead playHead;
    playHead.info.setBpm (97.0);
    playHead.info.setPpqPosition (8.5);
    playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    playHead.info.setIsPlaying (true);
    playHead.info.setTimeInSamples (12345);
    playHead.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
    // The processor reads the transport from this play head in the next block.
    processor.setPlayHead (&playHead);

    juce::MidiBuffer midi;
    process (64, midi);

    const auto& t = processor.getKernel().transport;
    EXPECT_EQ (t.bpm, 97.0);
    EXPECT_EQ (t.ppqPosition, 8.5);
    // The numerator is expected to come through as a double.
    EXPECT_EQ (t.timeSigNumerator, 7.0);
    EXPECT_EQ (t.timeSigDenominator, 8);
    EXPECT_TRUE (t.isPlaying);
    EXPECT_EQ (t.timeInSamples, 12345.0);
    EXPECT_EQ (t.loopStartPpq, 4.0);
    EXPECT_EQ (t.loopEndPpq, 12.0);

    // Absent fields keep their values; a tempo of 0 or NaN never reaches the clocks.
    playHead.info = {};
    // Only the tempo is present now, and its value of 0 must be ignored.
    playHead.info.setBpm (0.0);
    process (64, midi);
    EXPECT_EQ (t.bpm, 97.0);
    EXPECT_EQ (t.ppqPosition, 8.5);
    // isPlaying is a plain flag in PositionInfo, not an optional one, so the cleared info reads as
    // stopped.
    EXPECT_FALSE (t.isPlaying);

    playHead.info.setBpm (std::numeric_limits<double>::quiet_NaN());
    process (64, midi);
    EXPECT_EQ (t.bpm, 97.0);

    // Detached before the local play head goes out of scope.
    processor.setPlayHead (nullptr);
}

TEST (AudioThreadPointer, ClearWaitsForAnAccessInFlight)
{
    struct Target { std::atomic<int> calls { 0 }; } target;
    AudioThreadPointer<Target> pointer;
    pointer.set (&target);

    std::atomic<bool> inside { false }, release { false };

    std::thread audio ([&]
    {
        // The audio thread holds an access open until release is set, then uses the target once.
        AudioThreadPointer<Target>::Access access (pointer);
        inside = true;
        while (! release)
            std::this_thread::yield();
        access->calls++;
    });

    while (! inside)
        std::this_thread::yield();

    std::atomic<bool> cleared { false };
    // clearAndWait runs on its own thread, so the main thread can watch whether it returns.
    std::thread editor ([&] { pointer.clearAndWait(); cleared = true; });

    // While the access is still held, clearing must not finish, even after 20 ms.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (cleared) << "must wait while the audio thread holds the pointer";

    release = true;
    audio.join();
    editor.join();
    EXPECT_TRUE (cleared);
    EXPECT_EQ (target.calls, 1);

    // Once cleared, a new access finds no target.
    AudioThreadPointer<Target>::Access after (pointer);
    EXPECT_FALSE (after);
}
