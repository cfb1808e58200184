/*
 * Implements an XY pad whose drag writes two parameters, and the containers that bind it to a
 * processor's state. A press opens an undo step. Mouse positions become 0..1 positions, which are
 * mapped linearly into each ParameterRange and written out. On release the pad either stays where
 * it is or springs to its home position. Parameter values coming back from any thread wait in the
 * container's inboxes; the owner's refresh drains them into positions and sets needsRepaint, and
 * the view's refresh then repaints. The MIDI variant adds a hold switch whose inbox is drained
 * before the x and y inboxes.
 */
#include "ui/controls/XYControlContainer.h"

#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueEditorRequest.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Starts one undo step for the edit a press begins.
    void beginEdit (juce::AudioProcessorValueTreeState* state)
    {
        // Without a state or an undo manager a press records no undo step, but the drag still
        // writes the parameters.
        if (state == nullptr || state->undoManager == nullptr)
            return;

        recordPendingUndo (*state);
        state->undoManager->beginNewTransaction();
    }
}

// Clears the flag after repainting, so one repaint serves every request made since the last tick.
void XYControlView::refresh()
{
    if (needsRepaint)
        repaint();

    needsRepaint = false;
}

// Maps linearly: with a range of -24..24, position 0.75 gives -24 + 0.75 * 48 = 12. A null target
// writes nothing.
void XYControlView::positionToParameter (float position, juce::RangedAudioParameter* target, const ParameterRange& range)
{
    if (target != nullptr)
        writePlainValue (*target, range.min + position * (range.max - range.min));
}

void XYControlView::parameterToPosition (float value, float* position, const ParameterRange& range)
{
    const auto span = range.max - range.min;

    // Non-finite values and an empty span leave the position as it was instead of producing NaN or
    // infinity. In -24..24 the value 12 gives (12 + 24) / 48 = 0.75.
    if (std::isfinite (value) && span != 0.0f)
        *position = (value - range.min) / span;
}

void XYControlView::writePositions()
{
    positionToParameter (xPosition, xParameter, xRange);
    positionToParameter (yPosition, yParameter, yRange);
}

void XYControlView::setPositionFromMouse (const juce::MouseEvent& e)
{
    // Only a press that went through mouseDown moves the pad, and a zero-sized pad would divide by
    // zero.
    if (! dragging || getWidth() <= 0 || getHeight() <= 0)
        return;

    xPosition = juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth());
    // The y axis is flipped so the bottom edge is 0: at height 200 a mouse y of 50 gives 1 - 0.25
    // = 0.75. Points outside the pad clamp to its edge.
    yPosition = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight());
    writePositions();
    repaint();
}

void XYControlView::setHold (bool on)
{
    hold = on;

    // Sets needsRepaint instead of repainting so this can run from applyArrivedValues; the
    // following refresh repaints.
    if (! on)
    {
        xPosition = homeX;
        yPosition = homeY;
        writePositions();
        needsRepaint = true;
    }
}

void XYControlView::handleParameterChange (const juce::String& id, float value)
{
    // Ids are compared as strings, so a value for neither parameter changes nothing.
    if (id == juce::String (xRange.id))
        parameterToPosition (value, &xPosition, xRange);
    else if (id == juce::String (yRange.id))
        parameterToPosition (value, &yPosition, yRange);
}

void XYControlView::setPositionsFromParameters()
{
    // getValue gives the parameter's normalised 0..1 value, which is taken directly as the
    // position rather than mapped through the ranges.
    if (xParameter != nullptr)
        xPosition = xParameter->getValue();

    if (yParameter != nullptr)
        yPosition = yParameter->getValue();
}

void XYControlView::mouseEnter (const juce::MouseEvent&)
{
    hovering = true;
    needsRepaint = true;
}

void XYControlView::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    needsRepaint = true;
}

void XYControlView::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks start no edit and no drag.
    if (e.mods.isRightButtonDown())
        return;

    beginEdit (state);
    dragging = true;
    setPositionFromMouse (e);
}

void XYControlView::mouseDrag (const juce::MouseEvent& e)
{
    // Right-button drags are ignored; setPositionFromMouse also ignores drags that no left press
    // began.
    if (! e.mods.isRightButtonDown())
        setPositionFromMouse (e);
}

void XYControlView::mouseUp (const juce::MouseEvent& e)
{
    // A plain pad springs home only at the end of its own left-button drag; a holding pad stays
    // where it was released.
    if (! e.mods.isRightButtonDown() && ! hold && dragging)
    {
        xPosition = homeX;
        yPosition = homeY;
        writePositions();
        repaint();
    }

    // The press's writes close its undo step.
    if (dragging && state != nullptr)
        recordPendingUndo (*state);

    dragging = false;
}

float XYControlView::getHandleSize() const
{
    // The handle grows from 12 to 14 line thicknesses while hovered.
    return uiMetricsOf (*this).getLineThickness() * (hovering ? 14.0f : 12.0f);
}

juce::Point<float> XYControlView::getHandleCentre (float w, float h) const
{
    const auto half = getHandleSize() / 2.0f;
    // Clamped so the whole handle stays inside: at width 100 with a 12-wide handle, x position 1
    // gives 100, which is clamped to 94. std::max keeps the upper bound from falling below the
    // lower one when the pad is narrower than the handle.
    return { juce::jlimit (half, std::max (half, w - half), w * xPosition),
             juce::jlimit (half, std::max (half, h - half), (1.0f - yPosition) * h) };
}

void XYControlView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto t = uiMetricsOf (*this).getLineThickness();

    // Pads that show only while dragging draw just the border when idle.
    if (! handleOnlyWhileDragging || dragging)
    {
        if (tinted)
        {
            // Two whole-pad fills stack: accent opacity grows with x and white opacity grows with
            // y, each up to 0.7.
            g.setColour (accentColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.7f * xPosition)));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.7f * yPosition)));
            g.fillAll();
        }

        if (showHandle)
        {
            const auto size = getHandleSize();
            const auto centre = getHandleCentre (w, h);

            if (! tinted)
            {
                // Without the tint, translucent cross lines one line thick run through the
                // handle's centre.
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
                g.fillRect (centre.x - t / 2.0f, 0.0f, t, h);
                g.fillRect (0.0f, centre.y - t / 2.0f, w, t);
            }

            g.setColour (juce::Colours::white);
            g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (centre));
            g.setColour (accentColour);
            // The smaller accent disc over the white one leaves a white ring 5% of the handle's
            // size wide.
            g.fillEllipse (juce::Rectangle<float> (0.9f * size, 0.9f * size).withCentre (centre));
        }
    }

    g.setColour (juce::Colours::white);
    // The border is drawn in every mode, half a line thick.
    g.drawRect (0.0f, 0.0f, w, h, 0.5f * t);
}

XYMidiView::XYMidiView()
{
    // Because hold starts on, mouseUp does not spring this pad home until setHold(false) clears
    // it.
    handleOnlyWhileDragging = false;
    tinted = false;
    hold = true;
    homeX = homeY = 0.5f;
}

//==============================================================================
XYPadContainer::XYPadContainer (std::unique_ptr<XYControlView> view, Parameter* x, Parameter* y, std::string n)
    : UIContainer (x, std::move (n)), pad (std::move (view))
{
    // Asks the owner's timer for refresh ticks, which drain the inboxes.
    wantsRefresh = true;
    addAndMakeVisible (*pad);
    // The sources are kept for the value editor request on a right click.
    pad->xSource = x;
    pad->ySource = y;

    // A null parameter leaves that axis's range as default-constructed.
    if (x != nullptr)
        pad->xRange = ParameterRange::of (*x);

    if (y != nullptr)
        pad->yRange = ParameterRange::of (*y);
}

XYPadContainer::~XYPadContainer()
{
    // Detached explicitly here, before the pad and the inboxes are destroyed.
    xInbox.detach();
    yInbox.detach();
}

void XYPadContainer::mouseDown (const juce::MouseEvent& e)
{
    requestValueEditorRows (*this, e, { pad->xSource, pad->ySource });
}

void XYPadContainer::resized()
{
    UIContainer::resized();
    pad->setBounds (getContentArea());
}

void XYPadContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    // Both parameters are looked up by id and either may come back null; the pad's writes and
    // reads skip a null parameter.
    pad->xParameter = s.getParameter (juce::String (pad->xRange.id));
    pad->yParameter = s.getParameter (juce::String (pad->yRange.id));
    // Positions are read once now; later changes come through the inboxes.
    pad->setPositionsFromParameters();

    // An inbox is attached only for a parameter that exists, so a missing axis receives no values.
    if (pad->xParameter != nullptr)
        xInbox.attach (s, juce::String (pad->xRange.id));

    if (pad->yParameter != nullptr)
        yInbox.attach (s, juce::String (pad->yRange.id));

    pad->state = &s;
    pad->xDisplayValue = DisplayValueSource::of (s, pad->xSource);
    pad->yDisplayValue = DisplayValueSource::of (s, pad->ySource);
}

void XYPadContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    pad->accentColour = colour;
}

void XYPadContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    pad->dimmed = shouldBeDimmed;
}

void XYPadContainer::applyArrivedValues()
{
    float value = 0.0f;

    // Only a value that take hands over is applied; otherwise that axis and the repaint flag are
    // left untouched.
    if (xInbox.take (value))
    {
        pad->handleParameterChange (juce::String (pad->xRange.id), value);
        pad->needsRepaint = true;
    }

    if (yInbox.take (value))
    {
        pad->handleParameterChange (juce::String (pad->yRange.id), value);
        pad->needsRepaint = true;
    }
}

void XYPadContainer::refresh()
{
    // Arrived values are applied before the pad's refresh so the repaint they request happens in
    // this same tick.
    applyArrivedValues();
    pad->refresh();
}

//==============================================================================
XYMidiContainer::XYMidiContainer (Parameter* x, Parameter* y, Parameter* holdParameter, std::string n)
    : XYControlContainer<XYMidiView> (x, y, n)
{
    if (holdParameter != nullptr)
    {
        // n is moved only here, since the base constructor received its own copy. The switch shows
        // "HOLD" in both states.
        holdSwitch = std::make_unique<OnOffContainer> (holdParameter, std::move (n), std::vector<std::string> { "HOLD", "HOLD" });
        holdSwitch->hideTitle();
        addAndMakeVisible (*holdSwitch);
    }
}

XYMidiContainer::~XYMidiContainer()
{
    holdInbox.detach();
}

void XYMidiContainer::resized()
{
    XYPadContainer::resized();

    if (holdSwitch == nullptr)
        return;

    const auto left = getPaddingLeft();
    const auto top = getPaddingTop();
    const auto w = (float) getWidth() - left - getPaddingRight();
    const auto h = (float) getHeight() - titleHeight - top - getPaddingBottom();
    // The switch sits in the bottom-right corner of the area under the title, 10% of its width by
    // 15% of its height. With w 200 and h 100 it is 20 by 15, its left edge 180 and its top 85
    // into that area.
    holdSwitch->setBounds ((int) (left + w - 0.1f * w), (int) (top + titleHeight + h - 0.15f * h),
                           (int) (0.1f * w), (int) (0.15f * h));
}

void XYMidiContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    XYPadContainer::attachToState (s);

    if (holdSwitch == nullptr)
        return;

    holdSwitch->attachToState (s);

    // A value already queued is taken and dropped; the hold is set from the parameter's current
    // value instead.
    if (auto* hold = holdInbox.attach (s, juce::String (holdSwitch->parameter->id)))
    {
        float value = 0.0f;
        holdInbox.take (value);
        // The normalised value is rounded, so 0.5 or more counts as on.
        view.setHold (std::lround (hold->getValue()) != 0);
    }
}

void XYMidiContainer::applyArrivedValues()
{
    // The hold changes first: turning it off writes the pad's home position, here on the
    // message thread.
    if (float value; holdInbox.take (value))
        if (const auto on = std::isfinite (value) && std::lround (value) != 0; on != view.hold)
            view.setHold (on);

    // Runs after the hold, so a value already waiting in the x or y inbox sets the position after
    // any home position written by setHold(false).
    XYPadContainer::applyArrivedValues();
}

void XYMidiContainer::refresh()
{
    XYPadContainer::refresh();

    // A pad without a third parameter has no switch to refresh.
    if (holdSwitch != nullptr)
        holdSwitch->refresh();
}

void XYMidiContainer::setAccentColour (juce::Colour colour)
{
    XYPadContainer::setAccentColour (colour);

    if (holdSwitch != nullptr)
        holdSwitch->setAccentColour (colour);
}

void XYMidiContainer::setDimmed (bool shouldBeDimmed)
{
    XYPadContainer::setDimmed (shouldBeDimmed);

    if (holdSwitch != nullptr)
        holdSwitch->setDimmed (shouldBeDimmed);
}
