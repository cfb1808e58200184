/*
 * Tests ContainerBuilder, which turns a descriptor into a UI container: an entry, a title, a
 * numeric code, linked entries, labels and numeric values. BuilderRig supplies the builder, host,
 * state, list and entry lookups used here. classOf holds the expected class for each code.
 * exercise puts every built control through one attach, tick, draw and detach cycle as the editor
 * would, so a control that builds but breaks later also fails. The tests cover each code's class
 * and wiring and the minimum number of linked entries each code accepts. They also check how
 * numeric colours are read, robustness against wrong kinds of entry, the instrument's full layout,
 * and how double-filter parameters are split between the two filters.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/BuilderRig.h"
#include "support/ControlTestHost.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/DoubleSliderContainer.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/MutableContainer.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/OnOffGroupContainer.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/controls/XYControlContainer.h"
#include "ui/views/ADSRContainer.h"
#include "ui/views/CompressorViews.h"
#include "ui/views/CurveSequencerContainer.h"
#include "ui/views/DoubleFilterView.h"
#include "ui/views/FilterContainer.h"
#include "ui/views/FireflyView.h"
#include "ui/views/GranulizerView.h"
#include "ui/views/MultiOscilloscopeView.h"
#include "ui/views/MultibandCompressorView.h"
#include "ui/views/PhaserView.h"
#include "ui/views/SampleViewContainer.h"
#include "ui/views/SimpleCurveContainer.h"
#include "ui/views/StepSequencerView.h"
#include "ui/views/TableWaveshaperView.h"
#include "ui/views/WaveshaperView.h"
#include "ui/views/WavetableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <typeindex>

using namespace ParameterIndex;

namespace
{
    using Labels = std::vector<std::string>;

    // The class each code builds.
    std::type_index classOf (int code)
    {
        // Codes 0..32 each name one container class.
        switch (code)
        {
            case 0:  return typeid (SliderContainer);
            case 1:  return typeid (DoubleSliderContainer);
            case 2:  return typeid (KnobContainer);
            case 3:  return typeid (WaveformKnobContainer);
            case 4:  return typeid (OnOffContainer);
            case 5:  return typeid (OnOffGroupContainer);
            case 6:  return typeid (BitFlagsGroupContainer);
            case 7:  return typeid (SimpleButtonContainer);
            case 8:  return typeid (XYPlainContainer);
            case 9:  return typeid (TimeStopXYControlContainer);
            case 10: return typeid (XYMidiContainer);
            case 11: return typeid (FilterContainer);
            case 12: return typeid (DoubleFilterContainer);
            case 13: return typeid (RadioContainer);
            case 14: return typeid (PeakMeterContainer);
            case 15: return typeid (LEDContainer);
            case 16: return typeid (DropdownListContainer);
            case 17: return typeid (MultiOscilloscopeContainer);
            case 18: return typeid (GranulizerViewContainer);
            case 19: return typeid (StepSequencerContainer);
            case 20: return typeid (CurveSequencerContainer);
            case 21: return typeid (WaveshaperViewContainer);
            case 22: return typeid (PhaserViewContainer);
            case 23: return typeid (MutableContainer);
            case 24: return typeid (ADSRContainer);
            case 25: return typeid (FireflyViewContainer);
            case 26: return typeid (WavetableViewContainer);
            case 27: return typeid (TableWaveshaperViewContainer);
            case 28: return typeid (SimpleCurveContainer);
            case 29: return typeid (CompressorViewContainer);
            case 30: return typeid (MultibandCompressorContainer);
            case 31: return typeid (DoubleCompressorViewContainer);
            case 32: return typeid (SampleViewContainer);
            // Any other code maps to void, which no built control's dynamic type can equal.
            default: return typeid (void);
        }
    }

    class Builder : public ::testing::Test, protected BuilderRig
    {
    protected:
        // Turns parameter indices into entries so that cases can be written as plain index lists.
        std::unique_ptr<UIContainer> build (int index, int code, std::initializer_list<int> linked, Labels labels = {},
                                            std::vector<double> values = {})
        {
            return builder.build (entry (index), "control", code, entries (linked), std::move (labels), std::move (values));
        }

        // Attaches, places and ticks a control as the editor does, and draws it.
        void exercise (UIContainer& control)
        {
            // Attaching to the host's state connects the control to the parameters, which the
            // ticks and the draw then use.
            host.add (control, { 10, 10, 200, 150 }, &state);
            host.tick();
            host.tick();
            (void) host.createComponentSnapshot (control.getBounds(), true, 1.0f);
            // Removing the control and clearing host.controls lets the next case start from an
            // empty host.
            host.removeChildComponent (&control);
            host.controls.clear();
        }
    };
}

TEST_F (Builder, EachCodeBuildsItsClass)
{
    struct Case { int code; int index; std::initializer_list<int> linked; Labels labels; };
    // Each case gives a code enough linked entries and labels for its kind; for example 24 takes
    // four, and 32 takes eight.
    const Case cases[] = {
        { 0, Volume, {}, {} },
        { 1, DelayHighPass, { DelayLowPass }, {} },
        { 2, Volume, {}, {} },
        { 3, AmpSustain, {}, { "waveform|sin|sqr" } },
        { 4, DelayState, {}, {} },
        { 5, DelayState, { DelayPingPong, DelaySyncMode }, { "ON", "PING", "SYNC" } },
        { 6, MotionSeqLength, {}, {} },
        { 7, Volume, {}, {} },
        { 8, Fine, { SampleGain }, {} },
        { 9, Fine, { SampleGain, DelayState }, {} },
        { 10, Fine, { SampleGain, DelayState }, {} },
        { 11, FilterCutoff, { FilterResonance }, {} },
        { 12, FilterCutoff, { FilterResonance, FilterType }, {} },
        { 13, FilterType, {}, { "lowpass", "hipass", "bandpass", "notch" } },
        { 14, Peak, {}, {} },
        { 15, ModWheelFeedback, {}, {} },
        { 16, LoopMode, {}, { "Off", "Forward", "PingPong" } },
        { 17, Peak, {}, {} },
        { 18, Sample, {}, {} },
        { 19, MotionSeqStep01, { MotionSeqStep02, MotionSeqStep03 }, {} },
        { 20, MotionSeqStep01, { MotionSeqStep02, MotionSeqStep03 }, {} },
        { 21, ModWheelCurve, {}, {} },
        { 22, Fine, { Tune }, {} },
        { 23, Volume, { SampleGain, Octave }, {} },
        { 24, AmpAttack, { AmpDecay, AmpSustain, AmpRelease, Velocity }, {} },
        { 25, Peak, {}, {} },
        { 26, Fine, { Tune }, {} },
        { 27, Fine, { Tune, Octave }, {} },
        { 28, ModWheelCurve, { ModWheelFeedback }, {} },
        { 29, Peak, { Fine, Tune }, {} },
        { 30, Peak, { Fine, Tune, Octave, SampleGain, Glide, Volume }, {} },
        { 31, Peak, { Fine, Tune }, {} },
        { 32, Sample, { Reverse, SampleGain, SampleStart, SampleEnd, LoopStart, SamplerMode, LoopMode, LoopCrossfade }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        auto control = build (c.index, c.code, c.linked, c.labels);
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (std::type_index (typeid (*control)), classOf (c.code));
        EXPECT_EQ (control->parameter, entry (c.index));
        // The title is stored in capitals.
        EXPECT_EQ (control->name, "CONTROL");
        EXPECT_EQ (control->delegate, nullptr);
        exercise (*control);
    }
}

// A descriptor with fewer linked parameters (or labels) than its kind needs, and a code
// that names no kind, build nothing, and throw nothing.
TEST_F (Builder, ShortDescriptorsAndUnknownCodesBuildNothing)
{
    struct Case { int code; std::initializer_list<int> linked; Labels labels; };
    // Codes 1, 8, 10, 11, 22 and 26 need at least one linked entry, while 9, 23 and 27 need two.
    // Code 3 needs a label, and 21 refuses exactly one. Codes -1, 33, 1000 and the lowest int name
    // no kind.
    const Case cases[] = {
        { 1, {}, {} }, { 8, {}, {} }, { 9, { SampleGain }, {} }, { 10, {}, {} }, { 11, {}, {} },
        { 21, { Tune }, {} }, { 22, {}, {} }, { 23, { SampleGain }, {} }, { 26, {}, {} },
        { 27, { Tune }, {} }, { 3, {}, {} },
        { -1, {}, {} }, { 33, {}, {} }, { 1000, { Tune, Octave }, {} }, { std::numeric_limits<int>::min(), {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        std::unique_ptr<UIContainer> control;
        // Failure shows as a null result, never as an exception.
        EXPECT_NO_THROW (control = build (Fine, c.code, c.linked, c.labels));
        EXPECT_EQ (control, nullptr);
    }

    // Enough, or none where none is allowed, builds.
    EXPECT_NE (build (ModWheelCurve, 21, {}), nullptr);
    EXPECT_NE (build (ModWheelCurve, 21, { Fine, Tune }), nullptr);
    EXPECT_NE (build (Fine, 10, { SampleGain }), nullptr);

    // The dynamics views draw their curves without the parameters their drags move.
    EXPECT_NE (build (Peak, 29, { Fine }), nullptr);
    EXPECT_NE (build (Peak, 31, {}), nullptr);
    EXPECT_NE (build (Peak, 30, { Fine, Tune }), nullptr);
}

TEST_F (Builder, KnobActivityComesFromADisplayEntryOnly)
{
    auto plain = build (Volume, 2, {});
    // Lfo1Meter is a display entry, which becomes the knob's activity source; a host parameter
    // such as Fine is ignored for this.
    auto withDisplay = build (Volume, 2, { Lfo1Meter });
    auto withHost = build (Volume, 2, { Fine });

    EXPECT_EQ (dynamic_cast<KnobContainer&> (*plain).activitySource, nullptr);
    EXPECT_EQ (dynamic_cast<KnobContainer&> (*withDisplay).activitySource, entry (Lfo1Meter));
    EXPECT_EQ (dynamic_cast<KnobContainer&> (*withHost).activitySource, nullptr);
}

TEST_F (Builder, PadsGetTheirExtraParameters)
{
    auto midi = build (Fine, 10, { SampleGain });
    // With only the two axis parameters linked, the pad has no hold switch.
    EXPECT_EQ (dynamic_cast<XYMidiContainer&> (*midi).holdSwitch, nullptr);
    EXPECT_TRUE (midi->wantsRefresh);

    auto midiWithHold = build (Fine, 10, { SampleGain, DelayState });
    ASSERT_NE (dynamic_cast<XYMidiContainer&> (*midiWithHold).holdSwitch, nullptr);
    // A third linked entry becomes the hold switch's parameter.
    EXPECT_EQ (dynamic_cast<XYMidiContainer&> (*midiWithHold).holdSwitch->parameter, entry (DelayState));

    auto stop = build (Fine, 9, { SampleGain, Glide });
    auto& view = dynamic_cast<TimeStopXYControlContainer&> (*stop).view;
    // For code 9 the third linked entry drives the third source, and every range is keyed by its
    // parameter's id.
    EXPECT_EQ (view.thirdSource, list.getParameter (Glide));
    EXPECT_EQ (view.thirdRange.id, "Glide");
    EXPECT_EQ (view.thirdRange.max, 4000.0f);
    EXPECT_EQ (view.xRange.id, "Fine");
    EXPECT_EQ (view.yRange.id, "SampleGain");
}

TEST_F (Builder, DropdownTakesAnyEntryAndItsValues)
{
    // The values are colours for the items, as numbers, so per-item colours are on; the entry may
    // be any kind, here a meter.
    auto dropdown = build (Peak, 16, {}, { "A", "B" }, { 0xffff6759u, 0xff54bd61u });
    auto& d = dynamic_cast<DropdownListContainer&> (*dropdown);
    EXPECT_EQ (d.parameter, entry (Peak));
    EXPECT_EQ (d.sourceParameter, nullptr);
    EXPECT_TRUE (d.perItemColours);
    EXPECT_EQ (d.items, juce::StringArray ({ "A", "B" }));
}

// Colours given as numbers reach the controls whole, every byte of them; a number that is
// no 32-bit colour leaves the control its own colour.
TEST_F (Builder, ColoursGivenAsNumbersAreReadWhole)
{
    // Integers from 0 to 0xffffffff are colours, and 0 is fully transparent black. Negatives,
    // fractions, values from 2^32 up and non-finite values are rejected, and the control's own
    // colour is kept.
    const auto none = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();
    struct Case { double value; std::optional<juce::uint32> colour; };

    const Case cases[] {
        { 0xff54bd61u, 0xff54bd61u },
        { 0x7f0000ffu, 0x7f0000ffu },
        { 0xffffffffu, 0xffffffffu },
        { 0.0, 0x00000000u },
        { -1.0, std::nullopt },
        { -0.5, std::nullopt },
        { 4294967296.0, std::nullopt },
        { 1.0e300, std::nullopt },
        { 4278255360.5, std::nullopt },
        { none, std::nullopt },
        { infinity, std::nullopt },
        { -infinity, std::nullopt },
    };

    // What the range slider's segments show when the given value is rejected.
    const std::vector<juce::uint32> sliderDefaults { 0xff54bd61, 0xff00b8f8, 0xffff6759 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value, 3));

        // The same value is given for all three segments, so a whole vector of either that colour
        // or the defaults is expected.
        auto range = build (DelayHighPass, 1, { DelayLowPass }, {}, { c.value, c.value, c.value });
        const auto& segments = dynamic_cast<DoubleSliderContainer&> (*range).view->segmentColours;
        EXPECT_EQ (segments, c.colour ? std::vector<juce::uint32> (3, *c.colour) : sliderDefaults);

        // The item given a colour that is none takes the accent, as an item given no colour.
        auto dropdown = build (Peak, 16, {}, { "A", "B", "C" }, { c.value, 0xff977be4u });
        auto& list = dynamic_cast<DropdownListContainer&> (*dropdown);
        std::vector<juce::Colour> items;

        // Collects the colour each menu item was given, in menu order.
        for (juce::PopupMenu::MenuItemIterator it (*list.comboBox.getRootMenu()); it.next();)
            items.push_back (it.getItem().colour);

        const juce::Colour accent (defaultAccentColour);
        // The first item shows the value or, when it is rejected, the accent. The second keeps its
        // own colour, and the third, which was given no value, takes the accent.
        EXPECT_EQ (items, (std::vector<juce::Colour> { c.colour ? juce::Colour (*c.colour) : accent, juce::Colour (0xff977be4), accent }));
    }
}

TEST_F (Builder, MetersAndLampsRefreshFromTheKernel)
{
    auto meter = build (Peak, 14, {});
    auto lamp = build (ModWheelFeedback, 15, {});

    for (auto* c : { meter.get(), lamp.get() })
    {
        EXPECT_TRUE (c->wantsRefresh);
        // The counts and display values are checked after attaching, as the editor attaches before
        // use.
        c->attachToState (state);
    }

    EXPECT_EQ (dynamic_cast<PeakMeterContainer&> (*meter).view.displayValue.count, 2);
    auto& led = dynamic_cast<LEDContainer&> (*lamp).view;
    EXPECT_EQ (led.lampCount, 1);
    EXPECT_FALSE (led.decaying);
    // The lamp reads the kernel's own display values for that index; the pointers are compared,
    // not the contents.
    EXPECT_EQ (led.displayValue.values, processor.getKernel().getDisplayValues (ModWheelFeedback));
}

// Every code with entries of the wrong kinds (casts that give null) and odd labels still
// builds, attaches, ticks and draws without crashing.
TEST_F (Builder, WrongKindsOfEntryNeverCrash)
{
    // Every code from 0 up to ContainerType::count - 1 is paired with a meter entry, a host
    // parameter and a null entry. Linked entries of mismatched kinds, including a null, and two
    // labels are added to each, and every pairing must build and survive exercise.
    for (int code = 0; code < ContainerType::count; ++code)
    {
        SCOPED_TRACE (code);

        for (auto* p : { entry (Peak), entry (Volume), (ParameterBase*) nullptr })
        {
            const auto linked = std::vector<ParameterBase*> { entry (Lfo1Meter), nullptr, entry (Peak), entry (Sample) };
            auto control = builder.build (p, "", code, linked, { "waveform", "b" }, {});
            ASSERT_NE (control, nullptr);
            exercise (*control);
        }
    }
}

// The instrument's own controls, as its layout describes them, all build.
TEST_F (Builder, TheInstrumentsControlsAllBuild)
{
    struct Descriptor { int index; int code; std::vector<int> linked; Labels labels; };
    // Indices are raw numbers, as the layout stores them.
    const Descriptor descriptors[] = {
        { 1, 14, {}, {} },
        { 0, 2, {}, {} },
        { 5, 4, {}, {} },
        { 7, 2, {}, {} },
        { 2, 2, {}, {} },
        { 6, 4, {}, {} },
        { 8, 2, {}, {} },
        { 3, 2, {}, {} },
        { 36, 28, { 40 }, {} },
        { 24, 16, {}, {} },
        { 26, 16, {}, {} },
        { 25, 2, {}, {} },
        { 27, 2, {}, {} },
        { 38, 28, { 42, 39 }, {} },
        { 32, 16, {}, {} },
        { 34, 16, {}, {} },
        { 33, 2, {}, {} },
        { 35, 2, {}, {} },
        { 37, 28, { 41 }, {} },
        { 28, 16, {}, {} },
        { 30, 16, {}, {} },
        { 29, 2, {}, {} },
        { 31, 2, {}, {} },
        { 9, 4, {}, {} },
        { 10, 13, {}, { "Free", "Sync", "Beat" } },
        { 12, 2, {}, {} },
        { 11, 2, {}, {} },
        { 13, 13, {}, { "Normal", "Up", "Down", "Up & Down", "Random" } },
        { 14, 2, {}, {} },
        { 15, 2, {}, {} },
        { 16, 2, {}, {} },
        { 18, 4, {}, {} },
        { 17, 13, {}, { "INPUT", "RESAMPLE" } },
        { 45, 32, { 47, 4, 48, 49, 51, 46, 50, 52 }, {} },
        { 43, 7, {}, {} },
        { 44, 7, {}, {} },
        { 47, 4, {}, {} },
        { 4, 2, {}, {} },
        { 19, 2, {}, {} },
        { 21, 2, {}, {} },
        { 20, 2, {}, {} },
        { 48, 2, {}, {} },
        { 49, 2, {}, {} },
        { 51, 2, {}, {} },
        { 46, 13, {}, { "Normal", "Granular", "Cloud" } },
        { 50, 13, {}, { "forward", "forward/forward", "forward/backward" } },
        { 58, 2, {}, {} },
        { 53, 2, {}, {} },
        { 59, 2, {}, {} },
        { 57, 2, {}, {} },
        { 52, 2, {}, {} },
        { 54, 2, {}, {} },
        { 55, 2, {}, {} },
        { 56, 2, {}, {} },
        { 64, 4, {}, {} },
        { 66, 0, {}, {} },
        { 65, 16, {}, { "Hard", "Soft", "Fold", "Tan H" } },
        { 67, 2, {}, {} },
        { 68, 2, {}, {} },
        { 69, 4, {}, {} },
        { 74, 2, {}, {} },
        { 73, 2, {}, {} },
        { 71, 11, { 72 }, {} },
        { 70, 13, {}, { "lowpass", "hipass", "bandpass", "notch" } },
        { 60, 24, { 61, 62, 63, 22 }, {} },
        { 75, 24, { 76, 77, 78, 23 }, {} },
        { 84, 14, {}, {} },
        { 83, 13, {}, { "sin", "tri", "saw", "isaw", "sqr", "rand" } },
        { 81, 2, {}, {} },
        { 79, 13, {}, { "Free", "Beat", "Trig" } },
        { 85, 16, {}, {} },
        { 87, 16, {}, {} },
        { 82, 2, {}, {} },
        { 80, 2, {}, {} },
        { 86, 2, {}, {} },
        { 88, 2, {}, {} },
        { 94, 14, {}, {} },
        { 93, 13, {}, { "sin", "tri", "saw", "isaw", "sqr", "rand" } },
        { 91, 2, {}, {} },
        { 89, 13, {}, { "Free", "Beat", "Trig" } },
        { 95, 16, {}, {} },
        { 97, 16, {}, {} },
        { 92, 2, {}, {} },
        { 90, 2, {}, {} },
        { 96, 2, {}, {} },
        { 98, 2, {}, {} },
        { 99, 24, { 100, 101, 102, 103 }, {} },
        { 104, 16, {}, {} },
        { 105, 2, {}, {} },
        { 106, 16, {}, {} },
        { 107, 2, {}, {} },
        { 108, 4, {}, {} },
        { 109, 13, {}, { "Trig", "Beat" } },
        { 115, 2, {}, {} },
        { 114, 2, {}, {} },
        { 111, 4, {}, {} },
        { 112, 13, {}, { "Global", "Notes" } },
        { 113, 4, {}, {} },
        { 117, 20, { 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132 }, {} },
        { 110, 2, {}, {} },
        { 134, 16, {}, {} },
        { 136, 16, {}, {} },
        { 116, 2, {}, {} },
        { 135, 2, {}, {} },
        { 137, 2, {}, {} },
        { 138, 4, {}, {} },
        { 139, 4, {}, {} },
        { 143, 2, {}, {} },
        { 140, 13, {}, { "Free", "Sync" } },
        { 141, 2, {}, {} },
        { 142, 2, {}, {} },
        { 144, 2, {}, {} },
        { 145, 2, {}, {} },
        { 146, 2, {}, {} },
        { 147, 2, {}, {} },
        { 148, 4, {}, {} },
        { 150, 2, {}, {} },
        { 149, 2, {}, {} },
        { 154, 2, {}, {} },
        { 155, 2, {}, {} },
        { 156, 2, {}, {} },
        { 157, 2, {}, {} },
        { 158, 2, {}, {} },
        { 159, 2, {}, {} },
        { 151, 2, {}, {} },
        { 152, 2, {}, {} },
        { 153, 2, {}, {} },
    };

    // The count keeps the table complete: adding or dropping a row means updating it here.
    ASSERT_EQ (std::size (descriptors), 127u);

    for (const auto& d : descriptors)
    {
        SCOPED_TRACE (d.index);
        std::vector<ParameterBase*> linked;

        for (auto i : d.linked)
            linked.push_back (entry (i));

        // A dropdown without texts lists its parameter's choices.
        auto labels = d.labels;

        // Only a dropdown with no labels takes its parameter's choices, and only when the list has
        // a parameter at that index.
        if (auto* p = list.getParameter (d.index); d.code == 16 && labels.empty() && p != nullptr)
            labels = p->choices;

        auto control = builder.build (entry (d.index), "title", d.code, linked, labels, {});
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (std::type_index (typeid (*control)), classOf (d.code));
        exercise (*control);
    }
}

// Two filters' parameters in any order: each slot of the first filter takes the first
// parameter of its kind, the second filter the next one.
TEST (DoubleFilterSorting, FirstOfEachKindToTheFirstFilter)
{
    // Each test parameter has the range 0..1 and a value kind, which is what the sort keys on.
    auto make = [] (int index, const char* id, int kind)
    {
        return std::make_unique<Parameter> (index, id, ParameterTraits (0.0f, 1.0f, kind), 0.0f, 0);
    };

    auto cutA = make (0, "CutoffA", ValueKind::frequency), resA = make (1, "ResonanceA", ValueKind::decibels);
    auto cutB = make (2, "CutoffB", ValueKind::frequency), resB = make (3, "ResonanceB", ValueKind::decibels);
    auto gainA = make (4, "GainA", ValueKind::decibels), typeA = make (5, "TypeA", ValueKind::toggle);
    auto other = make (6, "Mix", ValueKind::percent);
    // A display entry is mixed in among the candidates.
    ParameterUI display (7, "Meter", 1);

    std::vector<ParameterBase*> candidates { cutA.get(), resA.get(), &display, cutB.get(), resB.get(), gainA.get(), other.get(), typeA.get() };

    for (int order = 0; order < 6; ++order)
    {
        SCOPED_TRACE (order);
        // Each rotation moves a different candidate to the front, so six orders are tried.
        std::rotate (candidates.begin(), candidates.begin() + 1, candidates.end());

        // Returns whichever of a and b comes earlier in the current order.
        auto first = [&] (Parameter* a, Parameter* b)
        {
            return std::find (candidates.begin(), candidates.end(), a) < std::find (candidates.begin(), candidates.end(), b) ? a : b;
        };

        const auto sets = sortFilterParameters (candidates);
        EXPECT_EQ (sets.first.frequency, first (cutA.get(), cutB.get()));
        // The second filter's frequency is whichever cutoff the first filter did not take.
        EXPECT_EQ (sets.second.frequency, first (cutA.get(), cutB.get()) == cutA.get() ? cutB.get() : cutA.get());
        EXPECT_EQ (sets.first.resonance, first (resA.get(), resB.get()));
        EXPECT_EQ (sets.first.gain, gainA.get());
        // Only one gain and one type exist, so the first filter takes each and the second gets
        // null.
        EXPECT_EQ (sets.second.gain, nullptr);
        EXPECT_EQ (sets.first.type, typeA.get());
        EXPECT_EQ (sets.second.type, nullptr);
    }
}

TEST_F (Builder, DoubleFilterIsBoundToItsFirstFrequency)
{
    auto control = build (Volume, 12, { FilterResonance, DelayLowPass, FilterCutoff });
    ASSERT_NE (control, nullptr);
    // The control's parameter is DelayLowPass, the first frequency among the linked entries, ahead
    // of FilterCutoff, and not the descriptor's own Volume entry.
    EXPECT_EQ (control->parameter, entry (DelayLowPass));
}
