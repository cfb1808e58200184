/*
 * Shows two frequency parameters on one bar. The view's press handler picks a drag mode and opens
 * an undo transaction. Press, drag and release all pass through applyDrag, which moves the thumbs
 * and writes plain values to the host parameters. The container builds each thumb's range from its
 * parameter when constructed, and attachToState hands the view the host parameters and the state.
 * Before attachment, drags move the thumbs but write nothing. Values that arrive later go into two
 * inboxes; refresh turns them into thumb positions and redraws once for both.
 */
#include "ui/controls/DoubleSliderContainer.h"

#include "engine/NoteConversions.h"
#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueEditorRequest.h"

#include <cmath>

DoubleSliderView::DoubleSliderView()
{
    for (auto* label : { &lowLabel, &highLabel })
    {
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (*label);
    }

    lowLabel.setJustificationType (juce::Justification::centredLeft);
    highLabel.setJustificationType (juce::Justification::centredRight);
}

float DoubleSliderView::positionOf (float value, const ParameterRange& range)
{
    const auto low = frequencyToNote (range.min);
    return (frequencyToNote (value) - low) / (frequencyToNote (range.max) - low);
}

// The inverse of positionOf: interpolates in note space, then converts back to a frequency.
float DoubleSliderView::valueAt (float position, const ParameterRange& range)
{
    const auto low = frequencyToNote (range.min);
    return noteToFrequency (low + position * (frequencyToNote (range.max) - low));
}

void DoubleSliderView::mouseDown (const juce::MouseEvent& e)
{
    // A right click or a zero width starts no drag; a zero width would divide by zero below.
    if (e.mods.isRightButtonDown() || getWidth() <= 0)
        return;

    // Any pending undo is recorded before the new transaction opens, so this gesture's writes are
    // grouped apart from earlier ones.
    if (state != nullptr && state->undoManager != nullptr)
    {
        recordPendingUndo (*state);
        state->undoManager->beginNewTransaction();
    }

    // Dragging past either edge gives values outside 0..1; applyDrag clamps them.
    const auto x = e.position.x / (float) getWidth();
    dragStartPosition = x;
    const auto dl = std::abs (x - lowPosition);
    const auto dh = std::abs (x - highPosition);

    // Both thumbs move only when the press lies strictly between them and more than 0.05 from
    // each. With thumbs at 0.2 and 0.6, a press at 0.4 moves both; at 0.23 it moves the low thumb
    // only; at 0.62 the high one. Equal distances, as with two thumbs at one spot, pick the high
    // thumb.
    if (lowPosition < x && x < highPosition && dl > 0.05f && dh > 0.05f)
    {
        dragMode = dragBoth;
        lowAtDragStart = lowPosition;
        highAtDragStart = highPosition;
    }
    else
    {
        dragMode = dl < dh ? dragLow : dragHigh;
    }

    // A press makes the nearer thumb jump to the pointer. In dragBoth the delta is zero, so
    // nothing moves yet.
    applyDrag (x);
}

void DoubleSliderView::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() && getWidth() > 0)
        applyDrag (e.position.x / (float) getWidth());
}

void DoubleSliderView::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() && getWidth() > 0)
    {
        // The release position is applied once more; then the pending undo is recorded, closing
        // the gesture.
        applyDrag (e.position.x / (float) getWidth());

        if (state != nullptr)
            recordPendingUndo (*state);
    }

    // Reset even after a right click, so later drag events fall into applyDrag's default case and
    // change nothing.
    dragMode = dragNone;
}

void DoubleSliderView::applyDrag (float x)
{
    // A parameter not yet attached is skipped, so the thumb still moves on screen.
    auto write = [] (juce::RangedAudioParameter* p, float position, const ParameterRange& range)
    {
        if (p != nullptr)
            writePlainValue (*p, valueAt (position, range));
    };

    switch (dragMode)
    {
        case dragLow:
            lowPosition = juce::jlimit (0.0f, 1.0f, x);
            write (lowParameter, lowPosition, lowRange);
            break;

        case dragHigh:
            highPosition = juce::jlimit (0.0f, 1.0f, x);
            write (highParameter, highPosition, highRange);
            break;

        case dragBoth:
        {
            // Both thumbs shift by the same offset but are clamped separately, so an edge squeezes
            // the range. With low 0.1 and high 0.5, dragging 0.2 left gives low 0 and high 0.3.
            const auto delta = dragStartPosition - x;
            lowPosition = juce::jlimit (0.0f, 1.0f, lowAtDragStart - delta);
            highPosition = juce::jlimit (0.0f, 1.0f, highAtDragStart - delta);
            write (lowParameter, lowPosition, lowRange);
            write (highParameter, highPosition, highRange);
            break;
        }

        // With no drag in progress there is no write, label update or repaint.
        default:
            return;
    }

    updateLabels();
    repaint();
}

void DoubleSliderView::updateLabels()
{
    auto text = [] (const juce::RangedAudioParameter* p)
    {
        // Labels read the parameters back rather than the thumb positions, rounded to whole hertz.
        // An unattached side shows empty text.
        return p != nullptr ? juce::String (juce::roundToInt (getPlainValue (*p))) + " Hz" : juce::String();
    };

    lowLabel.setText (text (lowParameter), juce::dontSendNotification);
    highLabel.setText (text (highParameter), juce::dontSendNotification);
}

void DoubleSliderView::paint (juce::Graphics& g)
{
    // Segment 0 lies left of the low thumb, segment 1 between the thumbs and segment 2 right of
    // the high thumb.
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto gl = W * lowPosition, gh = W * highPosition;

    auto segment = [this] (size_t i)
    {
        // A segment with no entry in segmentColours falls back to a fixed colour.
        const auto colour = juce::Colour (i < segmentColours.size() ? segmentColours[i] : 0xff00b8f8);
        // A faded segment is drawn at alpha 0x4c; dimming fades only the middle one.
        const bool faded = (i < fadedSegments.size() && fadedSegments[i]) || (i == 1 && dimmed);
        return faded ? colour.withAlpha ((juce::uint8) 0x4c) : colour;
    };

    g.setColour (segment (0));
    g.fillRect (0.0f, 0.0f, gl, H);
    g.setColour (segment (1));
    // jmax keeps the width from going negative when the low thumb lies right of the high one.
    g.fillRect (gl, 0.0f, juce::jmax (gh - gl, 0.0f), H);
    g.setColour (segment (2));
    g.fillRect (gh, 0.0f, W - gh, H);

    g.setColour (juce::Colours::white);
    // Thumbs are 4 px wide, centred on their positions, covering the middle 70% of the height.
    g.fillRoundedRectangle (gl - 2.0f, 0.15f * H, 4.0f, 0.7f * H, 1.6f);
    g.fillRoundedRectangle (gh - 2.0f, 0.15f * H, 4.0f, 0.7f * H, 1.6f);

    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, W, H), getHalfLineThickness (*this));
}

void DoubleSliderView::resized()
{
    const auto font = getUIFont (*this);

    for (auto* label : { &lowLabel, &highLabel })
    {
        // Both labels span the whole view; their justifications keep one at each end.
        label->setBounds (getLocalBounds());

        // The font is set only when it differs, so repeated layouts cause no needless repaints.
        if (label->getFont() != font)
        {
            label->setFont (font);
            label->repaint();
        }
    }
}

//==============================================================================
DoubleSliderContainer::DoubleSliderContainer (Parameter* low, Parameter* high, std::string n, std::vector<double> values)
    : UIContainer (low, std::move (n)), view (std::make_unique<DoubleSliderView>())
{
    addAndMakeVisible (*view);
    wantsRefresh = true;

    view->lowSource = low;
    view->highSource = high;

    // Without a parameter the default range stays, and its id is what attachToState looks up.
    if (low != nullptr)
        view->lowRange = ParameterRange::of (*low);

    if (high != nullptr)
        view->highRange = ParameterRange::of (*high);

    // Fewer than three colours keep the defaults, and so does a value that is no colour.
    if (values.size() >= 3)
        for (size_t i = 0; i < 3; ++i)
            if (const auto colour = colourFromValue (values[i]))
                view->segmentColours[i] = colour->getARGB();
}

// Both inboxes are detached before the members are destroyed.
DoubleSliderContainer::~DoubleSliderContainer()
{
    lowInbox.detach();
    highInbox.detach();
}

void DoubleSliderContainer::mouseDown (const juce::MouseEvent& e)
{
    // A press on the container outside the view goes to requestValueEditorRows with both source
    // parameters, low first.
    requestValueEditorRows (*this, e, { view->lowSource, view->highSource });
}

void DoubleSliderContainer::resized()
{
    UIContainer::resized();
    view->setBounds (getContentArea());
}

void DoubleSliderContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    // Host parameters are looked up by each range's id. The view gets them so drags write, and the
    // state so presses can open undo transactions.
    view->lowParameter = lowInbox.attach (s, juce::String (view->lowRange.id));
    view->highParameter = highInbox.attach (s, juce::String (view->highRange.id));
    view->state = &s;
    state = &s;
    // Refreshing at once shows any value already in the inboxes without waiting for the next poll.
    refresh();
}

void DoubleSliderContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    // The view uses this flag to fade its middle segment.
    view->dimmed = shouldBeDimmed;
}

void DoubleSliderContainer::refresh()
{
    auto update = [this] (ParameterInbox& inbox, float& position, const ParameterRange& range)
    {
        float value;

        // Nothing new in this inbox leaves its thumb and the repaint flag untouched.
        if (! inbox.take (value))
            return;

        // A value with no position (not a frequency) leaves the thumb where it is.
        if (const auto p = DoubleSliderView::positionOf (value, range); std::isfinite (p))
            position = p;

        // The repaint is flagged even when the thumb stays put, because the labels show the new
        // value.
        view->needsRepaint = true;
    };

    update (lowInbox, view->lowPosition, view->lowRange);
    update (highInbox, view->highPosition, view->highRange);

    // Two arrivals in one poll cost one label update and one repaint.
    if (view->needsRepaint)
    {
        view->updateLabels();
        view->repaint();
        view->needsRepaint = false;
    }
}
