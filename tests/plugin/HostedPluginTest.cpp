// The built VST3 bundle as a DAW sees it: loaded through JUCE's VST3 hosting, never
// through the plug-in's own classes.

#include "plugin/BuiltPlugin.h"

#include "core/TindrelParameterList.h"
#include "presets/TemporaryTree.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/TemporaryFolderVariable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The id a VST3 host stores automation under: JUCE's wrapper hashes the string id
    // (top bit cleared), so renaming a parameter orphans saved automation.
    juce::String vst3IdFor (const std::string& id)
    {
        return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
    }

    std::vector<HostedParameterInfo> automatableParameters (const HeadlessHost& host)
    {
        std::vector<HostedParameterInfo> result;

        for (const auto& p : host.getParameters())
            if (p.isAutomatable)
                result.push_back (p);

        return result;
    }

    juce::MidiBuffer chordAndMelody (int firstNoteOn)
    {
        juce::MidiBuffer events;

        for (auto note : { 48, 55, 60, 64 })
        {
            events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), firstNoteOn);
            events.addEvent (juce::MidiMessage::noteOff (1, note), firstNoteOn + 15000);
        }

        for (auto [position, note] : { std::pair { 2000, 72 }, { 6001, 76 }, { 9999, 79 } })
        {
            events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), position);
            events.addEvent (juce::MidiMessage::noteOff (1, note), position + 3000);
        }

        return events;
    }

    // What a listener hears for notes that start at firstNoteOn: silence before the first
    // note-on, sound after it and nothing beyond full scale.
    void expectNotesRendered (const RenderResult& result, int firstNoteOn)
    {
        const auto before = measureLevel (result.audio, 0, firstNoteOn);
        const auto after = measureLevel (result.audio, firstNoteOn);

        EXPECT_TRUE (before.finite && after.finite);
        EXPECT_EQ (before.peak, 0.0f);
        EXPECT_GT (after.rms, 0.01f);
        EXPECT_LE (after.peak, 1.0f);
    }
}

//==============================================================================
// One loaded instance for the tests that only look at it.
class BuiltPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host = loadBuiltPlugin(); }
    static void TearDownTestSuite() { host.reset(); }

    void SetUp() override { ASSERT_NE (host, nullptr); }

    static std::unique_ptr<HeadlessHost> host;
};

std::unique_ptr<HeadlessHost> BuiltPlugin::host;

TEST_F (BuiltPlugin, PresentsItselfAsAnInstrument)
{
    const auto info = host->describe();

    EXPECT_EQ (info.name, "VORNIX Tindrel 2");
    EXPECT_EQ (info.manufacturer, "VORNIX");
    EXPECT_TRUE (info.isSynth);
    EXPECT_TRUE (info.acceptsMidi);
    EXPECT_FALSE (info.producesMidi);
    EXPECT_EQ (info.programs, juce::StringArray { "None" });
}

TEST_F (BuiltPlugin, HasAStereoInputAndAStereoMainOutput)
{
    const auto info = host->describe();

    ASSERT_EQ (info.inputs.size(), 1u);
    EXPECT_EQ (info.inputs[0].name, "Input");
    EXPECT_EQ (info.inputs[0].channels, juce::AudioChannelSet::stereo());

    ASSERT_EQ (info.outputs.size(), 1u);
    EXPECT_EQ (info.outputs[0].name, "Main Output");
    EXPECT_EQ (info.outputs[0].channels, juce::AudioChannelSet::stereo());
}

// The automatable parameters are the instrument's table in host order, then the bypass
// parameter that JUCE's VST3 wrapper adds.
TEST_F (BuiltPlugin, ParametersAreTheInstrumentTable)
{
    const TindrelParameterList table;
    const auto hosted = automatableParameters (*host);

    ASSERT_EQ (hosted.size(), table.hostParameters.size() + 1);
    EXPECT_TRUE (hosted.back().isBypass);
    EXPECT_EQ (hosted.back().defaultValue, 0.0f);

    // Mapped ranges travel in thousandths of the normalised range.
    constexpr float tolerance = 1.0e-3f;

    for (size_t i = 0; i < table.hostParameters.size(); ++i)
    {
        const auto& expected = *table.hostParameters[i];
        const auto& info = hosted[i];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (info.id, vst3IdFor (expected.id));
        EXPECT_EQ (info.name, juce::String (expected.id));
        EXPECT_FALSE (info.isBypass);

        const auto& parameter = *host->findParameter (info.id);

        switch (expected.valueKind)
        {
            case ValueKind::toggle:
                EXPECT_TRUE (info.isDiscrete);
                EXPECT_EQ (info.numSteps, 2);
                break;

            case ValueKind::integer:
            {
                // JUCE 7's AudioParameterInt is not isDiscrete, so VST3 hosts see it as
                // continuous; the plug-in snaps every position to the nearest step.
                EXPECT_FALSE (info.isDiscrete);
                const auto span = expected.max - expected.min;

                for (float step = 0.0f; step <= span; step += 1.0f)
                {
                    const juce::String text (expected.getText (expected.min + step));
                    EXPECT_EQ (parameter.getText (step / span, 128), text) << step;
                    EXPECT_EQ (parameter.getText (juce::jmin (1.0f, (step + 0.25f) / span), 128), text) << step;
                }

                break;
            }

            default:
                EXPECT_FALSE (info.isDiscrete);
                break;
        }

        // Two table defaults lie below their minimum; the host sees them clamped.
        const float defaultValue = juce::jlimit (expected.min, expected.max, expected.defaultValue);
        EXPECT_NEAR (info.defaultValue, expected.toNormalisedValue (defaultValue), tolerance);
        EXPECT_EQ (info.value, info.defaultValue);

        // Range and default through the plug-in's own reading of typed-in numbers, where
        // the value texts are numbers.
        const bool numericTexts = expected.choices.empty() && ! expected.textFunction && expected.valueTable.empty()
                               && dynamic_cast<const SyncRateParameter*> (&expected) == nullptr;

        if (numericTexts)
        {
            EXPECT_NEAR (HeadlessHost::plainToNormalised (parameter, expected.min), 0.0f, tolerance);
            EXPECT_NEAR (HeadlessHost::plainToNormalised (parameter, expected.max), 1.0f, tolerance);
            EXPECT_NEAR (HeadlessHost::plainToNormalised (parameter, defaultValue), info.defaultValue, tolerance);
        }

        if (expected.toPlain == nullptr)
        {
            EXPECT_EQ (info.defaultText, juce::String (expected.getText (defaultValue)));
        }
    }
}

//==============================================================================
struct RenderCase
{
    double sampleRate;
    int blockSize;
    std::vector<int> blockSizes;
};

void PrintTo (const RenderCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, blocks of " << c.blockSize << (c.blockSizes.empty() ? "" : " (irregular)");
}

class BuiltPluginRendering : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (BuiltPluginRendering, RendersNotesAtAnyRateAndBlockSize)
{
    const auto& c = GetParam();
    auto host = loadBuiltPlugin ({ c.sampleRate, c.blockSize });
    ASSERT_NE (host, nullptr);

    constexpr int firstNoteOn = 1000;
    const int length = (int) c.sampleRate / 2;
    const auto result = host->render (chordAndMelody (firstNoteOn), length, c.blockSizes);

    ASSERT_EQ (result.audio.getNumChannels(), 2);
    ASSERT_EQ (result.audio.getNumSamples(), length);
    expectNotesRendered (result, firstNoteOn);
}

INSTANTIATE_TEST_SUITE_P (HostSettings, BuiltPluginRendering, ::testing::Values (
    RenderCase { 44100.0, 512, {} },
    RenderCase { 48000.0, 64, {} },
    RenderCase { 96000.0, 8192, {} },                   // host blocks beyond the engine's 4,096
    RenderCase { 44100.0, 4096, { 1, 31, 480, 4096 } }  // irregular blocks, as at a DAW's loop points
), [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.blockSize)
                                  + (info.param.blockSizes.empty() ? "" : "_irregular"); });

TEST (BuiltPluginMidi, HandsNoMidiBackToTheHost)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);

    auto events = chordAndMelody (0);
    events.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 300);
    events.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 700);
    events.addEvent (juce::MidiMessage::channelPressureChange (1, 80), 900);

    const auto result = host->render (events, 20000);

    EXPECT_TRUE (result.midiOutput.isEmpty());
}

//==============================================================================
TEST (BuiltPluginState, RestoresIntoAFreshInstance)
{
    auto first = loadBuiltPlugin();
    ASSERT_NE (first, nullptr);

    // Move every automatable parameter away from its default (onto a step of a stepped
    // one), then play a little, as a session would before it is saved.
    for (const auto& p : automatableParameters (*first))
    {
        auto value = p.defaultValue < 0.5f ? 0.8f : 0.2f;

        if (p.isDiscrete)
            value = std::round (value * (float) (p.numSteps - 1)) / (float) (p.numSteps - 1);

        ASSERT_TRUE (first->setParameterNormalised (p.id, value).wasOk());
    }

    first->render (chordAndMelody (0), 4096);
    const auto saved = automatableParameters (*first);
    const auto state = first->saveState();

    auto second = loadBuiltPlugin();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->restoreState (state).wasOk());

    const auto restored = automatableParameters (*second);
    ASSERT_EQ (restored.size(), saved.size());

    // Compared as the plug-in shows them: the sending instance keeps the values as the
    // host set them, the restored one has them as the plug-in snapped them.
    // "Record" acts and is no setting: the restored instance records nothing.
    for (size_t i = 0; i < saved.size(); ++i)
    {
        SCOPED_TRACE (saved[i].name);
        EXPECT_NE (saved[i].valueText, saved[i].defaultText);
        EXPECT_EQ (restored[i].valueText, saved[i].name == "Record" ? saved[i].defaultText : saved[i].valueText);
    }

    // Every parameter off its default may well be silent (the sample's start lies past its
    // end), but never beyond full scale.
    const auto played = measureLevel (second->render (chordAndMelody (500), 4096).audio);
    EXPECT_TRUE (played.finite);
    EXPECT_LE (played.peak, 1.0f);
}

namespace
{
    // Real-time blocks of a 1 kHz sine (or the frequency given) on the input.
    void playSine (HeadlessHost& host, int blocks, double frequency, double& phase)
    {
        juce::AudioBuffer<float> buffer (host.getNumProcessChannels(), host.getSettings().blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * frequency / host.getSettings().sampleRate;
                const auto v = 0.5f * (float) std::sin (phase);

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, i, v);
            }

            host.process (buffer, midi);
        }
    }

    double pitchOf (const SavedSample& sample)
    {
        int crossings = 0;

        for (size_t i = 1; i < sample.left.size(); ++i)
            crossings += (sample.left[i - 1] < 0.0f) != (sample.left[i] < 0.0f) ? 1 : 0;

        return sample.left.empty() ? 0.0 : crossings / 2.0 * sample.rate / (double) sample.left.size();
    }
}

// A session saved during a take (a host's autosave) reopens with "Record" off: the blocks that
// follow record nothing, and the sample is the one saved, the take made before.
TEST (BuiltPluginState, ASessionSavedDuringATakeReopensWithoutRecording)
{
    auto first = loadBuiltPlugin();
    ASSERT_NE (first, nullptr);
    double phase = 0.0;
    const auto blockSize = first->getSettings().blockSize;

    ASSERT_TRUE (first->setParameterNormalised ("Record", 1.0f).wasOk());
    playSine (*first, 20, 1000.0, phase);
    ASSERT_TRUE (first->setParameterNormalised ("Record", 0.0f).wasOk());
    playSine (*first, 1, 1000.0, phase);
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return sampleOf (first->saveState()).left.size() == (size_t) (20 * blockSize); }));

    ASSERT_TRUE (first->setParameterNormalised ("Record", 1.0f).wasOk());
    playSine (*first, 8, 440.0, phase);
    const auto session = first->saveState();
    first.reset();

    auto second = loadBuiltPlugin();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->restoreState (session).wasOk());
    playSine (*second, (int) (second->getSettings().sampleRate / blockSize), 660.0, phase);
    pumpMessages();

    EXPECT_EQ (second->findParameter ("Record")->getValue(), 0.0f);
    const auto sample = sampleOf (second->saveState());
    EXPECT_EQ (sample.left.size(), (size_t) (20 * blockSize));
    EXPECT_NEAR (pitchOf (sample), 1000.0, 5.0);
}

TEST (BuiltPluginState, RefusesBlobsThatAreNoSavedState)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    const auto before = host->saveState();

    juce::MemoryBlock foreignXml;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Parameters"), foreignXml);

    for (const auto& blob : { juce::MemoryBlock(), juce::MemoryBlock ("VC2!garbage", 11), foreignXml })
    {
        EXPECT_TRUE (host->restoreState (blob).failed());
        EXPECT_EQ (host->saveState(), before);
    }
}

//==============================================================================
// A host that asks "save changes?" only when told hears that the sample changed, as no
// parameter shows it: a take made the sample tells it, from the plug-in's message thread
// (JUCE's hosting hands VST3's setDirty on as nonParameterStateChanged), and by then the state
// it would save holds the take.
TEST (BuiltPluginState, ATakeMadeTheSampleTellsTheHost)
{
    const TemporaryTree tree;
    const TemporaryFolderVariable tmpdir (tree.root.getFullPathName().toRawUTF8());
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    const auto takeFrames = (size_t) (20 * host->getSettings().blockSize);
    double phase = 0.0;

    ASSERT_TRUE (host->setParameterNormalised ("Record", 1.0f).wasOk());
    playSine (*host, 20, 1000.0, phase);
    ASSERT_TRUE (host->setParameterNormalised ("Record", 0.0f).wasOk());
    playSine (*host, 1, 1000.0, phase);

    size_t savedFrames = 0;
    ASSERT_TRUE (dispatchMessagesUntil ([&]
    {
        if (host->takeStateChangeReports() == 0)
            return false;

        savedFrames = sampleOf (host->saveState()).left.size();
        return true;
    }));

    EXPECT_EQ (savedFrames, takeFrames);
}

// An instance that plays while nothing it saves changes, and one whose session the host
// restores (the host knows what it restored), tell the host nothing.
TEST (BuiltPluginState, PlayingAndRestoringTellTheHostNothing)
{
    auto first = loadBuiltPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (first->setParameterNormalised ("Volume", 0.3f).wasOk());
    const auto session = first->saveState();

    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->restoreState (session).wasOk());
    host->render (chordAndMelody (0), 4 * 44100);

    // The chance for the instance's timer and the watch's looks to tell it.
    dispatchTimerTicks (40);

    EXPECT_EQ (host->takeStateChangeReports(), 0);
}

//==============================================================================
// The audio thread allocates nothing, also inside JUCE's VST3 wrapper around the plug-in: a
// hosted process call with the input bus active (the recorder's) and notes in the block.
TEST (BuiltPluginRealTime, AHostedProcessCallAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "no allocation counting in sanitizer builds";

    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getInstance();
    ASSERT_TRUE (plugin.getBus (true, 0)->isEnabled());
    ASSERT_EQ (plugin.getTotalNumInputChannels(), 2);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto processOnce = [&]
    {
        buffer.clear();
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 400);
        plugin.processBlock (buffer, midi);
    };

    processOnce();

    AllocationCounter allocations;
    processOnce();
    EXPECT_EQ (allocations.count(), 0u);
}
