/*
 * Checks the instrument's editor design, once initialised, against tables of what it must contain,
 * along with the base design behaviour it inherits. For each control it checks the title, kind,
 * tick flags, option texts and linked parameters. It also checks that each kind of control suits
 * its parameter, and that every parameter is either placed exactly once in a section or shown
 * inside a composite control. Every test builds a design and calls initialise() before reading
 * controlMap or pages. Small local subclasses override single hooks to test the base class's rules
 * for missing controls, frame timing and re-initialisation.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelParameterList.h"
#include "editor/TindrelDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace ParameterIndex;

namespace
{
    // Turns into the descriptor's two style flags [left, right]: left gives {true, false}, right
    // gives {false, true} and none gives both false.
    enum class Tick { none, left, right };

    struct ControlRow
    {
        int index;
        const char* id;
        const char* title;
        int kind;
        Tick tick;
    };

// #id spells the enumerator as text, which the first test compares with the parameter list's id,
// so every ParameterIndex name in the table must equal its parameter's id.
#define ROW(id, title, kind, tick) ControlRow { ParameterIndex::id, #id, title, TindrelDesign::kind, Tick::tick }

    // The instrument's controls as the product table lists them, page by page.
    const std::vector<ControlRow> controlTable {
        // GENERAL
        ROW (Peak, "PEAK", meter, none),
        ROW (Volume, "VOLUME", knob, none),
        ROW (PolyMode, "POLY", onOff, none),
        ROW (VibratoSpeed, "VIBRATO", knob, right),
        ROW (PitchBend, "PITCH BEND", knob, none),
        ROW (Retrigger, "RETRIGGER", onOff, none),
        ROW (VibratoAmount, "AMOUNT", knob, left),
        ROW (Glide, "GLIDE", knob, none),
        ROW (ModWheelCurve, "CURVE", curve, none),
        ROW (ModWheelDestination1, "DESTINATION", dropdown, right),
        ROW (ModWheelDestination2, "DESTINATION", dropdown, right),
        ROW (ModWheelAmount1, "AMOUNT", knob, left),
        ROW (ModWheelAmount2, "AMOUNT", knob, left),
        ROW (SlideCurve, "CURVE", curve, none),
        ROW (SlideDestination1, "DESTINATION", dropdown, right),
        ROW (SlideDestination2, "DESTINATION", dropdown, right),
        ROW (SlideAmount1, "AMOUNT", knob, left),
        ROW (SlideAmount2, "AMOUNT", knob, left),
        ROW (PressureCurve, "CURVE", curve, none),
        ROW (PressureDestination1, "DESTINATION", dropdown, right),
        ROW (PressureDestination2, "DESTINATION", dropdown, right),
        ROW (PressureAmount1, "AMOUNT", knob, left),
        ROW (PressureAmount2, "AMOUNT", knob, left),
        ROW (ArpeggiatorState, "STATE", onOff, none),
        ROW (ArpeggiatorSyncMode, "MODE", radio, none),
        ROW (ArpeggiatorFreeRate, "RATE", knob, none),
        ROW (ArpeggiatorSyncRate, "RATE", knob, none),
        ROW (ArpeggiatorPlayMode, "MODE", radio, none),
        ROW (ArpeggiatorOctaveRange, "OCTAVE", knob, none),
        ROW (ArpeggiatorGate, "GATE", knob, none),
        ROW (ArpeggiatorRepeat, "REPEAT", knob, none),
        // SAMPLE
        ROW (Record, "Record", onOff, none),
        ROW (RecordingSource, "Source", radio, none),
        ROW (Sample, "", sampleDisplay, none),
        ROW (LoadSample, "LOAD", pushButton, none),
        ROW (CropSample, "CROP", pushButton, none),
        ROW (Reverse, "REVERSE", onOff, none),
        ROW (SampleGain, "GAIN", knob, none),
        ROW (Octave, "OCTAVE", knob, none),
        ROW (Tune, "TUNE", knob, none),
        ROW (Fine, "FINE", knob, none),
        ROW (SampleStart, "START", knob, none),
        ROW (SampleEnd, "END", knob, none),
        ROW (LoopStart, "LOOP START", knob, none),
        ROW (SamplerMode, "", radio, none),
        ROW (LoopMode, "LOOP MODE", radio, none),
        ROW (CloudWindow, "WINDOW", knob, none),
        ROW (GranularSpeed, "SPEED", knob, none),
        ROW (CloudRate, "RATE", knob, none),
        ROW (CloudPosition, "POSITION", knob, none),
        ROW (LoopCrossfade, "CROSSFADE", knob, none),
        ROW (GrainSize, "GRAIN", knob, none),
        ROW (InnerTurbulence, "TURBULENCE", knob, none),
        ROW (VolumeSpread, "SPREAD", knob, none),
        // FILTER/ADSR
        ROW (PreFilterState, "STATE", onOff, none),
        ROW (PreFilterDrive, "DRIVE", slider, none),
        ROW (PreFilterShape, "SHAPE", dropdown, none),
        ROW (PreFilterStrength, "STRENGTH", knob, none),
        ROW (PreFilterBlend, "BLEND", knob, none),
        ROW (FilterState, "STATE", onOff, none),
        ROW (FilterKeyboard, "KEYBOARD", knob, none),
        ROW (FilterEnvelope, "ENVELOPE", knob, none),
        ROW (FilterCutoff, "FILTER", filterPad, none),
        ROW (FilterType, "TYPE", radio, none),
        ROW (AmpAttack, "AMPLITUDE", envelope, none),
        ROW (FilterAttack, "FILTER", envelope, none),
        // MODULATION
        ROW (Lfo1Meter, "METER", meter, none),
        ROW (Lfo1Waveform, "SHAPE", radio, none),
        ROW (Lfo1SyncOffset, "OFFSET", knob, none),
        ROW (Lfo1SyncMode, "MODE", radio, none),
        ROW (Lfo1Destination1, "DESTINATION", dropdown, right),
        ROW (Lfo1Destination2, "DESTINATION", dropdown, right),
        ROW (Lfo1FreeRate, "RATE", knob, none),
        ROW (Lfo1SyncRate, "RATE", knob, none),
        ROW (Lfo1Amount1, "AMOUNT", knob, left),
        ROW (Lfo1Amount2, "AMOUNT", knob, left),
        ROW (Lfo2Meter, "METER", meter, none),
        ROW (Lfo2Waveform, "SHAPE", radio, none),
        ROW (Lfo2SyncOffset, "OFFSET", knob, none),
        ROW (Lfo2SyncMode, "MODE", radio, none),
        ROW (Lfo2Destination1, "DESTINATION", dropdown, right),
        ROW (Lfo2Destination2, "DESTINATION", dropdown, right),
        ROW (Lfo2FreeRate, "RATE", knob, none),
        ROW (Lfo2SyncRate, "RATE", knob, none),
        ROW (Lfo2Amount1, "AMOUNT", knob, left),
        ROW (Lfo2Amount2, "AMOUNT", knob, left),
        ROW (EnvelopeAttack, "EG", envelope, none),
        ROW (EnvelopeDestination1, "DESTINATION", dropdown, right),
        ROW (EnvelopeAmount1, "AMOUNT", knob, left),
        ROW (EnvelopeDestination2, "DESTINATION", dropdown, right),
        ROW (EnvelopeAmount2, "AMOUNT", knob, left),
        // MOTION
        ROW (MotionSeqState, "STATE", onOff, none),
        ROW (MotionSeqMode, "MODE", radio, none),
        ROW (MotionSeqTrigForSteps, "STEPS", knob, none),
        ROW (MotionSeqStepsPerBeat, "STEPS", knob, none),
        ROW (MotionSeqArpReset, "ARP RESET", onOff, none),
        ROW (MotionSeqDispatch, "DISPATCH", radio, none),
        ROW (MotionSeqGridSnap, "SNAP", onOff, none),
        ROW (MotionSeqStep01, "Sequencer", stepEditor, none),
        ROW (MotionSeqLength, "LENGTH", knob, none),
        ROW (MotionSeqDestination1, "DESTINATION 1", dropdown, right),
        ROW (MotionSeqDestination2, "DESTINATION 2", dropdown, right),
        ROW (MotionSeqRandomness, "RANDOMNESS", knob, none),
        ROW (MotionSeqAmount1, "AMOUNT 1", knob, left),
        ROW (MotionSeqAmount2, "AMOUNT 2", knob, left),
        // FXs
        ROW (DelayState, "STATE", onOff, none),
        ROW (DelayPingPong, "PING PONG", onOff, none),
        ROW (DelayStereo, "STEREO", knob, none),
        ROW (DelaySyncMode, "MODE", radio, none),
        ROW (DelayLowPass, "LOW PASS", knob, none),
        ROW (DelayHighPass, "HIGH PASS", knob, none),
        ROW (DelayFreeTime, "TIME", knob, none),
        ROW (DelaySyncTime, "TIME", knob, none),
        ROW (DelayFeedback, "FEEDBACK", knob, none),
        ROW (DelayMix, "MIX", knob, none),
        ROW (ReverbState, "STATE", onOff, none),
        ROW (ReverbLowCut, "LOW CUT", knob, none),
        ROW (ReverbPreDelay, "PRE DELAY", knob, none),
        ROW (ReverbRoomSize, "ROOM SIZE", knob, none),
        ROW (ReverbModulationRate, "MOD. RATE", knob, none),
        ROW (ReverbModulationAmount, "MOD. AMOUNT", knob, none),
        ROW (ReverbShimmerPitch, "SHIMMER PITCH", knob, none),
        ROW (ReverbShimmerDelayTime, "SHIMMER DELAY TIME", knob, none),
        ROW (ReverbShimmerAmount, "SHIMMER AMOUNT", knob, none),
        ROW (ReverbLength, "LENGTH", knob, none),
        ROW (ReverbColor, "COLOR", knob, none),
        ROW (ReverbMix, "MIX", knob, none),
    };

#undef ROW

    // initialise() runs in the constructor because controlMap, pages and sections are filled by
    // it.
    struct Fixture
    {
        Fixture() { design.initialise(); }

        // Uses at(), so an index with no descriptor throws std::out_of_range; the first test
        // checks the count before calling it.
        const ControlDescriptor& descriptor (int index) const { return design.controlMap.at (index); }

        // A separate parameter list used to look up ids, ranges and kinds by index.
        TindrelParameterList parameters;
        TindrelDesign design;
    };

    // Collects every index that every section reports, in section order and with duplicates kept,
    // so the placement test can count how often each one appears.
    std::vector<int> placedIndices (const PluginDesign& design)
    {
        std::vector<int> placed;

        for (auto* section : design.getSections())
            for (auto index : section->getParameterIndices())
                placed.push_back (index);

        return placed;
    }
}

TEST (TindrelDesign, ControlsMatchTheProductTable)
{
    Fixture f;
    // ASSERT stops the test at once if a table edit changes the row count, before any row is
    // checked.
    ASSERT_EQ (controlTable.size(), 127u);
    EXPECT_EQ (f.design.controlMap.size(), 127u);

    for (const auto& row : controlTable)
    {
        SCOPED_TRACE (row.id);
        ASSERT_EQ (f.design.controlMap.count (row.index), 1u);
        ASSERT_NE (f.parameters.findEntry (row.index), nullptr);
        EXPECT_EQ (f.parameters.getEntry (row.index).id, row.id);

        const auto& d = f.descriptor (row.index);
        EXPECT_EQ (d.title, row.title);
        EXPECT_EQ (d.typeCode, row.kind);
        // For example, VibratoSpeed is ticked right and must carry {false, true}, and
        // VibratoAmount, ticked left, {true, false}.
        EXPECT_EQ (d.styleFlags, (std::vector<bool> { row.tick == Tick::left, row.tick == Tick::right }));
        EXPECT_TRUE (d.values.empty());
        // Every table control keeps the default descriptor colour of opaque black, no values and
        // no prebuilt component.
        EXPECT_EQ (d.colour, juce::Colour (0xff000000));
        EXPECT_EQ (d.prebuilt, nullptr);
    }
}

// The tallies must match the table exactly: 1 + 71 + 13 + 2 + 1 + 13 + 3 + 15 + 1 + 3 + 3 + 1 =
// 127 controls. Because whole maps are compared, a kind missing from the list also fails.
TEST (TindrelDesign, ControlKindsAreCountedAsTheTableHasThem)
{
    Fixture f;
    std::map<int, int> counts;

    for (const auto& [index, d] : f.design.controlMap)
        ++counts[d.typeCode];

    const std::map<int, int> expected {
        { TindrelDesign::slider, 1 },     { TindrelDesign::knob, 71 },       { TindrelDesign::onOff, 13 },
        { TindrelDesign::pushButton, 2 }, { TindrelDesign::filterPad, 1 },   { TindrelDesign::radio, 13 },
        { TindrelDesign::meter, 3 },      { TindrelDesign::dropdown, 15 },   { TindrelDesign::stepEditor, 1 },
        { TindrelDesign::envelope, 3 },   { TindrelDesign::curve, 3 },       { TindrelDesign::sampleDisplay, 1 },
    };

    EXPECT_EQ (counts, expected);
}

// What each kind of control needs of its parameter: the editor binds a knob, slider,
// switch or radio to a host parameter, and a meter or display to display values.
TEST (TindrelDesign, EveryControlFitsItsParameter)
{
    Fixture f;

    for (const auto& [index, d] : f.design.controlMap)
    {
        const auto& entry = f.parameters.getEntry (index);
        SCOPED_TRACE (entry.id);
        // Null for indices that are display-only, such as meters, buttons and the sample display;
        // several cases below depend on that.
        auto* parameter = f.parameters.getParameter (index);

        switch (d.typeCode)
        {
            case TindrelDesign::knob:
            case TindrelDesign::slider:
            case TindrelDesign::envelope:
            case TindrelDesign::curve:
            case TindrelDesign::filterPad:
            case TindrelDesign::stepEditor:
                EXPECT_NE (parameter, nullptr);
                break;

            case TindrelDesign::onOff:
                // ASSERT_NE inside the loop ends the whole test on the first control without a
                // parameter, so later controls go unchecked after such a failure.
                ASSERT_NE (parameter, nullptr);
                EXPECT_EQ (parameter->valueKind, ValueKind::toggle);
                break;

            case TindrelDesign::radio:
                // One button per value of the parameter.
                ASSERT_NE (parameter, nullptr);
                // For example, ArpeggiatorPlayMode has five option texts, so its parameter must
                // run from 0 to 4.
                EXPECT_EQ ((float) d.labels.size(), parameter->max - parameter->min + 1.0f);
                EXPECT_EQ (parameter->min, 0.0f);
                break;

            case TindrelDesign::dropdown:
                ASSERT_NE (parameter, nullptr);

                // PreFilterShape is the only dropdown with its own fixed texts, four of them for a
                // range of 0 to 3; the others fill their lists from the parameter's modulation
                // targets and choices.
                if (index == PreFilterShape)
                {
                    EXPECT_EQ ((float) d.labels.size(), parameter->max - parameter->min + 1.0f);
                }
                else
                {
                    // A modulation destination lists its own targets.
                    EXPECT_TRUE (d.labels.empty());
                    EXPECT_NE (parameter->modulationTargets, nullptr);
                    EXPECT_FALSE (parameter->choices.empty());
                }
                break;

            case TindrelDesign::meter:
                EXPECT_EQ (parameter, nullptr);
                EXPECT_GT (entry.displayValueCount, 0);
                break;

            case TindrelDesign::pushButton:
            case TindrelDesign::sampleDisplay:
                EXPECT_EQ (parameter, nullptr);
                break;

            default:
                ADD_FAILURE() << "unexpected kind " << d.typeCode;
        }

        // Only radios and the PreFilterShape dropdown may carry labels; every other control must
        // have none.
        if (d.typeCode != TindrelDesign::radio && ! (d.typeCode == TindrelDesign::dropdown && index == PreFilterShape))
        {
            EXPECT_TRUE (d.labels.empty());
        }
    }
}

TEST (TindrelDesign, OptionTextsAndLinkedParameters)
{
    Fixture f;
    using Texts = std::vector<std::string>;

    const std::map<int, Texts> texts {
        { ArpeggiatorSyncMode, { "Free", "Sync", "Beat" } },
        { ArpeggiatorPlayMode, { "Normal", "Up", "Down", "Up & Down", "Random" } },
        { RecordingSource, { "INPUT", "RESAMPLE" } },
        { SamplerMode, { "Normal", "Granular", "Cloud" } },
        { LoopMode, { "forward", "forward/forward", "forward/backward" } },
        { PreFilterShape, { "Hard", "Soft", "Fold", "Tan H" } },
        { FilterType, { "lowpass", "hipass", "bandpass", "notch" } },
        { Lfo1Waveform, { "sin", "tri", "saw", "isaw", "sqr", "rand" } },
        { Lfo2Waveform, { "sin", "tri", "saw", "isaw", "sqr", "rand" } },
        { Lfo1SyncMode, { "Free", "Beat", "Trig" } },
        { Lfo2SyncMode, { "Free", "Beat", "Trig" } },
        { MotionSeqMode, { "Trig", "Beat" } },
        { MotionSeqDispatch, { "Global", "Notes" } },
        { DelaySyncMode, { "Free", "Sync" } },
    };

    for (const auto& [index, d] : f.design.controlMap)
    {
        const auto found = texts.find (index);
        // Every control missing from the texts table must have no labels, so a label added
        // anywhere else also fails; the texts are compared in order.
        EXPECT_EQ (d.labels, found != texts.end() ? found->second : Texts {}) << f.parameters.getEntry (index).id;
    }

    using Ids = std::vector<std::string>;
    const std::map<int, Ids> links {
        { ModWheelCurve, { "ModWheelFeedback" } },
        { SlideCurve, { "SlideFeedback", "SlideMode" } },
        { PressureCurve, { "PressureFeedback" } },
        { Sample, { "Reverse", "SampleGain", "SampleStart", "SampleEnd", "LoopStart", "SamplerMode", "LoopMode", "LoopCrossfade" } },
        { FilterCutoff, { "FilterResonance" } },
        { AmpAttack, { "AmpDecay", "AmpSustain", "AmpRelease", "Velocity" } },
        { FilterAttack, { "FilterDecay", "FilterSustain", "FilterRelease", "VelocityFilterLevel" } },
        { EnvelopeAttack, { "EnvelopeDecay", "EnvelopeSustain", "EnvelopeRelease", "EnvelopeVelocity" } },
        { MotionSeqStep01, { "MotionSeqStep02", "MotionSeqStep03", "MotionSeqStep04", "MotionSeqStep05", "MotionSeqStep06",
                             "MotionSeqStep07", "MotionSeqStep08", "MotionSeqStep09", "MotionSeqStep10", "MotionSeqStep11",
                             "MotionSeqStep12", "MotionSeqStep13", "MotionSeqStep14", "MotionSeqStep15", "MotionSeqStep16" } },
    };

    for (const auto& [index, d] : f.design.controlMap)
    {
        Ids ids;
        // Indices are turned into ids so that a mismatch prints readable names; vector equality
        // makes the order of the links part of the check.
        for (auto linked : d.linkedParameterIndices)
            ids.push_back (f.parameters.getEntry (linked).id);

        const auto found = links.find (index);
        EXPECT_EQ (ids, found != links.end() ? found->second : Ids {}) << f.parameters.getEntry (index).id;
    }
}

// The 33 parameters without a control of their own are exactly those shown inside the
// composite controls, and the playing step, which nothing shows.
TEST (TindrelDesign, ParametersWithoutControlsAreShownByCompositeControls)
{
    Fixture f;
    std::set<int> linked;

    for (const auto& [index, d] : f.design.controlMap)
        linked.insert (d.linkedParameterIndices.begin(), d.linkedParameterIndices.end());

    std::vector<int> withoutControl;

    for (int index = 0; index < f.parameters.getNumSlots(); ++index)
    {
        if (f.design.hasControl (index))
            continue;

        withoutControl.push_back (index);

        // The playing step is the single parameter allowed to have neither a control nor a link.
        if (index != MotionSeqCurrentStep)
        {
            EXPECT_EQ (linked.count (index), 1u) << f.parameters.getEntry (index).id;
        }
    }

    EXPECT_EQ (withoutControl.size(), 33u);
    EXPECT_FALSE (f.design.hasControl (MotionSeqCurrentStep));
    EXPECT_EQ (f.design.findDescriptor (MotionSeqCurrentStep), nullptr);
}

TEST (TindrelDesign, EveryControlStandsInExactlyOneCellOrAlternate)
{
    Fixture f;
    std::map<int, int> placements;

    for (auto index : placedIndices (f.design))
        ++placements[index];

    // Each control must appear exactly once across all sections. placedIndices includes the
    // alternate cells, so a free/sync pair counts each member once.
    for (const auto& [index, d] : f.design.controlMap)
        EXPECT_EQ (placements[index], 1) << f.parameters.getEntry (index).id;

    // The reverse check: nothing may be placed that lacks a control. With 127 controls each placed
    // once, 127 distinct indices must be placed.
    for (const auto& [index, count] : placements)
        EXPECT_TRUE (f.design.hasControl (index)) << "placed without a control: " << index;

    EXPECT_EQ (placements.size(), 127u);
}

TEST (TindrelDesign, EveryNamedIndexHasAControl)
{
    Fixture f;
    // The design names no parameter index that lacks a control, whether in a section, a rule or a
    // switch.
    EXPECT_EQ (f.design.findIndicesWithoutControl(), std::vector<int> {});

    // Rule conditions and switch selectors watch real parameters.
    for (auto* rule : f.design.getRules())
        for (const auto& condition : rule->conditions)
            EXPECT_NE (f.parameters.getParameter (condition.parameterIndex), nullptr) << condition.parameterIndex;

    for (auto* controlSwitch : f.design.getSwitches())
        EXPECT_NE (f.parameters.getParameter (controlSwitch->parameterIndex), nullptr) << controlSwitch->parameterIndex;
}

// The check itself: a design that names a parameter without a control is caught.
TEST (PluginDesign, IndicesWithoutAControlAreFound)
{
    // Section cell 1 also names 2, and cell 3 stands alone. The rule watches 1 and targets 1 and
    // 4. The switch on 1 chooses between {3} and {5}. Index 1 has a normal descriptor and 2 has
    // kind -1. 5 has only a prebuilt component, and 3 and 4 have no descriptor.
    struct SmallDesign : PluginDesign
    {
        SmallDesign() : PluginDesign (100, 50, 0.5f, 2.0f)
        {
            section = std::make_unique<Section> (std::vector<SectionColumn> { { { SectionCell (1, { 2 }), SectionCell (3) }, 1.0f } },
                                                 "S", juce::Colours::red, false);
            page = std::make_unique<Page> (std::vector<PageSectionEntry> { { section.get(), 1.0f } }, "P");
            rule = std::make_unique<ControlRule> (std::vector<ControlRuleCondition> { { 1, {} } }, std::vector<int> { 1, 4 });
            controlSwitch = std::make_unique<ControlSwitch> (1, std::vector<std::vector<int>> { { 3 }, { 5 } });
        }

        std::vector<ControlRule*> getRules() override { return { rule.get() }; }
        std::vector<ControlSwitch*> getSwitches() override { return { controlSwitch.get() }; }
        std::vector<Page*> createPages() override { return { page.get() }; }

        std::map<int, ControlDescriptor> createControlMap() override
        {
            std::map<int, ControlDescriptor> map;
            map[1] = ControlDescriptor ("one", 2, {}, {}, { false, false }, {});
            map[2] = ControlDescriptor ("two", -1, {}, {}, { false, false }, {});   // described, but no control
            map[5] = ControlDescriptor();
            map[5].prebuilt = &prebuilt;
            return map;
        }

        // A do-nothing container that descriptor 5 points at, so that index counts as having a
        // control without a kind.
        struct Prebuilt : UIContainer
        {
            Prebuilt() : UIContainer ("x") {}
            void attachToState (juce::AudioProcessorValueTreeState&) override {}
        } prebuilt;

        std::unique_ptr<Section> section;
        std::unique_ptr<Page> page;
        std::unique_ptr<ControlRule> rule;
        std::unique_ptr<ControlSwitch> controlSwitch;
    };

    SmallDesign design;
    design.initialise();
    // Traced: 2 counts as missing because kind -1 is not a control, 3 and 4 because they have no
    // descriptor, while 1 has a kind and 5 a prebuilt; the result comes back in ascending order.
    EXPECT_EQ (design.findIndicesWithoutControl(), (std::vector<int> { 2, 3, 4 }));
    EXPECT_TRUE (design.hasControl (5));
    // Index 6 is named nowhere and has no descriptor.
    EXPECT_FALSE (design.hasControl (6));
}

TEST (TindrelDesign, PagesAndSections)
{
    Fixture f;

    struct SectionRow
    {
        const char* page;
        const char* title;
        juce::uint32 colour;
        float widthWeight;
        bool titleShown;
        // For example, each column of every GENERAL section adds up to three units; every ADSR
        // column adds up to two.
        float units;   // every column adds up to this many vertical units
    };

    const std::vector<SectionRow> table {
        { "GENERAL", "VOLUME", 0xff54bd61, 1, true, 3 },
        { "GENERAL", "VOICES", 0xffffa600, 2, true, 3 },
        { "GENERAL", "MOD. WHEEL", 0xffffcc00, 1.5f, true, 3 },
        { "GENERAL", "SLIDE", 0xffff6759, 1.5f, true, 3 },
        { "GENERAL", "PRESSURE", 0xff977be4, 1.5f, true, 3 },
        { "GENERAL", "ARPEGGIATOR", 0xff00b8f8, 3, true, 3 },
        { "SAMPLE", "RECORD", 0xffd3d3d3, 2, false, 10 },
        { "SAMPLE", "SAMPLE", 0xff00b8f8, 9, false, 10 },
        { "SAMPLE", "MODE", 0xffffa600, 2, false, 10 },
        { "FILTER/ADSR", "DRIVE", 0xffff6759, 2, true, 3 },
        { "FILTER/ADSR", "FILTER", 0xff00b8f8, 4, true, 3 },
        { "FILTER/ADSR", "ADSR", 0xffffa600, 3.5f, true, 2 },
        { "MODULATION", "LFO 1", 0xff54bd61, 10, true, 3 },
        { "MODULATION", "LFO 2", 0xff00b8f8, 10, true, 3 },
        { "MODULATION", "ASSIGNBLE EG", 0xffffa600, 12, true, 3 },
        { "MOTION", "", 0xff2ac3f9, 2, true, 3 },
        { "MOTION", "MOTION SEQUENCER", 0xff00b8f8, 6, true, 1 },
        { "MOTION", "", 0xff0099ce, 2, true, 3 },
        { "FXs", "DELAY", 0xffffcc00, 1, true, 3 },
        { "FXs", "REVERB", 0xff00b8f8, 1, true, 3 },
    };

    std::vector<std::string> pageTitles;
    for (auto* page : f.design.pages)
        pageTitles.push_back (page->title);

    EXPECT_EQ (pageTitles, (std::vector<std::string> { "GENERAL", "SAMPLE", "FILTER/ADSR", "MODULATION", "MOTION", "FXs" }));

    std::vector<SectionRow> actual;

    for (auto* page : f.design.pages)
        for (const auto& entry : page->entries)
        {
            // Every section sits alone in a single row of its page at full height, with
            // widthWeight alone sharing out the page width; each section is a child of its page.
            EXPECT_EQ (entry.row, 0);
            EXPECT_EQ (entry.column, 0);
            EXPECT_EQ (entry.heightWeight, 1.0f);
            EXPECT_EQ (entry.section->getParentComponent(), page);

            auto* s = entry.section;
            std::set<float> units;

            for (const auto& column : s->columns)
            {
                float sum = 0.0f;
                for (const auto& cell : column.cells)
                    sum += cell.size + cell.gapBefore;
                // A set collects the column sums, so one entry means every column of the section
                // fills the same height; a section without columns records 0.
                units.insert (sum);
            }

            EXPECT_EQ (units.size(), 1u) << s->title;
            actual.push_back ({ page->title.c_str(), s->title.c_str(), s->colour.getARGB(), entry.widthWeight, ! s->noTitle,
                                units.empty() ? 0.0f : *units.begin() });
        }

    ASSERT_EQ (actual.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (std::string (table[i].page) + " / " + table[i].title);
        EXPECT_STREQ (actual[i].page, table[i].page);
        EXPECT_STREQ (actual[i].title, table[i].title);
        EXPECT_EQ (actual[i].colour, table[i].colour);
        EXPECT_EQ (actual[i].widthWeight, table[i].widthWeight);
        EXPECT_EQ (actual[i].titleShown, table[i].titleShown);
        EXPECT_EQ (actual[i].units, table[i].units);
    }

    // The same page objects on every call, and the design owns twenty sections.
    EXPECT_EQ (f.design.createPages(), f.design.pages);
    EXPECT_EQ (f.design.sections.size(), 20u);
}

TEST (TindrelDesign, SharedCellsAndSpans)
{
    Fixture f;
    // Keyed by the cell's own index; emplace keeps the first cell found if an index appeared
    // twice.
    std::map<int, SectionCell> cells;

    for (auto* section : f.design.getSections())
        for (const auto& column : section->columns)
            for (const auto& cell : column.cells)
                cells.emplace (cell.parameterIndex, cell);

    // The paired controls that share one cell, such as the free and synced rates; every other cell
    // must list no alternates.
    const std::map<int, std::vector<int>> alternates {
        { ArpeggiatorFreeRate, { ArpeggiatorSyncRate } }, { LoopMode, { CloudWindow } },
        { GranularSpeed, { CloudRate } },                 { LoopCrossfade, { GrainSize } },
        { Lfo1FreeRate, { Lfo1SyncRate } },               { Lfo2FreeRate, { Lfo2SyncRate } },
        { MotionSeqTrigForSteps, { MotionSeqStepsPerBeat } }, { DelayFreeTime, { DelaySyncTime } },
    };

    for (const auto& [index, cell] : cells)
    {
        const auto found = alternates.find (index);
        EXPECT_EQ (cell.alternates, found != alternates.end() ? found->second : std::vector<int> {}) << index;
    }

    // Controls that share a place share their title too.
    for (const auto& [index, others] : alternates)
        if (index != LoopMode && index != GranularSpeed && index != LoopCrossfade)
        {
            EXPECT_EQ (f.descriptor (index).title, f.descriptor (others.front()).title) << index;
        }

    // The sample display takes 9 units of span with a size of 7; in the PagesAndSections table the
    // SAMPLE section's columns add up to 10 units.
    EXPECT_EQ (cells.at (Sample).span, 9.0f);
    EXPECT_EQ (cells.at (Sample).size, 7.0f);
    EXPECT_EQ (cells.at (EnvelopeAttack).span, 4.0f);
    EXPECT_EQ (cells.at (SamplerMode).span, 2.0f);

    for (auto curveIndex : { ModWheelCurve, SlideCurve, PressureCurve })
        EXPECT_EQ (cells.at (curveIndex).span, 2.0f);

    // The first amount knob in each of the three modulation sections is preceded by one unit of
    // empty space.
    for (auto amount : { ModWheelAmount1, SlideAmount1, PressureAmount1 })
        EXPECT_EQ (cells.at (amount).gapBefore, 1.0f);
}

TEST (TindrelDesign, MotionSectionColoursComeFromTheAccent)
{
    const juce::Colour accent (TindrelDesign::accentColour);
    // Brightening and darkening the accent by 0.2 must give exactly the two colours the
    // PagesAndSections table lists for the MOTION side sections.
    EXPECT_EQ (accent.brighter (0.2f).getARGB(), 0xff2ac3f9u);
    EXPECT_EQ (accent.darker (0.2f).getARGB(), 0xff0099ceu);
}

TEST (TindrelDesign, SizeRateCategoriesAndArtwork)
{
    Fixture f;
    EXPECT_EQ (f.design.baseWidth, 1400);
    EXPECT_EQ (f.design.baseHeight, 590);
    EXPECT_EQ (f.design.minScale, 0.5f);
    EXPECT_EQ (f.design.maxScale, 1.2f);
    EXPECT_EQ (f.design.getFrameRate(), 60);
    // 60 frames per second gives 1000 / 60 = 16.67 ms, truncated to 16.
    EXPECT_EQ (f.design.getTimerInterval(), 16);
    EXPECT_TRUE (f.design.hasPresetPackInfo());
    EXPECT_TRUE (f.design.getHeaderExtraA().isNull());
    EXPECT_TRUE (f.design.getHeaderExtraB().isNull());

    EXPECT_EQ (f.design.getPresetCategories(),
               (std::vector<juce::String> { "Arpeggiator", "Bass", "Drum", "Experimental", "Fxs", "Keys",
                                            "Lead", "Mpe", "Pads", "Sequence", "Orchestral", "Choir" }));

    auto* artwork = f.design.getHeaderImage();
    ASSERT_NE (artwork, nullptr);
    EXPECT_TRUE (artwork->hasTagName ("svg"));
    // The header artwork is an SVG on a 400 by 400 view box; the parsed drawable must cover
    // exactly that box.
    EXPECT_EQ (artwork->getStringAttribute ("viewBox"), "0 0 400 400");

    auto drawable = juce::Drawable::createFromSVG (*artwork);
    ASSERT_NE (drawable, nullptr);
    EXPECT_EQ (drawable->getDrawableBounds(), juce::Rectangle<float> (0, 0, 400, 400));
}

TEST (PluginDesign, BaseOperations)
{
    Fixture f;
    PluginDesign& base = f.design;

    // Only the exact string "None" gets the background colour; other capitalisations, a trailing
    // space, the empty string and real parameter ids all get the default colour.
    EXPECT_EQ (base.getColourForName ("None"), juce::Colour (0xff1d1d1d));

    for (const char* name : { "none", "NONE", "None ", "", "Pan", "FilterCutoff" })
        EXPECT_EQ (base.getColourForName (name), juce::Colour (0xffeee2df)) << name;

    // Six pages make 0 to 5 valid, and anything outside, above or below, falls back to page 0.
    EXPECT_EQ (base.validPageIndex (0), 0);
    EXPECT_EQ (base.validPageIndex (5), 5);
    EXPECT_EQ (base.validPageIndex (6), 0);
    EXPECT_EQ (base.validPageIndex (-1), 0);

    // findSection finds a control by its cell or by an alternate, but not a parameter shown only
    // inside a composite, such as AmpDecay in the amplitude envelope.
    EXPECT_EQ (base.findSection (Volume)->title, "VOLUME");
    EXPECT_EQ (base.findSection (Lfo1SyncRate)->title, "LFO 1");   // an alternate
    EXPECT_EQ (base.findSection (AmpDecay), nullptr);              // shown inside the envelope
}

TEST (PluginDesign, TimerFollowsTheFrameRate)
{
    struct RateDesign : TindrelDesign
    {
        int rate = 60;
        int getFrameRate() override { return rate; }
    } design;

    // The interval is 1000 / rate truncated: 30 gives 33 and 1 gives 1000, while zero and negative
    // rates give 0 instead of dividing by zero.
    for (auto [rate, interval] : std::vector<std::pair<int, int>> { { 60, 16 }, { 30, 33 }, { 1, 1000 }, { 0, 0 }, { -5, 0 } })
    {
        design.rate = rate;
        EXPECT_EQ (design.getTimerInterval(), interval) << rate;
    }
}

TEST (PluginDesign, InitialiseReplacesPagesAndControls)
{
    struct CountingDesign : TindrelDesign
    {
        std::map<int, ControlDescriptor> createControlMap() override
        {
            // Counts how often initialise asks for the control map; from the second call on,
            // Volume is left out.
            ++calls;
            auto map = TindrelDesign::createControlMap();
            if (calls > 1)
                map.erase (Volume);
            return map;
        }

        int calls = 0;
    } design;

    design.initialise();
    EXPECT_EQ (design.controlMap.size(), 127u);
    EXPECT_EQ (design.pages.size(), 6u);

    // The edit to Volume is lost: the second initialise replaces the map rather than merging it,
    // so the count drops to 126. Pages are also replaced, not added, staying at 6.
    design.controlMap[Volume].colour = juce::Colours::red;
    design.initialise();
    EXPECT_EQ (design.controlMap.size(), 126u);
    EXPECT_EQ (design.pages.size(), 6u);
    EXPECT_EQ (design.calls, 2);
}
