#include "editor/TindrelEditor.h"

#include "core/ParameterIndex.h"
#include "editor/TindrelDesign.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/controls/SliderContainer.h"
#include "ui/views/SampleReadHeadsView.h"

#include <initializer_list>

using namespace ParameterIndex;

namespace
{
    // Calls change (container) for each listed control of that class, then lays it out again.
    template <typename Container, typename Change>
    void adjust (const Editor& editor, std::initializer_list<int> indices, Change&& change)
    {
        for (auto index : indices)
            if (auto* container = dynamic_cast<Container*> (editor.getContainer (index)))
            {
                change (*container);
                container->resized();
                container->repaint();
            }
    }
}

TindrelEditor::TindrelEditor (TindrelProcessor& p)
    : InstrumentEditor (p, std::make_unique<TindrelDesign>(), std::make_unique<ContainerBuilder>()),
      kernel (p.getTindrelKernel())
{
    sampleContainer = dynamic_cast<SampleViewContainer*> (getContainer (Sample));

    applyControlLooks();
    bindSampleDisplay();
    startListening();
}

TindrelEditor::~TindrelEditor()
{
    stopListening();

    // The recorder and the sample store let go of the display before it goes; a chooser
    // still open closes with it.
    if (sampleContainer != nullptr)
        sampleContainer->unbind();
}

//==============================================================================
void TindrelEditor::bindSampleDisplay()
{
    const auto& list = kernel.getParameterList();
    auto& state = processor.getParameterState();
    const int cursorIndices[] = { SampleStart, SampleEnd, LoopStart };

    for (size_t i = 0; i < cursorParameters.size(); ++i)
        cursorParameters[i] = state.getParameter (juce::String (list.getEntry (cursorIndices[i]).id));

    adjust<SimpleButtonContainer> (*this, { LoadSample, CropSample },
                                   [this] (SimpleButtonContainer& c) { c.buttonDelegate = this; });

    if (sampleContainer == nullptr)
        return;

    // Sample start red, sample end yellow, loop start orange.
    const juce::uint32 cursorColours[] = { 0xffff6759, 0xffffcc00, 0xffffa600 };
    auto& controls = sampleContainer->getSampleView().getWindow().getControlView();

    for (int i = 0; i < 3; ++i)
    {
        controls.getCursor (i).accentColour = juce::Colour (cursorColours[i]);
        controls.getCursor (i).repaint();
    }

    // Shows the current sample at once and every load, crop and recording after it.
    sampleContainer->bindTo (static_cast<TindrelProcessor&> (processor));
}

void TindrelEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    InstrumentEditor::parameterChanged (parameterID, newValue);
    keepSampleCursorsInOrder (indexOf (parameterID), newValue);
}

void TindrelEditor::keepSampleCursorsInOrder (int index, float v) noexcept
{
    const auto valueOf = [this] (int slot)
    {
        auto* parameter = cursorParameters[(size_t) slot];
        return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
    };

    enum { start, end, loop };

    switch (index)
    {
        case SampleStart:
            if (v > valueOf (end))     setPendingParameterValue (SampleEnd, v);
            if (v > valueOf (loop))    setPendingParameterValue (LoopStart, v);
            break;

        case SampleEnd:
            if (v < valueOf (start))   setPendingParameterValue (SampleStart, v);
            if (v < valueOf (loop))    setPendingParameterValue (LoopStart, v);
            break;

        case LoopStart:
            if (v < valueOf (start))   setPendingParameterValue (SampleStart, v);
            if (v > valueOf (end))     setPendingParameterValue (SampleEnd, v);
            break;

        default:
            break;
    }
}

void TindrelEditor::timerCallback()
{
    InstrumentEditor::timerCallback();
    updateReadHeads();
}

void TindrelEditor::updateReadHeads()
{
    if (sampleContainer == nullptr)
        return;

    gatherDisplayPoints (kernel.getPolySynth(), readHeads, grains);
    sampleContainer->getSampleView().getWindow().getReadHeadsView().setReadHeads (readHeads, grains);
}

void TindrelEditor::simpleButtonClicked (SimpleButtonContainer* button)
{
    if (button == nullptr || button->parameter == nullptr || sampleContainer == nullptr)
        return;

    if (button->parameter->index == LoadSample)
        sampleContainer->openFileChooser();
    else if (button->parameter->index == CropSample)
        sampleContainer->cropToSelection();
}

void TindrelEditor::applyControlLooks()
{
    adjust<OnOffContainer> (*this, { Record }, [] (OnOffContainer& c)
    {
        c.lookAndFeel.recordStyle = true;
        c.lookAndFeel.iconMode = true;
        c.lookAndFeel.onText = {};
        c.lookAndFeel.offText = {};
    });

    adjust<PeakMeterContainer> (*this, { Peak }, [] (PeakMeterContainer& c)
    {
        c.view.stereo = true;
        c.view.fromBottom = true;
    });

    // Options drawn as the icons their texts name (loop shapes, waveforms, filter types).
    adjust<RadioContainer> (*this, { LoopMode, Lfo1Waveform, Lfo2Waveform, FilterType },
                            [] (RadioContainer& c) { c.lookAndFeel.iconMode = true; });

    adjust<RadioContainer> (*this, { FilterType, SamplerMode }, [] (RadioContainer& c) { c.horizontal = true; });

    // Controls whose section title or neighbours already say what they are.
    adjust<UIContainer> (*this, { Peak, SamplerMode, FilterCutoff, FilterType, Lfo1Meter, Lfo1Waveform, Lfo1SyncMode,
                                  Lfo2Meter, Lfo2Waveform, Lfo2SyncMode, MotionSeqStep01, ModWheelCurve, SlideCurve,
                                  PressureCurve },
                         [] (UIContainer& c) { c.hideTitle(); });

    adjust<SliderContainer> (*this, { PreFilterDrive }, [] (SliderContainer& c) { c.compactWidth = true; });

    adjust<PeakMeterContainer> (*this, { Lfo1Meter, Lfo2Meter }, [] (PeakMeterContainer& c)
    {
        c.view.stereo = false;
        c.view.decibels = false;
        c.view.bipolar = true;
        c.view.fromBottom = true;
    });

    adjust<OnOffContainer> (*this, { PolyMode, Retrigger, ArpeggiatorState, PreFilterState, FilterState, MotionSeqState,
                                     MotionSeqArpReset, MotionSeqGridSnap, DelayState, DelayPingPong, ReverbState, Reverse },
                            [] (OnOffContainer& c) { c.lookAndFeel.squareBox = true; });

    adjust<RadioContainer> (*this, { ArpeggiatorSyncMode, ArpeggiatorPlayMode, MotionSeqMode, MotionSeqDispatch, DelaySyncMode },
                            [] (RadioContainer& c) { c.squareButtons = true; });

    adjust<DropdownListContainer> (*this, { ModWheelDestination1, ModWheelDestination2, SlideDestination1, SlideDestination2,
                                            PressureDestination1, PressureDestination2, Lfo1Destination1, Lfo1Destination2,
                                            Lfo2Destination1, Lfo2Destination2, EnvelopeDestination1, EnvelopeDestination2,
                                            MotionSeqDestination1, MotionSeqDestination2 },
                                   [] (DropdownListContainer& c)
    {
        c.showArrows = false;
        c.previousButton.setVisible (false);
        c.nextButton.setVisible (false);
    });

    adjust<UIContainer> (*this, { FilterCutoff }, [] (UIContainer& c) { c.padBottom = false; });
}
