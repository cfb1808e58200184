/*
 * Tests TindrelParameterList as a table of slots, each with an entry, and with a host-visible
 * Parameter only where the host should see one. Beyond that, the tests check the order a host
 * lists parameters in, each parameter's range, kind, flags and mapping functions, the sync-rate
 * and value tables, the modulation-target lists, the defaults as a TindrelDSPKernel applies them,
 * and text conversion in both directions. Each test builds its own list or kernel, so no state
 * carries from one test to the next. parameterWithId turns a missing id into an exception, so a
 * renamed parameter fails the test that asks for it. The last tests bind getText and
 * getValueForText together: a shown text must parse back to a value that shows the same text.
 */
#include "core/ModulationTargets.h"
#include "core/ParameterIndex.h"
#include "core/TindrelDSPKernel.h"
#include "core/TindrelParameterList.h"
#include "core/ValueMapping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <gtest/gtest.h>

namespace
{
    // Throws std::invalid_argument when findParameter returns null, which gtest reports as a
    // failure naming the id, instead of dereferencing null.
    Parameter& parameterWithId (const ParameterList& list, const std::string& id)
    {
        auto* p = list.findParameter (id);

        if (p == nullptr)
            throw std::invalid_argument ("no parameter " + id);

        return *p;
    }
}

TEST (TindrelParameterList, EverySlotHoldsOneEntryWithItsOwnId)
{
    const TindrelParameterList list;
    std::set<std::string> ids;
    std::set<std::string> uiOnly;

    // Every slot is visited, whether or not the host can see it, so the index and id checks also
    // cover the UI-only entries.
    for (int i = 0; i < TindrelParameterList::numSlots; ++i)
    {
        const auto& entry = list.getEntry (i);
        EXPECT_EQ (entry.index, i);
        EXPECT_EQ (entry.id.find (':'), std::string::npos) << entry.id;
        // std::set::insert returns false in .second when the id is already present, which is how a
        // duplicate shows.
        EXPECT_TRUE (ids.insert (entry.id).second) << "duplicate id " << entry.id;

        // A null Parameter marks a slot the host never sees, such as a meter or a sample action
        // from the set below.
        if (list.getParameter (i) == nullptr)
            uiOnly.insert (entry.id);
    }

    const std::set<std::string> expectedUiOnly { "Peak", "ModWheelFeedback", "PressureFeedback", "SlideFeedback",
                                                 "LoadSample", "CropSample", "Sample", "Lfo1Meter", "Lfo2Meter",
                                                 "MotionSeqCurrentStep" };
    EXPECT_EQ (uiOnly, expectedUiOnly);

    std::set<int> hostIndices;

    // Each registered host parameter must map back to itself through its own index, appear once,
    // and not be one of the UI-only ids.
    for (auto* p : list.hostParameters)
    {
        EXPECT_EQ (list.getParameter (p->index), p);
        EXPECT_TRUE (hostIndices.insert (p->index).second) << p->id << " registered twice";
        EXPECT_EQ (expectedUiOnly.count (p->id), 0u) << p->id;
    }

    // The host indices are unique and disjoint from the UI-only slots, so if the counts add up to
    // numSlots, every slot is exactly one of the two kinds.
    EXPECT_EQ (hostIndices.size() + uiOnly.size(), (size_t) TindrelParameterList::numSlots);
}

TEST (TindrelParameterList, HostsSeeTheParametersInHostOrder)
{
    const TindrelParameterList list;

    // Positions index hostParameters, the host's order, not the slot index; for example, Volume
    // comes first and ReverbShimmerDelayTime is the last of 150.
    const std::pair<size_t, const char*> positions[] = {
        { 0, "Volume" },           { 1, "PitchBend" },          { 2, "Glide" },
        { 3, "SampleGain" },       { 4, "Retrigger" },          { 5, "PolyMode" },
        { 9, "ArpeggiatorPlayMode" }, { 11, "ArpeggiatorFreeRate" }, { 12, "ArpeggiatorSyncRate" },
        { 20, "ModWheelAmount1" }, { 21, "ModWheelDestination1" }, { 36, "Octave" },
        { 37, "Tune" },            { 38, "Fine" },              { 39, "SamplerMode" },
        { 52, "InnerTurbulence" }, { 57, "PreFilterDrive" },    { 73, "Lfo1SyncRate" },
        { 105, "MotionSeqRandomness" }, { 106, "MotionSeqStepsPerBeat" }, { 108, "MotionSeqStep01" },
        { 117, "MotionSeqStep10" }, { 123, "MotionSeqStep16" }, { 124, "MotionSeqAmount1" },
        { 131, "DelayFreeTime" },  { 132, "DelaySyncTime" },    { 134, "DelayLowPass" },
        { 147, "ReverbShimmerPitch" }, { 148, "ReverbShimmerAmount" }, { 149, "ReverbShimmerDelayTime" },
    };

    // ASSERT rather than EXPECT, because the loop below reads position 149, and a shorter vector
    // would be read out of bounds.
    ASSERT_EQ (list.hostParameters.size(), 150u);

    for (const auto& [position, id] : positions)
        EXPECT_EQ (list.hostParameters[position]->id, id) << "host position " << position;
}

TEST (TindrelParameterList, RowsCarryTheirRangesKindsFlagsAndMappings)
{
    const TindrelParameterList list;

    struct Row
    {
        int index;
        const char* id;
        float min, max, defaultValue;
        int kind;
        float scale;
        uint32_t flags;
        // Compared by function-pointer identity with the list's mapping; nullptr means the row has
        // none, and then toNormalised must be null as well.
        BlockMapping toPlain;
        int displayValues;
    };

    using namespace ParameterIndex;
    using namespace ParameterFlags;
    // Rows are keyed by ParameterIndex constants, so each row checks both the slot and the id that
    // lives in it; flags combine bitwise, as in SlideMode's unsmoothed | storedAsText.
    const Row rows[] = {
        { Volume, "Volume", -60, 12, 0, ValueKind::decibels, 1, 0, mapSquareToPlain, 0 },
        { PitchBend, "PitchBend", 1, 12, 2, ValueKind::integer, 1, unsmoothed, nullptr, 0 },
        { Glide, "Glide", 0, 4000, 0, ValueKind::milliseconds, 1, 0, mapCubicToPlain, 0 },
        { VibratoAmount, "VibratoAmount", 0, 100, 0, ValueKind::percent, 0.01f, 0, nullptr, 1 },
        { ArpeggiatorRepeat, "ArpeggiatorRepeat", 1, 8, 0, ValueKind::integer, 1, unsmoothed, nullptr, 0 },
        { Octave, "Octave", -2, 2, 0, ValueKind::integer, 1, 0, nullptr, 1 },
        { ModWheelDestination1, "ModWheelDestination1", 0, 61, 5, ValueKind::integer, 1, unsmoothed, nullptr, 0 },
        { ModWheelCurve, "ModWheelCurve", -0.95f, 0.95f, 0, ValueKind::number, 1, unsmoothed, nullptr, 0 },
        { SlideMode, "SlideMode", 0, 1, 1, ValueKind::integer, 1, unsmoothed | storedAsText, nullptr, 0 },
        { Reverse, "Reverse", 0, 1, 0, ValueKind::toggle, 1, unsmoothed, nullptr, 0 },
        { GranularSpeed, "GranularSpeed", -4, 4, 1, ValueKind::number, 1, 0, mapBipolarCubicToPlain, 1 },
        { CloudWindow, "CloudWindow", 0, 100, 20, ValueKind::percent, 0.005f, 0, nullptr, 1 },
        { CloudRate, "CloudRate", 0.03125f, 8, 0.25f, ValueKind::rate, 1, 0, mapSquareToPlain, 1 },
        { AmpSustain, "AmpSustain", 0, 1, 0.85f, ValueKind::number, 1, 0, nullptr, 1 },
        { FilterCutoff, "FilterCutoff", 20, 20000, 3500, ValueKind::frequency, 1, displayPlain, mapFrequencyToPlain, 1 },
        { FilterResonance, "FilterResonance", -24, 24, -3, ValueKind::decibels, 1, displayPlain, nullptr, 1 },
        { Lfo1FreeRate, "Lfo1FreeRate", 0.0625f, 40, 1, ValueKind::rate, 1, 0, mapCubicToPlain, 1 },
        { MotionSeqStepsPerBeat, "MotionSeqStepsPerBeat", 0, 4, 2, ValueKind::integer, 1, 0, nullptr, 0 },
        { MotionSeqStep01, "MotionSeqStep01", 0, 1, 0.5f, ValueKind::number, 1, unsmoothed, nullptr, 0 },
        { MotionSeqStep16, "MotionSeqStep16", 0, 1, 0.5f, ValueKind::number, 1, unsmoothed, nullptr, 0 },
        { MotionSeqAmount2, "MotionSeqAmount2", -100, 100, 0, ValueKind::percent, 1, 0, nullptr, 0 },
        { DelayLowPass, "DelayLowPass", 20, 20000, 10000, ValueKind::frequency, 1, rampInHertz, mapCubicToPlain, 1 },
        { DelayFreeTime, "DelayFreeTime", 10, 2000, 250, ValueKind::milliseconds, 1, 0, mapSquareToPlain, 1 },
        { ReverbPreDelay, "ReverbPreDelay", 10, 200, 8, ValueKind::milliseconds, 1, 0, nullptr, 1 },
        { ReverbLowCut, "ReverbLowCut", 20, 4000, 200, ValueKind::frequency, 1, 0, mapFrequencyToPlain, 1 },
        { ReverbLength, "ReverbLength", 0.2f, 16, 2.3f, ValueKind::seconds, 1, 0, mapSquareToPlain, 1 },
        { ReverbColor, "ReverbColor", 800, 18000, 3000, ValueKind::frequency, 1, rampInHertz, mapFrequencyToPlain, 1 },
        { ReverbShimmerPitch, "ReverbShimmerPitch", -12, 12, 0, ValueKind::integer, 1, 0, nullptr, 1 },
    };

    for (const auto& r : rows)
    {
        const auto* p = list.getParameter (r.index);
        // An ASSERT failure returns from the whole test, not just this iteration, since every
        // following line dereferences p.
        ASSERT_NE (p, nullptr) << r.id;
        EXPECT_EQ (p->id, r.id);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so literals such as -0.95f or
        // 0.03125f need not match bit for bit.
        EXPECT_FLOAT_EQ (p->min, r.min) << r.id;
        EXPECT_FLOAT_EQ (p->max, r.max) << r.id;
        EXPECT_FLOAT_EQ (p->defaultValue, r.defaultValue) << r.id;
        EXPECT_EQ (p->valueKind, r.kind) << r.id;
        EXPECT_FLOAT_EQ (p->scale, r.scale) << r.id;
        EXPECT_EQ (p->flags, r.flags) << r.id;
        EXPECT_EQ (p->toPlain, r.toPlain) << r.id;
        // The two mapping functions come as a pair: either both are set or neither is.
        EXPECT_EQ (p->toNormalised == nullptr, r.toPlain == nullptr) << r.id;
        EXPECT_EQ (p->displayValueCount, r.displayValues) << r.id;
    }

    // Two defaults lie below their minimum; the kernel clamps them when it applies them.
    for (auto* p : list.hostParameters)
    {
        // The comparison is of two bools, so it fails both ways: when another parameter's default
        // drops below its minimum, and when either of these two no longer does.
        const bool belowMinimum = p->index == ArpeggiatorRepeat || p->index == ReverbPreDelay;
        EXPECT_EQ (p->defaultValue < p->min, belowMinimum) << p->id;
        EXPECT_LE (p->defaultValue, p->max) << p->id;
    }
}

TEST (TindrelParameterList, SyncRatesAndValueTables)
{
    const TindrelParameterList list;

    // Casting to a reference throws std::bad_cast when the parameter is not a SyncRateParameter,
    // which fails the test.
    const auto& arpeggiator = dynamic_cast<const SyncRateParameter&> (parameterWithId (list, "ArpeggiatorSyncRate"));
    EXPECT_TRUE (arpeggiator.isSmoothed());
    EXPECT_EQ (arpeggiator.max, 15.0f);
    EXPECT_EQ (arpeggiator.defaultValue, 3.0f);
    // 16 entries cover indices 0 through the maximum of 15; the ASSERT guards the [3] and back()
    // reads below.
    ASSERT_EQ (arpeggiator.valueTable.size(), 16u);
    EXPECT_FLOAT_EQ (arpeggiator.valueTable.front(), 0.015625f);
    EXPECT_FLOAT_EQ (arpeggiator.valueTable[3], 0.0625f);
    EXPECT_FLOAT_EQ (arpeggiator.valueTable.back(), 4.0f);

    for (const char* id : { "Lfo1SyncRate", "Lfo2SyncRate" })
    {
        const auto& lfo = dynamic_cast<const SyncRateParameter&> (parameterWithId (list, id));
        EXPECT_FALSE (lfo.isSmoothed()) << id;
        // The LFO rates have an empty table yet still show note text such as "1/2", so their text
        // does not come from valueTable.
        EXPECT_TRUE (lfo.valueTable.empty()) << id;
        EXPECT_EQ (lfo.max, 14.0f) << id;
        EXPECT_EQ (lfo.getText (lfo.defaultValue), "1/2") << id;
    }

    const auto& delay = dynamic_cast<const SyncRateParameter&> (parameterWithId (list, "DelaySyncTime"));
    EXPECT_FALSE (delay.isSmoothed());
    EXPECT_EQ (delay.max, 12.0f);
    EXPECT_EQ (delay.defaultValue, 6.0f);
    EXPECT_EQ (delay.getText (delay.defaultValue), "3/16");

    const auto& stepsPerBeat = parameterWithId (list, "MotionSeqStepsPerBeat");
    EXPECT_TRUE (stepsPerBeat.isSmoothed());
    // The index from 0 to 4 selects one of these counts; the default index 2 gives 4, which
    // KernelAppliesTheDefaults reads back as the value the engine receives.
    EXPECT_EQ (stepsPerBeat.valueTable, (std::vector<float> { 2, 3, 4, 6, 8 }));
}

TEST (TindrelParameterList, DestinationParametersOfferTheirList)
{
    const TindrelParameterList list;

    // Each id is paired with the level passed to getModulationTargetList: the wheel, pressure and
    // slide share level 4, the two LFOs use 0 and 1, the envelope uses 2, and the motion sequencer
    // uses 3.
    const std::pair<const char*, int> destinations[] = {
        { "ModWheelDestination1", 4 }, { "ModWheelDestination2", 4 }, { "PressureDestination1", 4 },
        { "PressureDestination2", 4 }, { "SlideDestination1", 4 },    { "SlideDestination2", 4 },
        { "Lfo1Destination1", 0 },     { "Lfo1Destination2", 0 },     { "Lfo2Destination1", 1 },
        { "Lfo2Destination2", 1 },     { "EnvelopeDestination1", 2 }, { "EnvelopeDestination2", 2 },
        { "MotionSeqDestination1", 3 }, { "MotionSeqDestination2", 3 },
    };

    for (const auto& [id, level] : destinations)
    {
        const auto& p = parameterWithId (list, id);
        const auto* targets = getModulationTargetList (level);
        // Pointer equality: the parameter must hold the very list that getModulationTargetList
        // returns.
        EXPECT_EQ (p.modulationTargets, targets) << id;
        // The maximum is the last valid target index, so a list of n targets gives max n - 1.
        EXPECT_EQ (p.max, (float) targets->size() - 1.0f) << id;
        EXPECT_EQ (p.getText (p.defaultValue), std::string (id) == "ModWheelDestination1" ? "VibratoAmount" : "None") << id;
        // Index 21 shows as FilterCutoff at every level, so the lists agree at least at that
        // position.
        EXPECT_EQ (p.getText (21.0f), "FilterCutoff") << id;
    }

    int withTargets = 0;

    for (auto* p : list.hostParameters)
        withTargets += p->modulationTargets != nullptr ? 1 : 0;

    // The array holds 14 pairs, so no host parameter outside them may carry a target list.
    EXPECT_EQ (withTargets, (int) std::size (destinations));
}

TEST (TindrelParameterList, KernelAppliesTheDefaults)
{
    TindrelDSPKernel kernel;
    const auto& list = kernel.getParameterList();

    using namespace ParameterIndex;
    // ArpeggiatorRepeat reads 1 and ReverbPreDelay reads 10, their minimums, because their listed
    // defaults of 0 and 8 are clamped when applied.
    const std::pair<int, float> plainValues[] = {
        { Volume, 0.0f }, { ArpeggiatorRepeat, 1.0f }, { ReverbPreDelay, 10.0f }, { FilterCutoff, 3500.0f },
        { ModWheelDestination1, 5.0f }, { ArpeggiatorSyncRate, 3.0f }, { DelaySyncTime, 6.0f },
        { MotionSeqStepsPerBeat, 2.0f }, { VibratoAmount, 0.0f }, { CloudPosition, 50.0f }, { AmpSustain, 0.85f },
        { SlideMode, 1.0f }, { MotionSeqStep07, 0.5f },
    };

    // The tolerance is relative, value * 1e-4, so zero defaults such as Volume and VibratoAmount
    // must match exactly.
    for (const auto& [index, value] : plainValues)
        EXPECT_NEAR (kernel.getCurrentValue (index), value, value * 1.0e-4f) << list.getEntry (index).id;

    // What the engine receives: scaled values and table entries.
    EXPECT_FLOAT_EQ (list.getCurrentValue (CloudPosition), 0.5f);
    // Sync rates pass through their table: the default index 3 becomes valueTable[3], 0.0625.
    EXPECT_FLOAT_EQ (list.getCurrentValue (ArpeggiatorSyncRate), 0.0625f);
    EXPECT_FLOAT_EQ (list.getCurrentValue (MotionSeqStepsPerBeat), 4.0f);
}

TEST (TindrelParameterList, ValueTexts)
{
    const TindrelParameterList list;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    // Some values are shown as a period: VibratoSpeed 8 shows as 125ms (1000 / 8), and CloudRate
    // 0.25 shows as 4.0s. AmpAttack stays in milliseconds while 999.4 rounds to 999, and shows
    // seconds at 1500. AmpSustain shows one decimal, so 0.85 becomes "0.9".
    const Case cases[] = {
        { "AmpAttack", 999.4f, "999ms" },       { "AmpAttack", 1500.0f, "1.5s" },
        { "VibratoSpeed", 8.0f, "125ms" },      { "CloudRate", 0.25f, "4.0s" },
        { "FilterCutoff", 9.5f, "9.5Hz" },      { "FilterCutoff", 3500.0f, "3500Hz" },
        { "Volume", 0.0f, "0dB" },              { "Volume", -42.0f, "-42dB" },
        { "ModWheelCurve", -0.25f, "-.25" },    { "ModWheelCurve", 0.0f, ".00" },
        { "PolyMode", 0.6f, "On" },             { "PolyMode", 1.6f, "Off" },
        { "ReverbLength", 2.3f, "2.3s" },       { "VibratoAmount", 42.0f, "42%" },
        { "ArpeggiatorSyncRate", 3.0f, "1/16" }, { "ArpeggiatorSyncRate", 13.0f, "1bar" },
        { "Lfo1SyncRate", 0.0f, "4bars" },      { "DelaySyncTime", 6.0f, "3/16" },
        { "SlideMode", 0.0f, "Absolute" },      { "SlideMode", 1.0f, "Relative" },
        { "MotionSeqStepsPerBeat", 1.0f, "8th T." }, { "MotionSeqStepsPerBeat", 4.0f, "32th" },
        { "ModWheelDestination1", 5.0f, "VibratoAmount" }, { "Lfo1Destination1", 49.0f, "ReverbShimmerAmount" },
        { "Octave", -2.0f, "-2" },              { "AmpSustain", 0.85f, "0.9" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameterWithId (list, c.id).getText (c.value), c.text) << c.id << " " << c.value;
}

TEST (TindrelParameterList, TypedTextsGiveTheirValues)
{
    const TindrelParameterList list;

    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };

    // Parsing accepts more than getText produces: a bare number takes the parameter's own unit,
    // and spacing and case are ignored (" 2 S " gives 2000 ms). VibratoSpeed reads "5Hz" directly
    // but inverts "125ms" to 8, and destination names match regardless of case ("volume" gives 1).
    const Case cases[] = {
        { "AmpAttack", "999ms", 999.0f },        { "AmpAttack", "1.5s", 1500.0f },
        { "AmpAttack", "250", 250.0f },          { "AmpAttack", " 2 S ", 2000.0f },
        { "VibratoSpeed", "125ms", 8.0f },       { "CloudRate", "4.0s", 0.25f },
        { "VibratoSpeed", "5Hz", 5.0f },         { "ReverbLength", "500ms", 0.5f },
        { "FilterCutoff", "3500Hz", 3500.0f },   { "FilterCutoff", "9.5Hz", 9.5f },
        { "Volume", "0dB", 0.0f },               { "Volume", "-42dB", -42.0f },
        { "Volume", "+6 dB", 6.0f },             { "ModWheelCurve", "-.25", -0.25f },
        { "ModWheelCurve", ".50", 0.5f },        { "VibratoAmount", "42%", 42.0f },
        { "PolyMode", "Off", 0.0f },             { "PolyMode", "on", 1.0f },
        { "ArpeggiatorSyncRate", "1/16", 3.0f }, { "ArpeggiatorSyncRate", "1bar", 13.0f },
        { "Lfo1SyncRate", "4bars", 0.0f },       { "Lfo1SyncRate", "2bars", 1.0f },
        { "DelaySyncTime", "3/16", 6.0f },       { "DelaySyncTime", "1bar", 12.0f },
        { "SlideMode", "Relative", 1.0f },       { "MotionSeqStepsPerBeat", "16th T.", 3.0f },
        { "ModWheelDestination1", "FilterCutoff", 21.0f }, { "ModWheelDestination1", "volume", 1.0f },
        { "Octave", "-2", -2.0f },               { "GranularSpeed", "-.5", -0.5f },
    };

    // value_or(NAN) turns a failed parse into NaN, which never passes EXPECT_NEAR; because the
    // tolerance is relative, zero values must parse exactly.
    for (const auto& c : cases)
        EXPECT_NEAR (parameterWithId (list, c.id).getValueForText (c.text).value_or (NAN), c.value, std::abs (c.value) * 1.0e-6f)
            << c.id << " \"" << c.text << "\"";
}

// Text that names no value reads as none, never as another value (JUCE's wrapper would hand
// a host NaN, or 0); a number beyond a float's range is the largest float of its sign, and
// beyond a table's ends its end's entry.
TEST (TindrelParameterList, TextThatNamesNoValueReadsAsNone)
{
    const TindrelParameterList list;
    constexpr auto largest = std::numeric_limits<float>::max();

    // 1e400, beyond even a double, reads as none, while 1e39 only exceeds a float and becomes
    // ±largest. VibratoSpeed "0ms" would be 1000 / 0 Hz and becomes largest, and "1e36s" on
    // AmpAttack is 1e39 ms, again largest. Table parameters clamp to their end index, 15 or 0.
    const struct { const char* id; const char* text; std::optional<float> value; } cases[] = {
        { "Volume", "nan", std::nullopt },              { "Volume", "-inf dB", std::nullopt },
        { "Volume", "1e400", std::nullopt },            { "Volume", "loud", std::nullopt },
        { "Volume", "", std::nullopt },                 { "Octave", "NaN", std::nullopt },
        { "PolyMode", "inf", std::nullopt },            { "ArpeggiatorSyncRate", "nan", std::nullopt },
        { "Volume", "1e39", largest },                  { "Volume", "-1e39dB", -largest },
        { "VibratoSpeed", "0ms", largest },             { "AmpAttack", "1e36s", largest },
        { "ArpeggiatorSyncRate", "1e39", 15.0f },       { "MotionSeqStepsPerBeat", "-1e39", 0.0f },
        // Only the "0" or "3" of these is a number: the rest is no unit the parameter reads.
        { "Volume", "0x1p3", std::nullopt },            { "Glide", "3 sec", std::nullopt },
        { "Fine", "25 cents", std::nullopt },           { "Volume", "3 banana", std::nullopt },
        { "FilterCutoff", "3kHz", std::nullopt },       { "AmpAttack", "2Hz", std::nullopt },
    };

    // Comparing the optionals checks presence and value together, so nullopt equals only nullopt.
    for (const auto& c : cases)
        EXPECT_EQ (parameterWithId (list, c.id).getValueForText (c.text), c.value) << c.id << " \"" << c.text << "\"";
}

// A host shows a value's text and reads typed text back: every text a parameter shows
// must name (within its shown precision) the value it was made from.
TEST (TindrelParameterList, EveryValueTextReadsBack)
{
    const TindrelParameterList list;

    for (auto* p : list.hostParameters)
    {
        // 65 evenly spaced normalised points from 0 to 1 inclusive, passed through toPlainValue so
        // that curved mappings are sampled as a host would move them.
        for (int step = 0; step <= 64; ++step)
        {
            auto value = p->toPlainValue ((float) step / 64.0f);

            // Integer and toggle parameters hold only whole values, so the sample is rounded
            // before its text is made.
            if (p->valueKind == ValueKind::integer || p->valueKind == ValueKind::toggle)
                value = std::round (value);

            const auto text = p->getText (value);
            const auto readBack = p->getValueForText (text).value_or (NAN);

            // The round trip must be stable on the text: parsing it and showing the result again
            // gives the same string.
            EXPECT_EQ (p->getText (readBack), text) << p->id << " at " << value;
            // Allowing 6% of the range covers the shown precision; for example, AmpSustain's
            // single decimal turns 0.85 into 0.9, which is 0.05 off on a range of 0 to 1.
            EXPECT_NEAR (readBack, value, 0.06f * (p->max - p->min)) << p->id << " \"" << text << "\"";
        }
    }
}
