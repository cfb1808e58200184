/*
 * Keeps a sample display in step with its processor and parameters, and does the display work only
 * on the message thread. A sample published by setSampleBuffer and a parameter change caught by
 * its inbox are only stored when they arrive. refresh then takes the stored sample into the
 * waveform rows and applies the arrived values through convert and applyValue. It also resets the
 * zoom after a new sample and repaints and lays out the rows. Cursor drags and CROP write back to
 * the host parameters that attachToState finds, and bindTo and unbind connect or release the
 * processor's store, slot and recorder.
 */
#include "ui/views/SampleViewContainer.h"

#include "core/TindrelProcessor.h"

#include <cmath>
#include <utility>

SampleViewContainer::SampleViewContainer (ParameterBase* p, std::vector<ParameterBase*> linked, std::string n)
    : UIContainer (p, std::move (n)),
      sampleView (std::make_unique<SampleView> (this))
{
    // At most eight parameters are kept, slot by slot in LinkedParameter order. Extra ones are
    // ignored and missing slots stay null, which attachToState then skips.
    for (size_t i = 0; i < linkedParameters.size() && i < linked.size(); ++i)
        linkedParameters[i] = linked[i];

    addAndMakeVisible (*sampleView);
    // Stored samples and parameter values are only applied in refresh, so the container asks for
    // it.
    wantsRefresh = true;
}

SampleViewContainer::~SampleViewContainer()
{
    // Unbinding first keeps the processor and store from reaching this container while its members
    // are torn down.
    unbind();

    // Listener calls may be running on the audio thread: stop them before anything goes.
    for (auto& inbox : pendingChanges)
        inbox.detach();

    // An open chooser closes with its owner; its callback holds only a SafePointer.
    fileChooser.reset();
    // The view leaves the child list before its unique_ptr deletes it, so no deleted component
    // stays among the children.
    removeChildComponent (sampleView.get());
}

void SampleViewContainer::bindTo (TindrelProcessor& processor)
{
    // Binding again first releases any earlier processor, so its store, slot and recorder no
    // longer reach this display.
    unbind();
    boundProcessor = &processor;

    auto& store = processor.getTindrelPresetManager().getTindrelParser().getAdapter();
    // The delegate and guarded pointers are set before the processor and store learn of this
    // container, so the sample that attachView shows here finds the view ready.
    sampleView->setDelegate (&store);
    sampleView->guardedSample = &processor.getTindrelKernel().sampleBuffer;
    sampleView->guardedTake = &processor.getRecorder();
    // Take numbers come from the recorder they belong to, so a shown take from an earlier binding
    // must not carry over.
    takeNoticeShown = 0;
    processor.sampleViewContainer.set (this);
    store.attachView (this);
}

void SampleViewContainer::unbind()
{
    if (boundProcessor == nullptr)
        return;

    // The processor's slot is cleared first, waiting out any recorded block still in
    // setSampleBuffer. Only then are the store link and the view's pointers dropped.
    boundProcessor->sampleViewContainer.clearAndWaitIf (this);
    boundProcessor->getTindrelPresetManager().getTindrelParser().getAdapter().detachView (this);
    sampleView->setDelegate (nullptr);
    sampleView->guardedSample = nullptr;
    sampleView->guardedTake = nullptr;
    boundProcessor = nullptr;
}

//==============================================================================
void SampleViewContainer::resized()
{
    UIContainer::resized();

    const auto left = getPaddingLeft();
    const auto top = getPaddingTop();
    // The view fills the container inside its padding. The padding is float, so the size is
    // truncated to whole pixels.
    sampleView->setBounds ((int) left, (int) top, (int) ((float) getWidth() - left - getPaddingRight()),
                           (int) ((float) getHeight() - top - getPaddingBottom()));
}

void SampleViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (int i = 0; i < linkedCount; ++i)
    {
        auto* linked = linkedParameters[(size_t) i];

        if (linked == nullptr)
            continue;

        // The returned host parameter is what drags and CROP write to, so it is kept only for the
        // three cursor slots.
        auto* hostParameter = pendingChanges[(size_t) i].attach (s, juce::String (linked->id));

        if (i == sampleStart)    startParameter = hostParameter;
        if (i == sampleEnd)      endParameter = hostParameter;
        if (i == loopStart)      loopStartParameter = hostParameter;
    }

    // The current values, at once.
    applyArrivedValues();
    // This runs even when no mode value arrived: with both modes at 0 the loop region and
    // loop-start cursor stay hidden.
    updateLoopDisplay();
}

//==============================================================================
float SampleViewContainer::convert (int linkedIndex, float x) noexcept
{
    // Switches and modes round to whole numbers, so 0.6 gives 1. Gain turns decibels into a
    // factor, 10^(x/20): -6 gives about 0.5 and 0 gives 1. Every other slot is a percentage scaled
    // to a fraction, so 25 gives 0.25.
    switch (linkedIndex)
    {
        case reverse:
        case samplerMode:
        case loopMode:
            return std::round (x);

        case sampleGain:
            return std::pow (10.0f, x * 0.05f);

        default:
            return x / 100.0f;
    }
}

void SampleViewContainer::applyArrivedValues()
{
    for (int i = 0; i < linkedCount; ++i)
    {
        float plain = 0.0f;

        // take yields a value only when one has arrived. A non-finite value is dropped, so it
        // never reaches the cursors or rows.
        if (pendingChanges[(size_t) i].take (plain) && std::isfinite (plain))
            applyValue (i, convert (i, plain));
    }
}

void SampleViewContainer::applyValue (int linkedIndex, float value)
{
    auto& window = sampleView->getWindow();

    switch (linkedIndex)
    {
        case reverse:
            // Any plain value that rounds to nonzero reverses the view.
            sampleView->setReversed (value != 0.0f);
            break;

        case sampleGain:
            // Gain only scales the drawn outline, so the peaks stay and each row rebuilds just its
            // outline on the next paint.
            for (auto& row : window.waveforms)
            {
                row->gain = value;
                row->pathDirty = true;
                row->needsRepaint = true;
            }
            break;

        case sampleStart:   sampleView->setSampleStart (value); break;
        case sampleEnd:     sampleView->setSampleEnd (value); break;
        case loopStart:     sampleView->setLoopStart (value); break;

        case samplerMode:
            samplerModeValue = (int) value;
            updateLoopDisplay();
            break;

        case loopMode:
            loopModeValue = (int) value;
            updateLoopDisplay();
            break;

        case loopCrossfade:
            crossfadeValue = value;
            updateLoopDisplay();
            break;

        default:
            break;
    }
}

void SampleViewContainer::updateLoopDisplay()
{
    auto& controls = sampleView->getWindow().getControlView();
    // The loop region shows for any loop mode but 0 unless the sampler mode is 2. The crossfade is
    // drawn only in sampler mode 0, so modes 1 and 1 show the region without one.
    const bool show = loopModeValue != 0 && samplerModeValue != 2;

    controls.showLoopRegion = show;
    controls.getCursor (SampleControlView::loopStartCursor).setVisible (show);
    controls.crossfade = samplerModeValue == 0 ? crossfadeValue : 0.0f;
    controls.repaint();
}

//==============================================================================
void SampleViewContainer::setSampleBuffer (float* const* channels, int numChannels, int64_t length)
{
    // This only stores the description; showSample reads it later, in refresh.
    handOver.publish (channels, numChannels, length);
}

void SampleViewContainer::showSample (const SampleHandOver::Description& sample)
{
    auto& window = sampleView->getWindow();
    // Rows beyond the sample's channels go empty: a stereo sample in a four-row window fills rows
    // 0 and 1, while rows 2 and 3 get no data and length 0.
    const auto rows = (uint64_t) std::min<size_t> ((size_t) sample.numChannels, window.waveforms.size());

    window.visibleRowCount = rows;
    window.getReadHeadsView().channelCount = rows;

    // The peaks follow in this refresh, from the zoom reset that shows the whole sample.
    // Hidden rows let go of their data: every row read must come from this sample, whose
    // writer the peaks wait for.
    for (uint64_t i = 0; i < window.waveforms.size(); ++i)
    {
        auto& row = *window.waveforms[i];
        row.data = i < rows ? sample.channels[i] : nullptr;
        row.length = i < rows ? (uint64_t) sample.length : 0;
        row.pathDirty = true;
        row.needsRepaint = true;
    }

    window.needsRelayout = true;

    sampleView->numSamples = (uint64_t) sample.length;
    sampleView->zoomResetPending = true;
    // The zoom is capped so at least minVisibleSamples frames stay on screen: 480000 frames with
    // 480 allow a zoom of 1000.
    sampleView->maxZoom = (float) sample.length / (float) sampleView->minVisibleSamples;
}

void SampleViewContainer::refresh()
{
    SampleHandOver::Description sample;

    // The sample is taken before values are applied and before the zoom reset below, so the reset
    // works from its length.
    if (handOver.takeNewer (sample))
        showSample (sample);

    if (boundProcessor != nullptr)
        showTakeNotice (boundProcessor->getRecorder());

    applyArrivedValues();

    auto& view = *sampleView;
    auto& window = view.getWindow();

    if (view.zoomResetPending)
    {
        // Pan 0 and zoom 1 show the whole sample; this reset brings the new sample's peaks.
        view.pan = { 0.0f, 0.0f };
        view.zoom = { 1.0f, 1.0f };
        view.updateZoomAndPan();
        view.zoomResetPending = false;
    }

    // Peaks a load on another thread kept from being read.
    if (view.peaksPending)
        view.recomputeRows();

    for (auto& row : window.waveforms)
    {
        if (row->needsRepaint)
        {
            row->repaint();
            row->needsRepaint = false;
        }
    }

    // Row visibility follows visibleRowCount only here, after the repaints, and then the window
    // lays the rows out again.
    if (window.needsRelayout)
    {
        for (uint64_t i = 0; i < window.waveforms.size(); ++i)
            window.waveforms[i]->setVisible (i < window.visibleRowCount);

        window.resized();
        window.needsRelayout = false;
    }
}

void SampleViewContainer::showTakeNotice (SampleRecorder& recorder)
{
    const auto& notice = sampleView->getNotice();
    // Only the two take texts count as the take notice, so a file's notice showing in its place
    // means the user has moved past it.
    const auto isTakeNotice = [] (const juce::String& text) { return text == abandonedTakeNotice || text == takeNotStartedNotice; };

    // Closed by a press, or replaced by a file's notice: the user has seen it.
    if (takeNoticeShown != 0 && ! (notice.isVisible() && isTakeNotice (notice.getText())))
        recorder.dismissTakeNotice (std::exchange (takeNoticeShown, 0));

    const auto due = recorder.getTakeNotice();

    // Nothing changes when the same take is still due, or when none is due and none is shown, so a
    // file's notice that replaced a seen take notice stays up.
    if (due == takeNoticeShown)
        return;

    // A later take, dropped too, or kept.
    if (due != 0)
        sampleView->showNotice (recorder.getTakeNoticeReason() == SampleRecorder::DropReason::slotsBusy ? takeNotStartedNotice
                                                                                                        : abandonedTakeNotice);
    else
        sampleView->hideNotice();

    // Remembering the take lets a later refresh see when its notice is closed.
    takeNoticeShown = due;
}

//==============================================================================
void SampleViewContainer::writeCursor (juce::RangedAudioParameter* target, float fraction)
{
    // A fraction becomes the parameter's percent, so a cursor at 0.25 writes 25. Without a linked
    // parameter, a drag writes nothing.
    if (target != nullptr)
        writePlainValue (*target, fraction * 100.0f);
}

void SampleViewContainer::sampleStartMoved (float fraction)  { writeCursor (startParameter, fraction); }
void SampleViewContainer::sampleEndMoved (float fraction)    { writeCursor (endParameter, fraction); }
void SampleViewContainer::loopStartMoved (float fraction)    { writeCursor (loopStartParameter, fraction); }

void SampleViewContainer::cursorDragStarted()
{
    // The undo grouping needs the state that attachToState stores; before that call, the cursor
    // parameters are null too.
    if (state != nullptr)
        beginMouseEdit (*state);
}

void SampleViewContainer::cursorDragEnded()
{
    if (state != nullptr)
        recordPendingUndo (*state);
}

void SampleViewContainer::cropToSelection()
{
    if (startParameter == nullptr || endParameter == nullptr)
        return;

    // The display shows the take, not the sample a crop would cut.
    if (boundProcessor != nullptr && boundProcessor->getRecorder().isArmed())
        return;

    // Percentages turn back into fractions: start 20 and end 60 crop to 0.2 to 0.6 of the sample.
    const auto start = getPlainValue (*startParameter) / 100.0f;
    const auto end = getPlainValue (*endParameter) / 100.0f;

    // Cropping to nothing would lose the sample.
    if (! (start < end))
        return;

    // A delegate that refuses the crop leaves the cursors where they are.
    if (auto* delegate = sampleView->getDelegate(); delegate != nullptr && ! delegate->cropSample (start, end))
        return;

    // After the crop, the selection covers the whole of the shorter sample.
    writePlainValue (*startParameter, 0.0f);
    writePlainValue (*endParameter, 100.0f);

    // No Undo gives the sample back, and every cursor step before the crop pointed into the
    // sample as it was: taken back now, a step would leave a selection of the cropped sample
    // that nobody made. The history starts afresh with the cropped sample, as it does with a
    // loaded preset.
    if (state != nullptr)
        startUndoHistoryAfresh (*state);
}

//==============================================================================
void SampleViewContainer::openFileChooser()
{
    // chooserOpen stays set until fileChosen runs, so a second LOAD while the dialog is up does
    // nothing.
    if (chooserOpen)
        return;

    chooserOpen = true;

    // Made for each LOAD, not with the editor: JUCE's chooser asks for the desktop's dialog
    // programs when it is made, which starts processes.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // If the desktop folder doesn't exist, juce::File() is passed and the start folder is left to
    // the dialog.
    fileChooser = std::make_unique<juce::FileChooser> (chooserTitle, desktop.isDirectory() ? desktop : juce::File(),
                                                       sampleView->getFilePatterns());

    // The callback can run after the container is gone; the SafePointer then yields null and the
    // result is dropped.
    juce::Component::SafePointer<SampleViewContainer> safeThis (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  if (auto* container = safeThis.getComponent())
                                      container->fileChosen (chooser.getResult());
                              });
}

void SampleViewContainer::fileChosen (const juce::File& file)
{
    chooserOpen = false;

    // A cancelled dialog gives an empty File, whose name is empty, so only a real choice loads.
    // chooserOpen is cleared either way.
    if (file.getFileName().isNotEmpty())
        sampleView->loadFile (file);
}
