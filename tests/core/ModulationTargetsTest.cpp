/*
 * Tests check the modulation target lists returned for levels 0 to 4: names at chosen indices,
 * list sizes, that each level begins with the previous level's entries, that levels 3 and 4 agree
 * entry for entry, the scales and ranges of the voice-signal entries, and the parameter traits
 * makeDestinationTraits builds from a list.
 */
#include "core/ModulationTargets.h"

#include <gtest/gtest.h>

TEST (ModulationTargets, DestinationNamesByIndex)
{
    struct Case
    {
        int level;
        size_t index;
        const char* name;
    };

    const Case cases[] = {
        { 0, 0, "None" },          { 0, 1, "Volume" },        { 0, 3, "Pitch" },
        { 0, 5, "VibratoAmount" }, { 0, 10, "SampleOffset" }, { 0, 21, "FilterCutoff" },
        { 0, 49, "ReverbShimmerAmount" },
        { 1, 5, "VibratoAmount" }, { 1, 50, "Lfo1FreeRate" }, { 1, 52, "Lfo1Amount2" },
        { 2, 53, "Lfo2FreeRate" }, { 2, 55, "Lfo2Amount2" },
        { 3, 5, "VibratoAmount" }, { 3, 56, "EnvelopeAttack" }, { 3, 61, "EnvelopeAmount2" },
        { 4, 5, "VibratoAmount" }, { 4, 61, "EnvelopeAmount2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((*getModulationTargetList (c.level))[c.index].name, c.name) << "level " << c.level << " index " << c.index;

    // Levels 1 and 2 each add three entries, level 3 adds six, and level 4 adds none.
    const size_t sizes[] = { 50, 53, 56, 62, 62 };

    for (int level = 0; level < 5; ++level)
        EXPECT_EQ (getModulationTargetList (level)->size(), sizes[level]) << "level " << level;
}

TEST (ModulationTargets, LevelsNestAndTheControllersShareTheSequencerList)
{
    // Each list must start with every name of the level below, in the same order.
    for (int level = 1; level < 5; ++level)
    {
        const auto& list = *getModulationTargetList (level);
        const auto& previous = *getModulationTargetList (level - 1);

        for (size_t i = 0; i < previous.size(); ++i)
            EXPECT_EQ (list[i].name, previous[i].name) << "level " << level << " index " << i;
    }

    const auto& sequencer = *getModulationTargetList (3);
    const auto& controllers = *getModulationTargetList (4);

    // Level 4 is the same size as level 3, so comparing over level 3's length covers every entry
    // of both.
    for (size_t i = 0; i < sequencer.size(); ++i)
    {
        EXPECT_EQ (controllers[i].name, sequencer[i].name);
        EXPECT_EQ (controllers[i].amountScale, sequencer[i].amountScale);
        EXPECT_EQ (controllers[i].bipolar, sequencer[i].bipolar);
        EXPECT_EQ (controllers[i].min, sequencer[i].min);
        EXPECT_EQ (controllers[i].max, sequencer[i].max);
    }
}

TEST (ModulationTargets, VoiceSignalsKeepTheirOwnScalesAndRanges)
{
    const auto& list = *getModulationTargetList (0);

    struct Case
    {
        size_t index;
        float amountScale, min, max;
        bool bipolar;
    };

    const Case cases[] = {
        { 0, 0.0f, 0.0f, 1.0f, false },      // None
        { 1, 0.01f, 0.0f, 2.0f, true },      // Volume
        { 2, 0.01f, -1.0f, 1.0f, true },     // Pan
        { 3, 0.12f, 0.0f, 1000.0f, false },  // Pitch
        { 5, 0.005f, 0.0f, 1.0f, false },    // VibratoAmount
        { 10, 1.0f, -100.0f, 100.0f, false }, // SampleOffset
        { 21, 1.0f, 0.0f, 1.0f, false },     // FilterCutoff
    };

    for (const auto& c : cases)
    {
        const auto& t = list[c.index];
        EXPECT_FLOAT_EQ (t.amountScale, c.amountScale) << t.name;
        EXPECT_EQ (t.min, c.min) << t.name;
        EXPECT_EQ (t.max, c.max) << t.name;
        EXPECT_EQ (t.bipolar, c.bipolar) << t.name;
    }

    // Matches the amountScale of the Pitch entry, index 3.
    EXPECT_FLOAT_EQ (list.pitchAmountScale, 0.12f);

    // Only indices 0 to 3 and 10 may report a voice signal; every other entry must not.
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ (list[i].isVoiceSignal(), i <= 3 || i == 10) << list[i].name;
}

TEST (ModulationTargets, DestinationTraitsOfferEveryEntry)
{
    const auto* list = getModulationTargetList (2);
    const auto traits = makeDestinationTraits (*list);

    // A 56-entry list gives an integer range 0 to 55, one choice per entry, in list order.
    EXPECT_EQ (traits.min, 0.0f);
    EXPECT_EQ (traits.max, 55.0f);
    EXPECT_EQ (traits.valueKind, ValueKind::integer);
    EXPECT_EQ (traits.flags, (uint32_t) ParameterFlags::unsmoothed);
    EXPECT_EQ (traits.modulationTargets, list);
    ASSERT_EQ (traits.choices.size(), list->size());
    EXPECT_EQ (traits.choices[21], "FilterCutoff");
    EXPECT_EQ (traits.choices.back(), "Lfo2Amount2");
}
