/*
 * The sample display's zoomable window and its interactive view. SampleWindow stacks one waveform
 * per row, the read-head layer and the cursor layer. SampleView moves that window as its content:
 * each drag step runs updateZoomAndPan, which sets the content bounds, gives every waveform the
 * visible range, recomputes peaks and moves the control view's anchor. The cursor setters place a
 * cursor and update the rows' selection. Dropped or loaded files go through createReaderFor to the
 * delegate, and any note comes back on the notice label. Peaks are computed only while the guarded
 * sample or take allows it; otherwise peaksPending stays set.
 */
#include "ui/views/SampleView.h"

#include "core/SampleBuffer.h"
#include "core/SampleRecorder.h"
#include "presets/RegularFile.h"
#include "ui/controls/UIFonts.h"

#include <algorithm>
#include <optional>

SampleWindow::SampleWindow (SampleControlViewDelegate* cursorDelegate)
    : readHeadsView (std::make_unique<SampleReadHeadsView>()),
      controlView (std::make_unique<SampleControlView> (cursorDelegate))
{
    // Presses fall through to the SampleView for zoom drags, except where a cursor child takes
    // them.
    setInterceptsMouseClicks (false, true);

    // All rowCount rows exist from the start; resized sizes only the first visibleRowCount of
    // them.
    for (uint64_t i = 0; i < rowCount; ++i)
    {
        waveforms.push_back (std::make_unique<SampleWaveform>());
        addAndMakeVisible (*waveforms.back());
    }

    // The order of adding sets stacking: read heads above the waveforms, cursors on top.
    addAndMakeVisible (*readHeadsView);
    addAndMakeVisible (*controlView);
}

SampleWindow::~SampleWindow()
{
    removeAllChildren();
}

void SampleWindow::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (visibleRowCount > 0)
    {
        // Example: height 300 with two visible rows gives rows 150 high, at y 0 and 150. Rows past
        // visibleRowCount keep their previous bounds.
        const auto rowHeight = (float) height / (float) visibleRowCount;

        for (uint64_t i = 0; i < visibleRowCount && i < waveforms.size(); ++i)
            waveforms[i]->setBounds (0, (int) ((float) i * rowHeight), std::max (0, width), std::max (0, (int) rowHeight));
    }

    readHeadsView->setBounds (0, 0, width, height);
    controlView->setBounds (0, 0, width, height);
}

//==============================================================================
SampleView::SampleView (SampleControlViewDelegate* cursorDelegate)
    : window (std::make_unique<SampleWindow> (cursorDelegate))
{
    // content is the component that the ZoomAndPanView arithmetic positions.
    content = window.get();
    addAndMakeVisible (*window);

    // Presses go through to the view, which closes the notice.
    notice.setInterceptsMouseClicks (false, false);
    notice.setJustificationType (juce::Justification::centred);
    notice.setColour (juce::Label::backgroundColourId, juce::Colour (noticeBackgroundColour));
    notice.setColour (juce::Label::textColourId, juce::Colour (noticeTextColour));
    addChildComponent (notice);

    // These formats serve both createReaderFor and getFilePatterns.
    formatManager.registerBasicFormats();
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

SampleView::~SampleView()
{
    formatManager.clearFormats();
    removeChildComponent (&notice);
    removeChildComponent (window.get());
}

//==============================================================================
juce::Point<float> SampleView::fractionOf (const juce::MouseEvent& e) const
{
    return { (float) e.x / (float) getWidth(), (float) e.y / (float) getHeight() };
}

void SampleView::mouseDown (const juce::MouseEvent& e)
{
    // Any press, with any button, dismisses the notice before the other checks.
    hideNotice();

    if (! e.mods.isLeftButtonDown() || getWidth() <= 0 || getHeight() <= 0)
        return;

    zooming = true;
    zoomGestureStarted();
    setMouseCursor (juce::MouseCursor::NoCursor);

    // Where this press happened, not where the pointer is by the time it is handled.
    mouseDownScreenPosition = e.eventComponent->localPointToGlobal (e.position);
    lastMouse = currentMouse = fractionOf (e);

    const auto width = (float) getWidth();
    // Pan and zoom are read back from the content's current bounds, so a drag resumes where the
    // last one ended. Since lastMouse equals currentMouse, the update below changes nothing and
    // only re-applies bounds and the anchor.
    pan = { (float) content->getX() / width, 0.0f };
    zoom = { (float) content->getWidth() / width, 1.0f };
    updateZoomAndPan();
}

void SampleView::mouseDrag (const juce::MouseEvent& e)
{
    if (! zooming || ! e.mods.isLeftButtonDown() || getWidth() <= 0 || getHeight() <= 0)
        return;

    currentMouse = fractionOf (e);
    updateZoomAndPan();
}

void SampleView::mouseUp (const juce::MouseEvent& e)
{
    if (! zooming || ! e.mods.isLeftButtonDown())
        return;

    // The zooming flag pairs this release with the press that started the gesture; other releases
    // are ignored.
    zooming = false;
    zoomGestureEnded();

    // The pointer reappears where the button was released, at the height where the drag
    // began.
    movePointer (e.source, { e.eventComponent->localPointToGlobal (e.position).x, mouseDownScreenPosition.y });
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void SampleView::movePointer (juce::MouseInputSource source, juce::Point<float> screenPosition)
{
    source.setScreenPosition (screenPosition);
}

void SampleView::paint (juce::Graphics& g)
{
    if (fileDragOver)
        g.fillAll (juce::Colour (dropHighlightColour));
}

void SampleView::resized()
{
    updateZoomAndPan();

    // A band across the middle, its text two fifths of the band high.
    const auto bandHeight = std::min (getHeight(), std::max (24, getHeight() / 4));
    notice.setBounds (0, (getHeight() - bandHeight) / 2, getWidth(), bandHeight);
    notice.setFont (UIFonts::light (juce::jlimit (1.0f, 10000.0f, 0.4f * (float) bandHeight)));
}

void SampleView::zoomGestureStarted()
{
    window->getControlView().showZoomAnchor = true;
    window->getControlView().repaint();
}

void SampleView::zoomGestureEnded()
{
    window->getControlView().showZoomAnchor = false;
    window->getControlView().repaint();
}

void SampleView::visibleRangeChanged (float start, float end, float anchor)
{
    // start and end are fractions of the content width, e.g. 0.25..0.75 at zoom 2 centred.
    for (auto& row : window->waveforms)
    {
        row->visibleStart = start;
        row->visibleEnd = end;
    }

    // A new range needs new peaks, subject to the guards in recomputeRows.
    recomputeRows();

    window->getControlView().zoomAnchor = anchor;
    window->getControlView().repaint();
}

void SampleView::updateZoomAndPan()
{
    const auto width = (float) getWidth();
    const auto p = pan.x;
    const auto z = zoom.x;

    // Down zooms in (dz negative), up zooms out; the zoom stays within 1..maxZoom.
    const float dz = std::min (z - 1.0f, std::max (z - maxZoom, (lastMouse.y - currentMouse.y) * z * zoomSpeed));
    const float newZoom = z - dz;

    // The content point under the previous pointer position stays under the pointer, the
    // sideways movement pans, and the content always covers the whole view.
    const float anchor = (lastMouse.x - p) / z;
    const float d = (currentMouse.x - lastMouse.x) + anchor * dz;
    // Example: p -0.5, z 2, lastMouse.x 0.5 gives anchor 0.5; with dz -0.6 and no sideways move, d
    // = -0.3 and newPan = -0.8, and the anchor stays at -0.8 + 0.5*2.6 = 0.5. The clamp to 1 -
    // newZoom..0 keeps both edges covered.
    const float newPan = std::max (1.0f - newZoom, std::min (0.0f, p + d));

    // Each step measures from the previous pointer position, so motion accumulates in increments.
    lastMouse = currentMouse;
    pan = { newPan, 0.0f };
    zoom = { newZoom, 1.0f };

    content->setBounds ((int) (width * newPan), 0, (int) (width * newZoom), getHeight());
    // With the example above the visible range is 0.8/2.6 to 1.8/2.6, about 0.31 to 0.69.
    visibleRangeChanged (-newPan / newZoom, (1.0f - newPan) / newZoom, anchor);
}

//==============================================================================
void SampleView::recomputeRows()
{
    // Whichever scope is emplaced lives until return, so the peaks below are computed while it is
    // held.
    std::optional<SampleBuffer::TryLockedReadScope> read;
    std::optional<SampleRecorder::TakeReadScope> take;
    const auto& rows = window->waveforms;

    // Only the first row's data is tested; all rows are treated as on the take or not.
    if (guardedTake != nullptr && ! rows.empty() && guardedTake->isTakeChannel (rows.front()->data))
    {
        take.emplace (*guardedTake, rows.front()->data);

        // The take does not yet hold every frame the row shows, so the peaks wait for a later
        // refresh.
        if (take->getReadableFrames() < (int64_t) rows.front()->length)
        {
            peaksPending = true;
            return;
        }
    }
    else if (guardedSample != nullptr)
    {
        read.emplace (*guardedSample);

        // If the scope reports it does not own the data, nothing is read and peaksPending has the
        // refresh try again. With neither guard set, peaks are computed at once.
        if (! read->ownsData())
        {
            peaksPending = true;
            return;
        }
    }

    peaksPending = false;

    for (auto& row : window->waveforms)
    {
        // Each row rebuilds its peaks and marks its path and paint as stale.
        row->computePeaks();
        row->pathDirty = true;
        row->needsRepaint = true;
    }
}

void SampleView::placeCursor (int index, float fraction)
{
    auto& controls = window->getControlView();
    controls.getCursor (index).position = fraction;
    // resized turns the stored fraction into bounds.
    controls.resized();
    controls.repaint();
}

void SampleView::setReversed (bool shouldBeReversed)
{
    for (auto& row : window->waveforms)
        row->reversed = shouldBeReversed;

    recomputeRows();
}

void SampleView::setSampleStart (float fraction)
{
    placeCursor (SampleControlView::startCursor, fraction);

    for (auto& row : window->waveforms)
    {
        // Every row takes the same fraction as its selection start and is flagged for repaint.
        row->selectionStart = fraction;
        row->needsRepaint = true;
    }
}

void SampleView::setSampleEnd (float fraction)
{
    placeCursor (SampleControlView::endCursor, fraction);

    for (auto& row : window->waveforms)
    {
        row->selectionEnd = fraction;
        row->needsRepaint = true;
    }
}

void SampleView::setLoopStart (float fraction)
{
    // Only the cursor moves; the rows keep no loop start.
    placeCursor (SampleControlView::loopStartCursor, fraction);
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> SampleView::createReaderFor (const juce::String& path)
{
    // Relative paths are refused before the file system is touched.
    if (! juce::File::isAbsolutePath (path))
        return nullptr;

    // A FIFO dragged over the view or chosen would keep the message thread waiting for a
    // writer: only a regular file is opened. A file that never ends is read no further than
    // a sample's head while the formats look for their audio in it.
    auto stream = openRegularFile (juce::File (path), maxSampleHeadRead);

    if (stream == nullptr)
        return nullptr;

    // The raw pointer is taken before the stream moves into the manager, and it is used only when
    // a format accepted the stream and kept it; the read limit is then set to maxSampleFileRead.
    auto* file = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));

    if (reader != nullptr)
        file->setLimit (maxSampleFileRead);

    return reader;
}

bool SampleView::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.isEmpty())
        return false;

    // Only the first file is probed; the reader, null or not, is handed to the delegate to decide.
    auto reader = createReaderFor (files[0]);
    return delegate != nullptr && delegate->canLoadSample (std::move (reader));
}

void SampleView::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

// The highlight is all-or-nothing, so movement inside the view changes nothing.
void SampleView::fileDragMove (const juce::StringArray&, int, int) {}

void SampleView::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void SampleView::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first file loads; the highlight clears whether or not it did.
    if (! files.isEmpty() && juce::File::isAbsolutePath (files[0]))
        loadFile (juce::File (files[0]));

    fileDragOver = false;
    repaint();
}

SampleLoadResult SampleView::loadFile (const juce::File& file)
{
    // Without a delegate, a default result is returned and the notice is left as it is.
    if (delegate == nullptr)
        return {};

    auto reader = createReaderFor (file.getFullPathName());
    // An unreadable file never reaches the delegate; its refusal note is built here instead.
    const auto result = reader != nullptr ? delegate->loadSample (std::move (reader))
                                          : SampleLoadResult { false, "can't be read as audio: the sample is unchanged." };

    // An empty note means the file loaded whole, so any earlier notice goes. Otherwise the quoted
    // file name is prefixed, e.g. "kick.wav" followed by the note.
    if (result.note.isEmpty())
        hideNotice();
    else
        showNotice ("\"" + file.getFileName() + "\" " + result.note);

    return result;
}

void SampleView::showNotice (const juce::String& text)
{
    notice.setText (text, juce::dontSendNotification);
    notice.setVisible (true);
    // Raised above the window without taking keyboard focus.
    notice.toFront (false);
}

void SampleView::hideNotice()
{
    notice.setVisible (false);
    notice.setText ({}, juce::dontSendNotification);
}

juce::String SampleView::getFilePatterns() const
{
    juce::StringArray patterns;

    // Extensions keep format order, e.g. a format reading .wav and .bwf adds "*.wav,*.bwf".
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
        for (const auto& extension : formatManager.getKnownFormat (i)->getFileExtensions())
            patterns.add ("*" + extension);

    return patterns.joinIntoString (",");
}
