/*
 * Connects the product design's containers to this instrument's behaviour. The constructor finds
 * the sequencer, sample display and filter pad containers by parameter index and restyles many
 * controls. It also sets up the sequencer grid and binds the sample display, then posts the
 * current sequencer length and randomness so that the first tick applies them. parameterChanged
 * may run on any thread, so it only stores atomics, posts to reactions or queues pending parameter
 * values. timerCallback, on the message thread, applies these and also draws the playing step, the
 * read heads and the warning's visibility.
 */
#include "editor/TindrelEditor.h"

#include "core/ParameterIndex.h"
#include "editor/TindrelDesign.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIFonts.h"
#include "ui/views/CurveSequencerContainer.h"
#include "ui/views/FilterContainer.h"
#include "ui/views/SampleReadHeadsView.h"

#include <cmath>
#include <initializer_list>

using namespace ParameterIndex;

namespace
{
    // Calls change (container) for each listed control of that class, then lays it out again.
    template <typename Container, typename Change>
    void adjust (const Editor& editor, std::initializer_list<int> indices, Change&& change)
    {
        // An index with no container, or with a container of another class, is skipped silently,
        // so one index can appear in several adjust calls with different classes (FilterType is
        // adjusted both as a RadioContainer and as a UIContainer).
        for (auto index : indices)
            if (auto* container = dynamic_cast<Container*> (editor.getContainer (index)))
            {
                change (*container);
                // The container is laid out again after each change, so layout flags such as
                // horizontal, showTitle or compactWidth take effect at once.
                container->resized();
                container->repaint();
            }
    }

    // The guide positions run i / 24 for i = 0..24, so both edges get a line and i = 12 falls
    // exactly on 0.5.
    constexpr int numGuideLines = 25;
}

const char* const TindrelEditor::recordingWarningText
    = "Recording input might not function in your DAW. Please check its documentation.";

TindrelEditor::TindrelEditor (TindrelProcessor& p)
    : InstrumentEditor (p, std::make_unique<TindrelDesign>(), std::make_unique<ContainerBuilder>()),
      kernel (p.getTindrelKernel()),
      warningHost (isRecordingWarningHost())
{
    // parameterChanged posts a value to the first reaction whose index matches; applyReactions
    // takes it on the tick.
    reactions.push_back (std::make_unique<ParameterReaction> (MotionSeqLength));
    reactions.push_back (std::make_unique<ParameterReaction> (MotionSeqRandomness));

    // The sequencer is found through its first step's index; every later use checks it for null.
    sequencerContainer = dynamic_cast<CurveSequencerContainer*> (getContainer (MotionSeqStep01));
    sampleContainer = dynamic_cast<SampleViewContainer*> (getContainer (Sample));

    if (auto* filter = dynamic_cast<FilterContainer*> (getContainer (FilterCutoff)))
        filterView = &filter->view;

    // A raw atomic, read lock-free from parameterChanged on whatever thread calls it.
    recordingSource = p.getParameterState().getRawParameterValue ("RecordingSource");

    // The filter type is copied from the current value here because parameterChanged only reports
    // later changes.
    applyControlLooks();
    setUpSequencer();

    if (filterView != nullptr)
    {
        // For example, a value of 2.0 gives 2 (band-pass), and 3.7 rounds to 4 and falls back to
        // 0.
        filterView->filterType = filterTypeFor (p.getParameterValue (FilterType));
        filterView->needsRepaint = true;
    }

    // This fills cursorParameters, which keepSampleCursorsInOrder reads; any slot left unset reads
    // as 0.
    bindSampleDisplay();

    // The first tick applies the sequencer's length and randomness as they are now.
    for (auto& reaction : reactions)
        reaction->post (p.getParameterValue (reaction->parameterIndex));

    // Listening starts last, after every pointer that parameterChanged reads has been set.
    setUpRecordingWarning();
    startListening();
}

TindrelEditor::~TindrelEditor()
{
    // Listening stops before the sample display is unbound.
    stopListening();

    // The recorder and the sample store let go of the display before it goes; a chooser
    // still open closes with it.
    if (sampleContainer != nullptr)
        sampleContainer->unbind();
}

//==============================================================================
void TindrelEditor::bindSampleDisplay()
{
    // The entry list maps an index to its parameter id. The order of cursorIndices fixes the
    // slots: 0 start, 1 end, 2 loop.
    const auto& list = kernel.getParameterList();
    auto& state = processor.getParameterState();
    const int cursorIndices[] = { SampleStart, SampleEnd, LoopStart };

    for (size_t i = 0; i < cursorParameters.size(); ++i)
        cursorParameters[i] = state.getParameter (juce::String (list.getEntry (cursorIndices[i]).id));

    // The buttons get this delegate even without a sample display; simpleButtonClicked then
    // returns early.
    adjust<SimpleButtonContainer> (*this, { LoadSample, CropSample },
                                   [this] (SimpleButtonContainer& c) { c.buttonDelegate = this; });

    if (sampleContainer == nullptr)
        return;

    // Sample start red, sample end yellow, loop start orange.
    const juce::uint32 cursorColours[] = { 0xffff6759, 0xffffcc00, 0xffffa600 };
    // Cursor i takes cursorColours[i], matching the slot order of cursorParameters.
    auto& controls = sampleContainer->getSampleView().getWindow().getControlView();

    for (int i = 0; i < 3; ++i)
    {
        controls.getCursor (i).accentColour = juce::Colour (cursorColours[i]);
        controls.getCursor (i).repaint();
    }

    // Shows the current sample at once and every load, crop and recording after it.
    sampleContainer->bindTo (static_cast<TindrelProcessor&> (processor));
}

// v is the new value in the parameter's own range, and valueOf converts the stored normalised
// values to the same range. Example: start 0.2, end 0.5, loop 0.3; moving start to 0.4 sets loop
// to 0.4 (0.4 > 0.3) and leaves end alone (0.4 < 0.5).
void TindrelEditor::keepSampleCursorsInOrder (int index, float v) noexcept
{
    const auto valueOf = [this] (int slot)
    {
        auto* parameter = cursorParameters[(size_t) slot];
        return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
    };

    // The slot numbers follow the order of cursorIndices in bindSampleDisplay.
    enum { start, end, loop };

    switch (index)
    {
        case SampleStart:
            if (v > valueOf (end))     setPendingParameterValue (SampleEnd, v);
            if (v > valueOf (loop))    setPendingParameterValue (LoopStart, v);
            break;

        case SampleEnd:
            // Lowering end below start or loop pulls them down to the same value.
            if (v < valueOf (start))   setPendingParameterValue (SampleStart, v);
            if (v < valueOf (loop))    setPendingParameterValue (LoopStart, v);
            break;

        case LoopStart:
            // Loop start stays between the two: below start it pulls start down, and past end it
            // pushes end up.
            if (v < valueOf (start))   setPendingParameterValue (SampleStart, v);
            if (v > valueOf (end))     setPendingParameterValue (SampleEnd, v);
            break;

        default:
            break;
    }
}

void TindrelEditor::updateReadHeads()
{
    if (sampleContainer == nullptr)
        return;

    // The vectors are members, so they are reused each tick.
    gatherDisplayPoints (kernel.getPolySynth(), readHeads, grains);
    sampleContainer->getSampleView().getWindow().getReadHeadsView().setReadHeads (readHeads, grains);
}

void TindrelEditor::simpleButtonClicked (SimpleButtonContainer* button)
{
    // A click from a button with no parameter, or with no sample display, does nothing.
    if (button == nullptr || button->parameter == nullptr || sampleContainer == nullptr)
        return;

    if (button->parameter->index == LoadSample)
        sampleContainer->openFileChooser();
    else if (button->parameter->index == CropSample)
        sampleContainer->cropToSelection();
}

void TindrelEditor::setUpSequencer()
{
    if (sequencerContainer == nullptr)
        return;

    std::vector<GuideLine> lines;

    for (int i = 0; i < numGuideLines; ++i)
        lines.push_back ({ (float) i / (float) (numGuideLines - 1), {}, false, 0.4f });

    auto& grid = sequencerContainer->grid;
    grid.setGuideLines (std::move (lines));
    // The zoom centre and each step's baseline sit at 0.5, on the middle guide line.
    grid.zoomCentre = 0.5f;

    for (auto& step : sequencerContainer->steps)
        step->baseline = 0.5f;

    grid.repaint();
}

void TindrelEditor::setUpRecordingWarning()
{
    // In other hosts no label is made, so resized and timerCallback find it null and skip it.
    if (! warningHost)
        return;

    auto* source = getContainer (RecordingSource);
    auto* section = source != nullptr ? source->getParentComponent() : nullptr;

    // The label joins RecordingSource's parent section, so the source's bounds, copied in resized,
    // place it exactly over the source.
    if (section == nullptr)
        return;

    recordingWarning = std::make_unique<juce::Label>();
    recordingWarning->setJustificationType (juce::Justification::centred);
    recordingWarning->setText (recordingWarningText, juce::dontSendNotification);
    // It is added hidden and is shown only from timerCallback once Record turns on.
    section->addChildComponent (*recordingWarning);
    // resized sizes the new label at once, without waiting for the next layout pass.
    resized();
}

void TindrelEditor::resized()
{
    InstrumentEditor::resized();

    if (recordingWarning == nullptr)
        return;

    if (auto* source = getContainer (RecordingSource))
    {
        const auto h = (float) source->getHeight();
        // The font height is 20% of the source's height, limited to 0.1..10000: a 60 px container
        // gives 12, and a zero height gives 0.1.
        recordingWarning->setFont (getWarningTypeface().withHeight (juce::jlimit (0.1f, 10000.0f, 0.2f * h)));
        recordingWarning->setColour (juce::Label::backgroundColourId, juce::Colour (0xd92c2c2c));
        recordingWarning->setBounds (source->getBounds());
    }
}

void TindrelEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The base class runs first, so the rules and switches react before the editor's own handling.
    InstrumentEditor::parameterChanged (parameterID, newValue);

    const auto index = indexOf (parameterID);
    // Every change passes through; indices other than the three cursors do nothing there.
    keepSampleCursorsInOrder (index, newValue);

    switch (index)
    {
        case MotionSeqGridSnap:
            if (sequencerContainer != nullptr)
                sequencerContainer->grid.snapToGuideLines = newValue != 0.0f;
            break;

        case FilterType:
            if (filterView != nullptr)
            {
                filterView->filterType = filterTypeFor (newValue);
                filterView->needsRepaint = true;
            }
            break;

        case Record:
            // The warning only changes while RecordingSource rounds to 0; with any other source, a
            // change to Record leaves it as it is.
            if (warningHost && recordingSource != nullptr && wholeValueRounded (recordingSource->load()) == 0)
            {
                warningVisible = wholeValueRounded (newValue) != 0;
                // The release store pairs with the acquire exchange in timerCallback, so the tick
                // sees warningVisible as it was written before.
                warningUpdatePending.store (true, std::memory_order_release);
            }
            break;

        default:
            break;
    }

    // Only the first matching reaction receives the value.
    for (auto& reaction : reactions)
        if (reaction->parameterIndex == index)
        {
            reaction->post (newValue);
            break;
        }
}

void TindrelEditor::timerCallback()
{
    InstrumentEditor::timerCallback();
    applyReactions();

    if (sequencerContainer != nullptr)
        if (const auto* step = kernel.getDisplayValues (MotionSeqCurrentStep))
            sequencerContainer->showPlayingStep (step[0].load (std::memory_order_relaxed));

    updateReadHeads();

    // The exchange clears the flag, so several Record changes between ticks apply only the last
    // visibility.
    if (warningUpdatePending.exchange (false, std::memory_order_acquire) && recordingWarning != nullptr)
        recordingWarning->setVisible (warningVisible.load());
}

void TindrelEditor::applyReactions()
{
    for (auto& reaction : reactions)
    {
        float value = 0.0f;

        // A value that was taken is dropped when there is no sequencer.
        if (! reaction->take (value) || sequencerContainer == nullptr)
            continue;

        if (reaction->parameterIndex == MotionSeqLength)
        {
            // setActiveStepCount keeps the count within 1..16.
            if (std::isfinite (value))
                sequencerContainer->setActiveStepCount (wholeValueRounded (value));
        }
        else if (reaction->parameterIndex == MotionSeqRandomness)
        {
            // The value is divided by 100: 25 becomes 0.25.
            sequencerContainer->setRandomness (value / 100.0f);
        }
    }
}

bool TindrelEditor::isRecordingWarningHost()
{
    return isRecordingWarningHost (juce::PluginHostType().type);
}

bool TindrelEditor::isRecordingWarningHost (juce::PluginHostType::HostType host) noexcept
{
    using H = juce::PluginHostType;

    // Live versions 6 to 11, generic Live and Bitwig Studio return false; any other host type,
    // unknown ones included, returns true.
    switch (host)
    {
        case H::AbletonLive6: case H::AbletonLive7: case H::AbletonLive8: case H::AbletonLive9:
        case H::AbletonLive10: case H::AbletonLive11: case H::AbletonLiveGeneric:
        case H::BitwigStudio:
            return false;

        default:
            return true;
    }
}

juce::Font TindrelEditor::getWarningTypeface()
{
    // The font is built once on the first call and returned as a copy, so withHeight in resized
    // never changes the shared one.
    static const juce::Font font = UIFonts::light (12.0f);
    return font;
}

int TindrelEditor::filterTypeFor (float value) noexcept
{
    const auto type = wholeValueRounded (value);
    // The value is rounded first: 1.4 gives 1, while 0, negative values and anything from 3.5
    // upward give 0.
    return type >= 1 && type <= 3 ? type : 0;
}

void TindrelEditor::applyControlLooks()
{
    // Record is drawn as an icon with no on or off text.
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

    // FilterType and SamplerMode lay out their options in a row; FilterType was already set to
    // icon mode above.
    adjust<RadioContainer> (*this, { FilterType, SamplerMode }, [] (RadioContainer& c) { c.horizontal = true; });

    // Controls whose section title or neighbours already say what they are.
    adjust<UIContainer> (*this, { Peak, SamplerMode, FilterCutoff, FilterType, Lfo1Meter, Lfo1Waveform, Lfo1SyncMode,
                                  Lfo2Meter, Lfo2Waveform, Lfo2SyncMode, MotionSeqStep01, ModWheelCurve, SlideCurve,
                                  PressureCurve },
                         [] (UIContainer& c) { c.hideTitle(); });

    // The envelope editors keep a title band.
    adjust<UIContainer> (*this, { AmpAttack, FilterAttack, EnvelopeAttack }, [] (UIContainer& c)
    {
        // The flag, the band height and the label's visibility are all set together to bring the
        // title back.
        c.showTitle = true;
        c.titleHeight = UIContainer::defaultTitleHeight;
        c.titleLabel->setVisible (true);
    });

    // PreFilterDrive is the only slider set to compactWidth.
    adjust<SliderContainer> (*this, { PreFilterDrive }, [] (SliderContainer& c) { c.compactWidth = true; });

    adjust<PeakMeterContainer> (*this, { Lfo1Meter, Lfo2Meter }, [] (PeakMeterContainer& c)
    {
        // The LFO meters show a single signed value rather than stereo decibels.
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
        // The arrows are turned off and both step buttons are hidden explicitly as well.
        c.showArrows = false;
        c.previousButton.setVisible (false);
        c.nextButton.setVisible (false);
    });

    adjust<UIContainer> (*this, { FilterCutoff }, [] (UIContainer& c)
    {
        // The filter pad is padded on the left, right and top, but not at the bottom.
        c.padLeft = c.padRight = c.padTop = true;
        c.padBottom = false;
    });
}
