/*
 * Tests the host-facing parameters of TindrelProcessor through juce::RangedAudioParameter: how
 * normalised values map to plain values, how typed texts are read back, and how values between the
 * entries of a table land on the nearest entry both in the host's display and in the engine after
 * a processed block. Each test gets a fresh processor from the fixture.
 */
#include "core/TindrelProcessor.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{
    // The host side of the instrument's parameters.
    class HostParameters : public ::testing::Test
    {
    protected:
        // Throws for an unknown id, so a missing parameter fails the test with its name instead of
        // dereferencing null.
        juce::RangedAudioParameter& get (const char* id)
        {
            auto* p = processor.getParameterState().getParameter (id);

            if (p == nullptr)
                throw std::invalid_argument (std::string ("no host parameter ") + id);

            return *p;
        }

        TindrelProcessor processor;
    };
}

TEST_F (HostParameters, NormalisedValuesMapThroughTheParameterCurves)
{
    struct Case
    {
        const char* id;
        float normalised, plain, tolerance;
    };

    // Worked values: FilterCutoff at 0.5 is sqrt(20 * 20000) ≈ 632.46, the geometric middle;
    // AmpAttack at 0.5 is 2 + 0.5^3 * 15998 = 2001.75, and 0.1234 is taken at the 0.001 step
    // below, 0.123.
    const Case cases[] = {
        { "Volume", 0.5f, -42.0f, 1.0e-4f },
        { "Volume", 1.0f, 12.0f, 1.0e-4f },
        { "FilterCutoff", 0.0f, 20.0f, 1.0e-3f },
        { "FilterCutoff", 0.5f, 632.46f, 0.01f },
        { "FilterCutoff", 1.0f, 20000.0f, 0.05f },
        { "GranularSpeed", 0.0f, -4.0f, 1.0e-5f },
        { "GranularSpeed", 0.5f, 0.0f, 1.0e-5f },
        { "GranularSpeed", 1.0f, 4.0f, 1.0e-5f },
        { "AmpAttack", 0.5f, 2001.75f, 1.0e-2f },
        { "AmpAttack", 0.1234f, 2.0f + 0.123f * 0.123f * 0.123f * 15998.0f, 1.0e-2f },  // steps of 0.001
        { "ReverbMix", 0.25f, 25.0f, 1.0e-4f },                                             // linear
        { "PitchBend", 0.0f, 1.0f, 0.0f },
        { "PitchBend", 1.0f, 12.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (get (c.id).convertFrom0to1 (c.normalised), c.plain, c.tolerance) << c.id << " at " << c.normalised;

    // The inverse mapping must return the same normalised point.
    EXPECT_NEAR (get ("FilterCutoff").convertTo0to1 (632.46f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (get ("GranularSpeed").convertTo0to1 (-0.5f), 0.25f, 1.0e-6f);
    // 40 lies above the range and maps to 1.
    EXPECT_NEAR (get ("GranularSpeed").convertTo0to1 (40.0f), 1.0f, 1.0e-6f);
}

// Parameters with a curve travel in steps of 0.001 of the normalised range, so a typed
// value lands on the nearest step.
TEST_F (HostParameters, HostsReadTypedTextsBack)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain, tolerance;
    };

    // Tolerances cover the 0.001 normalised steps. Texts in time units turn into rates where the
    // parameter is a rate: 125 ms gives 8 and 4 s gives 0.25. Choice names give their index, e.g.
    // FilterCutoff is 21 as in the target lists.
    const Case cases[] = {
        { "AmpAttack", "999ms", 999.0f, 4.0f },      { "AmpAttack", "1.5s", 1500.0f, 5.0f },
        { "VibratoSpeed", "125ms", 8.0f, 0.03f },    { "CloudRate", "4.0s", 0.25f, 0.001f },
        { "FilterCutoff", "3500Hz", 3500.0f, 13.0f }, { "Volume", "0dB", 0.0f, 0.1f },
        { "ModWheelCurve", "-.25", -0.25f, 1.0e-6f }, { "ArpeggiatorSyncRate", "1/16", 3.0f, 0.0f },
        { "Lfo1SyncRate", "1bar", 2.0f, 0.0f },       { "Lfo2SyncRate", "4bars", 0.0f, 0.0f },
        { "DelaySyncTime", "3/16", 6.0f, 0.0f },      { "SlideMode", "Relative", 1.0f, 0.0f },
        { "MotionSeqStepsPerBeat", "16th T.", 3.0f, 0.0f }, { "ModWheelDestination2", "FilterCutoff", 21.0f, 0.0f },
        { "PressureDestination1", "Volume", 1.0f, 0.0f },   { "ReverbLength", "2.3s", 2.3f, 0.02f },
        { "SampleStart", "25%", 25.0f, 1.0e-5f },     { "PolyMode", "Off", 0.0f, 0.0f },
        { "Reverse", "On", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = get (c.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.plain, c.tolerance) << c.id << " \"" << c.text << "\"";
    }
}

// Parameters that choose from a table of values: a number typed into a host's generic editor
// lands on the nearest entry (below the first or beyond the last on that end), the host shows
// that entry, and the engine receives it. A normalised value between two steps lands on the
// nearer one.
TEST_F (HostParameters, ValuesBetweenTableEntriesLandOnTheNearest)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
        float engineValue;
    };

    const Case typed[] = {
        { "MotionSeqStepsPerBeat", "2.4", "8th", 2.0f },       { "MotionSeqStepsPerBeat", "2.6", "8th T.", 3.0f },
        { "MotionSeqStepsPerBeat", "4.9", "16th", 4.0f },      { "MotionSeqStepsPerBeat", "5.1", "16th T.", 6.0f },
        { "MotionSeqStepsPerBeat", "6.9", "16th T.", 6.0f },   { "MotionSeqStepsPerBeat", "7.2", "32th", 8.0f },
        { "MotionSeqStepsPerBeat", "1", "8th", 2.0f },         { "MotionSeqStepsPerBeat", "-3", "8th", 2.0f },
        { "MotionSeqStepsPerBeat", "20", "32th", 8.0f },
        { "ArpeggiatorSyncRate", "0.26", "1/4", 0.25f },       { "ArpeggiatorSyncRate", "0.3", "5/16", 0.3125f },
        { "ArpeggiatorSyncRate", "0.7", "1/2", 0.5f },         { "ArpeggiatorSyncRate", "0.8", "1bar", 1.0f },
        { "ArpeggiatorSyncRate", "2.9", "2bars", 2.0f },       { "ArpeggiatorSyncRate", "3.1", "4bars", 4.0f },
        { "ArpeggiatorSyncRate", "0.001", "1/64", 0.015625f }, { "ArpeggiatorSyncRate", "100", "4bars", 4.0f },
    };

    // processBlock needs a prepared processor; 256 samples matches the block used below.
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer noMidi;
    const auto& list = processor.getKernel().getParameterList();

    // Runs one silent block with no MIDI so the host value reaches the kernel, then reads the
    // engine's value by the index findParameter reports.
    const auto engineValueOf = [&] (const char* id)
    {
        block.clear();
        processor.processBlock (block, noMidi);
        return list.getCurrentValue (list.findParameter (id)->index);
    };

    // Nearest entry: 2.4 and 2.6 fall on either side of 2.5, the midpoint of 2 and 3, so they land
    // on 2 and 3; -3 and 20 land on the first and last entries.
    for (const auto& c : typed)
    {
        SCOPED_TRACE (testing::Message() << c.id << " typed \"" << c.typed << "\"");
        auto& p = get (c.id);
        p.setValueNotifyingHost (p.getValueForText (c.typed));
        EXPECT_EQ (p.getCurrentValueAsText(), c.shown);
        EXPECT_FLOAT_EQ (engineValueOf (c.id), c.engineValue);
    }

    // Normalised values as automation sends them: MotionSeqStepsPerBeat has five steps
    // (0, 0.25, ... 1), ArpeggiatorSyncRate sixteen (k / 15).
    const std::tuple<const char*, float, const char*> normalised[] = {
        { "MotionSeqStepsPerBeat", 0.3f, "8th T." },   { "MotionSeqStepsPerBeat", 0.38f, "16th" },
        { "MotionSeqStepsPerBeat", 0.9f, "32th" },     { "ArpeggiatorSyncRate", 0.49f, "3/16" },
        { "ArpeggiatorSyncRate", 0.52f, "1/4" },       { "ArpeggiatorSyncRate", 0.01f, "1/64" },
    };

    // With five steps, 0.3 is nearest 0.25 (index 1) and 0.38 nearest 0.5 (index 2); with sixteen,
    // 0.49 * 15 = 7.35 gives index 7 and 0.52 * 15 = 7.8 gives 8.
    for (const auto& [id, value, shown] : normalised)
    {
        auto& p = get (id);
        p.setValueNotifyingHost (value);
        EXPECT_EQ (p.getCurrentValueAsText(), shown) << id << " at " << value;
    }
}
