/*
 * Drives a HeadlessHost around a recording plug-in and checks what render hands it: block sizes,
 * play-head position and tempo fields, MIDI offsets and the audio that comes back.
 * RecordingInstance logs one Block per processBlock call and the absolute sample of each incoming
 * event, and writes every output sample as its own absolute position, so a gap or overlap between
 * blocks shows in the returned audio. RecordingHost keeps a raw pointer to the instance after the
 * host takes it, for reading those logs. Further tests set a parameter by ID or name and check
 * load's errors.
 */
#include "tools/HeadlessHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
    // A frequency from 20 Hz to 20 kHz, skewed; typed-in numbers are hertz.
    struct CutoffParameter : juce::AudioPluginInstance::HostedParameter
    {
        float getValue() const override { return value; }
        void setValue (float v) override { value = v; }
        // The default is 1000 Hz as a normalised value; with the skew below that is about 0.40,
        // since ((1000 - 20) / 19980)^0.3 is close to 0.405.
        float getDefaultValue() const override { return range.convertTo0to1 (1000.0f); }
        juce::String getName (int) const override { return "Cutoff"; }
        juce::String getLabel() const override { return "Hz"; }
        float getValueForText (const juce::String& text) const override { return range.convertTo0to1 (text.getFloatValue()); }
        juce::String getParameterID() const override { return "7"; }

        float getPlain() const { return range.convertFrom0to1 (value); }

        // Skew 0.3 gives low frequencies most of the 0 to 1 span, and interval 0 means values are
        // not snapped to steps.
        const juce::NormalisableRange<float> range { 20.0f, 20000.0f, 0.0f, 0.3f };
        // Declared after range, so range is built first and getDefaultValue can use it here.
        float value = getDefaultValue();
    };

    // Records what the host hands it. Each output sample is its own position on the play
    // head's time line, and incoming MIDI goes back out unchanged.
    class RecordingInstance : public juce::AudioPluginInstance
    {
    public:
        // One entry per processBlock call: the play head's sample position, the block length, the
        // position in quarter notes and the quarter-note position of the current bar's start.
        struct Block
        {
            juce::int64 position;
            int size;
            double ppq, barStart;
        };

        RecordingInstance()
            : juce::AudioPluginInstance (BusesProperties()
                                             .withInput ("In", juce::AudioChannelSet::stereo())
                                             .withOutput ("Out", juce::AudioChannelSet::stereo()))
        {
            auto parameter = std::make_unique<CutoffParameter>();
            // The pointer is taken before ownership moves to the processor, so tests can read the
            // value the host set.
            cutoff = parameter.get();
            addHostedParameter (std::move (parameter));
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            // Expects the host to have set a play head whose position carries time in samples, PPQ
            // and last bar start.
            const auto position = getPlayHead()->getPosition();
            const auto start = *position->getTimeInSamples();
            blocks.push_back ({ start, buffer.getNumSamples(), *position->getPpqPosition(), *position->getPpqPositionOfLastBarStart() });

            // Offsets within the block become absolute samples, so delivery can be compared
            // however the render is split.
            for (const auto event : midi)
                received.emplace_back (start + event.samplePosition);

            // Every sample becomes start + i; sample 3 of a block at 4608 is 4611. The rendered
            // audio then equals its own index only if blocks follow each other with no gap or
            // overlap.
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, (float) (start + i));
        }

        const juce::String getName() const override { return "Recorder"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }

        std::vector<Block> blocks;
        std::vector<juce::int64> received;
        CutoffParameter* cutoff = nullptr;
    };

    struct RecordingHost
    {
        explicit RecordingHost (HostSettings settings = { 44100.0, 4096 })
        {
            auto owned = std::make_unique<RecordingInstance>();
            // Kept before the instance is moved into the host, so the test can still read its
            // logs.
            instance = owned.get();
            host = std::make_unique<HeadlessHost> (std::move (owned), settings);
        }

        RecordingInstance* instance;
        std::unique_ptr<HeadlessHost> host;
    };

    std::vector<juce::int64> positionsOf (const juce::MidiBuffer& buffer)
    {
        std::vector<juce::int64> positions;

        for (const auto event : buffer)
            positions.push_back (event.samplePosition);

        return positions;
    }
}

TEST (HeadlessHost, DeliversEachEventAtItsSampleAcrossIrregularBlocks)
{
    RecordingHost r;

    const std::vector<juce::int64> positions { 0, 1, 30, 31, 32, 511, 512, 999, 4095, 4999 };
    juce::MidiBuffer events;

    for (auto p : positions)
        events.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) p);

    events.addEvent (juce::MidiMessage::noteOff (1, 60), 5000);     // past the end: not sent

    // The sizes 1, 31, 480, 4096 repeat: the first round covers 4608 samples, and the second
    // reaches sample 5000 after 1, 31 and 360, giving the seven sizes checked below.
    const auto result = r.host->render (events, 5000, { 1, 31, 480, 4096 });

    EXPECT_EQ (r.instance->received, positions);
    EXPECT_EQ (positionsOf (result.midiOutput), positions);

    std::vector<int> sizes;

    for (const auto& block : r.instance->blocks)
        sizes.push_back (block.size);

    EXPECT_THAT (sizes, ::testing::ElementsAre (1, 31, 480, 4096, 1, 31, 360));

    ASSERT_EQ (result.audio.getNumChannels(), 2);
    ASSERT_EQ (result.audio.getNumSamples(), 5000);

    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (result.audio.getSample (1, i), (float) i) << i;
}

TEST (HeadlessHost, LimitsBlocksToThePreparedSize)
{
    RecordingHost r ({ 48000.0, 512 });
    // 10000 is asked for but 512 is the prepared maximum, so 1500 samples come as 512, 512 and
    // 476; the next call, with no sizes given, is one block of 100.
    r.host->render ({}, 1500, { 10000 });
    r.host->render ({}, 100);

    ASSERT_EQ (r.instance->blocks.size(), 4u);
    EXPECT_EQ (r.instance->blocks[0].size, 512);
    EXPECT_EQ (r.instance->blocks[2].size, 476);
    EXPECT_EQ (r.instance->blocks[3].size, 100);
}

TEST (HeadlessHost, PlayHeadFollowsTheTransport)
{
    // Blocks of at most 24000: 48000 samples take two and 96000 take four, starting at 0, 24000
    // and so on up to 120000.
    RecordingHost r ({ 48000.0, 24000 });
    r.host->setTransport ({ 90.0, 3, 4, true });

    // 90 BPM at 48 kHz: a quarter note lasts 32,000 samples, a bar of 3/4 96,000.
    r.host->render ({}, 48000);
    r.host->render ({}, 96000);

    ASSERT_EQ (r.instance->blocks.size(), 6u);

    for (const auto& block : r.instance->blocks)
    {
        // At 32000 samples a quarter note, the block at 120000 is at 3.75 quarter notes, and its
        // bar, three quarters long, starts at 3.
        const auto ppq = (double) block.position / 32000.0;
        EXPECT_DOUBLE_EQ (block.ppq, ppq);
        EXPECT_DOUBLE_EQ (block.barStart, std::floor (ppq / 3.0) * 3.0);
    }

    EXPECT_EQ (r.instance->blocks.back().position, 120000);
    EXPECT_EQ (r.host->getPosition(), 144000);

    r.host->setPosition (0);
    r.host->setTransport ({ 90.0, 3, 4, false });
    r.host->render ({}, 48000);

    // Stopped: the position stays where it was put.
    EXPECT_EQ (r.instance->blocks[6].position, 0);
    EXPECT_EQ (r.instance->blocks[7].position, 0);
}

TEST (HeadlessHost, SetsParametersByIdOrNameAsPlainNormalisedOrTypedValues)
{
    RecordingHost r;

    // Found by name here and by ID "7" below; 5000 Hz comes back through the skewed normalised
    // value only to within half a hertz.
    ASSERT_TRUE (r.host->setParameterPlain ("Cutoff", 5000.0f).wasOk());
    EXPECT_NEAR (r.instance->cutoff->getPlain(), 5000.0f, 0.5f);

    ASSERT_TRUE (r.host->setParameterNormalised ("7", 0.0f).wasOk());
    EXPECT_EQ (r.instance->cutoff->getPlain(), 20.0f);

    // A value beyond the range is refused and names the range; the ends themselves are taken.
    const auto beyond = r.host->setParameterPlain ("7", 1.0e6f);
    EXPECT_TRUE (beyond.failed());
    EXPECT_THAT (beyond.getErrorMessage().toStdString(), ::testing::HasSubstr ("Cutoff takes"));
    EXPECT_EQ (r.instance->cutoff->getPlain(), 20.0f);

    ASSERT_TRUE (r.host->setParameterText ("7", "20000").wasOk());
    EXPECT_EQ (r.instance->cutoff->getPlain(), 20000.0f);
    ASSERT_TRUE (r.host->setParameterPlain ("Cutoff", 20.0f).wasOk());
    EXPECT_EQ (r.instance->cutoff->getPlain(), 20.0f);

    // Text goes to the plug-in's own parsing, as typed into a host's value field.
    ASSERT_TRUE (r.host->setParameterText ("Cutoff", " 440 ").wasOk());
    EXPECT_NEAR (r.instance->cutoff->getPlain(), 440.0f, 0.5f);
    EXPECT_TRUE (r.host->setParameterText ("Cutoff", " ").failed());

    const auto unknown = r.host->setParameterPlain ("Resonance", 1.0f);
    EXPECT_TRUE (unknown.failed());
    EXPECT_THAT (unknown.getErrorMessage().toStdString(), ::testing::HasSubstr ("Resonance"));

    // Normalised values outside 0 to 1, and NaN given either way, are refused.
    EXPECT_TRUE (r.host->setParameterNormalised ("Cutoff", 1.5f).failed());
    EXPECT_TRUE (r.host->setParameterNormalised ("Cutoff", std::nanf ("")).failed());
    EXPECT_TRUE (r.host->setParameterPlain ("Cutoff", std::nanf ("")).failed());
}

TEST (HeadlessHost, ReportsWhyABundleWontLoad)
{
    // An empty directory named like a VST3 bundle, which exists but holds no plug-in; the other
    // case is a path that doesn't exist. Each error must contain the bundle's full path.
    const juce::TemporaryFile notAPlugin ("NotAPlugin.vst3");
    ASSERT_TRUE (notAPlugin.getFile().createDirectory());

    for (const auto& bundle : { juce::File ("/nonexistent/Missing.vst3"), notAPlugin.getFile() })
    {
        juce::String error;
        EXPECT_EQ (HeadlessHost::load (bundle, {}, error), nullptr);
        EXPECT_THAT (error.toStdString(), ::testing::HasSubstr (bundle.getFullPathName().toStdString()));
    }
}

TEST (HeadlessHost, LoadsOnlyOnTheMessageThread)
{
    juce::String error;
    std::unique_ptr<HeadlessHost> host;
    std::thread ([&] { host = HeadlessHost::load (juce::File ("/tmp"), {}, error); }).join();

    EXPECT_EQ (host, nullptr);
    EXPECT_THAT (error.toStdString(), ::testing::HasSubstr ("message thread"));
}
