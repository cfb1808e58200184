/*
 * Turns a parameter, a type code and the linked parameters into the matching UI container. build
 * first asks canBuild whether the code is in range and whether there are enough linked entries or
 * labels for the containers that read them by index. makeContainer then picks the container by
 * code, casting each entry to a host Parameter or a ParameterUI display source as that container
 * needs. sortFilterParameters splits a mixed list of filter parameters into two sets by value
 * kind. A failed check, a code with no case, or a std::exception thrown while building all yield
 * null.
 */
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

#include <exception>

namespace
{
    // Both casts give null for a null entry or one of the other kind, so a container can be handed
    // a null parameter.
    Parameter* asParameter (ParameterBase* p)     { return dynamic_cast<Parameter*> (p); }
    ParameterUI* asDisplay (ParameterBase* p)     { return dynamic_cast<ParameterUI*> (p); }

    std::vector<Parameter*> asParameters (const std::vector<ParameterBase*>& list)
    {
        // Keeps one entry per input, null for those that are not host parameters, so positions
        // still match the linked list.
        std::vector<Parameter*> result;

        for (auto* p : list)
            result.push_back (asParameter (p));

        return result;
    }

    // The parameter followed by the linked ones.
    std::vector<ParameterBase*> withLinked (ParameterBase* first, const std::vector<ParameterBase*>& linked)
    {
        // For first a and linked b, c the result is a, b, c; first is kept even when it is null.
        std::vector<ParameterBase*> all { first };
        all.insert (all.end(), linked.begin(), linked.end());
        return all;
    }

    // The range of a parameter the time-stop pad's view reads; an entry that is no host
    // parameter gives its id over 0..1.
    ParameterRange rangeOf (ParameterBase* p)
    {
        if (auto* parameter = asParameter (p))
            return ParameterRange::of (*parameter);

        return { 0.0f, 1.0f, p != nullptr ? p->id : std::string() };
    }

    // The linked parameter at i as a host parameter; null when there is none.
    Parameter* linkedParameter (const std::vector<ParameterBase*>& linked, size_t i)
    {
        return i < linked.size() ? asParameter (linked[i]) : nullptr;
    }

    // A double filter, bound to its first filter's frequency.
    std::unique_ptr<UIContainer> makeDoubleFilter (ParameterBase* p, std::string n, const std::vector<ParameterBase*>& linked)
    {
        // The bound parameter goes ahead of the linked ones, so it takes the first filter's slot
        // for its kind.
        const auto sets = sortFilterParameters (withLinked (p, linked));
        return std::make_unique<DoubleFilterContainer> (sets.first, sets.second, std::move (n));
    }

    std::unique_ptr<UIContainer> makeContainer (ParameterBase* p, std::string n, int code,
                                                const std::vector<ParameterBase*>& linked,
                                                std::vector<std::string> labels, std::vector<double> values)
    {
        using namespace ContainerType;

        // Cases that read linked[0] or linked[1] directly rely on canBuild having checked the
        // count; the others check empty() or size(), use linkedParameter, or take the whole list.
        switch (code)
        {
            case slider:
                return std::make_unique<SliderContainer> (asParameter (p), std::move (n), std::move (labels));

            case doubleSlider:
                return std::make_unique<DoubleSliderContainer> (asParameter (p), asParameter (linked[0]), std::move (n), std::move (values));

            case knob:
            {
                auto container = std::make_unique<KnobContainer> (asParameter (p), std::move (n), std::move (labels));

                // The knob's activity display is optional: the first linked entry when there is
                // one.
                if (! linked.empty())
                    container->activitySource = asDisplay (linked[0]);

                return container;
            }

            case waveformKnob:
                return std::make_unique<WaveformKnobContainer> (asParameter (p), std::move (n), std::move (labels));

            case onOff:
                return std::make_unique<OnOffContainer> (asParameter (p), std::move (n), std::move (labels));

            case onOffGroup:
                return std::make_unique<OnOffGroupContainer> (withLinked (p, linked), std::move (n), std::move (labels));

            case bitFlagsGroup:
                return std::make_unique<BitFlagsGroupContainer> (asParameter (p), std::move (n), std::move (labels));

            case simpleButton:
            {
                // The buttons act on display-only entries (LOAD, CROP): bound to the entry
                // itself, so the delegate can tell them apart.
                auto container = std::make_unique<SimpleButtonContainer> (asParameter (p), std::move (n));
                container->setParameter (p);
                return container;
            }

            case xyPad:
                return std::make_unique<XYPlainContainer> (asParameter (p), asParameter (linked[0]), std::move (n));

            case timeStopPad:
            {
                auto container = std::make_unique<TimeStopXYControlContainer> (asParameter (p), asParameter (linked[0]), std::move (n));
                // The third value and its range come from the second linked entry; rangeOf still
                // gives a 0..1 range when that entry is only a display value.
                container->view.thirdSource = asParameter (linked[1]);
                container->view.thirdRange = rangeOf (linked[1]);
                return container;
            }

            case midiPad:
                // The third parameter stays null when only one entry is linked.
                return std::make_unique<XYMidiContainer> (asParameter (p), asParameter (linked[0]),
                                                          linked.size() >= 2 ? asParameter (linked[1]) : nullptr, std::move (n));

            case radio:
                return std::make_unique<RadioContainer> (asParameter (p), std::move (n), std::move (labels));

            case peakMeter:
                return std::make_unique<PeakMeterContainer> (asDisplay (p), std::move (n));

            case led:
                return std::make_unique<LEDContainer> (asDisplay (p), std::move (n));

            case dropdown:
                // The dropdown takes the entry uncast, whether it is a display value or a host
                // parameter.
                return std::make_unique<DropdownListContainer> (p, std::move (n), std::move (labels), std::move (values));

            case mutableRows:
                // The rows are the bound parameter followed by the linked ones, in that order.
                return std::make_unique<MutableContainer> (asParameters (withLinked (p, linked)), std::move (n));

            case sampleView:
                return std::make_unique<SampleViewContainer> (asDisplay (p), linked, std::move (n));

            case doubleFilter:
                return makeDoubleFilter (p, std::move (n), linked);

            case filterPad:
                return std::make_unique<FilterContainer> (asParameter (p), asParameter (linked[0]), std::move (n));

            case curveSequencer:
                return std::make_unique<CurveSequencerContainer> (asParameter (p), asParameters (linked), std::move (n));

            case envelope:
                return std::make_unique<ADSRContainer> (asParameter (p), asParameters (linked), std::move (n));

            case simpleCurve:
                return std::make_unique<SimpleCurveContainer> (asParameter (p), std::move (n),
                                                               ! linked.empty() ? asDisplay (linked[0]) : nullptr,
                                                               linked.size() >= 2 ? asParameter (linked[1]) : nullptr);

            case multiOscilloscope:
                return std::make_unique<MultiOscilloscopeContainer> (asDisplay (p), std::move (n));

            case granulizer:
                return std::make_unique<GranulizerViewContainer> (asDisplay (p), std::move (n));

            case stepSequencer:
                return std::make_unique<StepSequencerContainer> (asParameter (p), asParameters (linked), std::move (n));

            case waveshaper:
                // canBuild allows either no linked entry or at least two, so either both are null
                // or both are looked up.
                return std::make_unique<WaveshaperViewContainer> (asParameter (p), std::move (n), linkedParameter (linked, 0),
                                                                  linkedParameter (linked, 1));

            case phaser:
                return std::make_unique<PhaserViewContainer> (asParameter (p), asParameter (linked[0]), std::move (n));

            case firefly:
                return std::make_unique<FireflyViewContainer> (asDisplay (p), std::move (n));

            case wavetable:
                return std::make_unique<WavetableViewContainer> (asParameter (p), asParameter (linked[0]), std::move (n));

            case tableWaveshaper:
                return std::make_unique<TableWaveshaperViewContainer> (asParameter (p), asParameter (linked[0]),
                                                                       asParameter (linked[1]), std::move (n));

            // The dynamics views draw what their display values give even without the
            // parameters their drags move.
            case compressor:
                return std::make_unique<CompressorViewContainer> (asDisplay (p), std::move (n), linkedParameter (linked, 0),
                                                                  linkedParameter (linked, 1));

            case doubleCompressor:
                return std::make_unique<DoubleCompressorViewContainer> (asDisplay (p), std::move (n), linkedParameter (linked, 0),
                                                                        linkedParameter (linked, 1));

            case multibandCompressor:
                return std::make_unique<MultibandCompressorContainer> (asDisplay (p), asParameters (linked), std::move (n));

            // Any code without a case gives null here as well.
            default:
                return nullptr;
        }
    }
}

std::pair<FilterParameterSet, FilterParameterSet> sortFilterParameters (const std::vector<ParameterBase*>& candidates)
{
    std::pair<FilterParameterSet, FilterParameterSet> sets;

    // The first filter takes a slot's first candidate, the second every later one.
    auto place = [&sets] (Parameter* FilterParameterSet::* slot, Parameter* parameter)
    {
        // Each slot fills on its own: the first frequency goes to the first set and the second to
        // the second set, while a third replaces the second set's.
        if (sets.first.*slot == nullptr)
            sets.first.*slot = parameter;
        else
            sets.second.*slot = parameter;
    };

    for (auto* candidate : candidates)
    {
        auto* parameter = asParameter (candidate);

        if (parameter == nullptr)
            continue;

        // Entries that are not host parameters, or whose kind is none of these three, are skipped.
        switch (parameter->valueKind)
        {
            case ValueKind::frequency:
                place (&FilterParameterSet::frequency, parameter);
                break;

            case ValueKind::decibels:
                // The "Res" match is case-sensitive; any decibel parameter without it counts as
                // gain.
                place (parameter->id.find ("Res") != std::string::npos ? &FilterParameterSet::resonance : &FilterParameterSet::gain,
                       parameter);
                break;

            case ValueKind::toggle:
                place (&FilterParameterSet::type, parameter);
                break;

            default:
                break;
        }
    }

    return sets;
}

bool ContainerBuilder::canBuild (int typeCode, size_t linkedCount, size_t labelCount) noexcept
{
    using namespace ContainerType;

    switch (typeCode)
    {
        case doubleSlider:
        case xyPad:
        case midiPad:
        case filterPad:
        case phaser:
        case wavetable:
            // Each of these codes reads linked[0] when built.
            return linkedCount >= 1;

        case timeStopPad:
        case tableWaveshaper:
        case mutableRows:       // three parameters: the bound one and two linked
            // timeStopPad and tableWaveshaper read linked[1] as well.
            return linkedCount >= 2;

        case waveshaper:
            // A single linked entry is refused; none gives a waveshaper without its two optional
            // parameters.
            return linkedCount == 0 || linkedCount >= 2;

        case waveformKnob:
            return labelCount >= 1;

        default:
            // Any other code only has to lie in 0 to count - 1; a negative or larger code gives
            // false.
            return typeCode >= 0 && typeCode < count;
    }
}

std::unique_ptr<UIContainer> ContainerBuilder::build (ParameterBase* parameter, std::string name, int typeCode,
                                                      std::vector<ParameterBase*> linkedParameters,
                                                      std::vector<std::string> labels, std::vector<double> values)
{
    // The check runs before anything is built, so a refusal returns null without constructing
    // anything.
    if (! canBuild (typeCode, linkedParameters.size(), labels.size()))
        return nullptr;

    // A control that cannot be made is left out rather than taking the host down with it.
    try
    {
        return makeContainer (parameter, std::move (name), typeCode, linkedParameters, std::move (labels), std::move (values));
    }
    catch (const std::exception&)
    {
        // Signals in debug builds; release builds carry on and return null.
        jassertfalse;
        return nullptr;
    }
}
