/*
 * Draggable cursor markers and the layer that holds them. Each SampleCursor turns a left-button
 * drag into a fraction of its parent's width and reports it, with its index, to its delegate,
 * which is the SampleControlView. The view forwards start, end and loop-start moves to its own
 * delegate by index, then lays out and repaints the cursors. Drag start and end pass straight
 * through both layers, so the container can treat a press-to-release as one edit. Beneath its
 * cursor children, the view paints the loop region and the zoom anchor.
 */
#include "ui/views/SampleControlView.h"

#include "ui/controls/UIMetrics.h"

#include <algorithm>

SampleCursor::SampleCursor (int k, int i, SampleCursorDelegate* delegate)
    : kind (k), index (i), cursorDelegate (delegate)
{
}

void SampleCursor::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button starts a drag; while dragging is set, paint uses draggingColour instead
    // of the accent.
    if (! e.mods.isLeftButtonDown())
        return;

    dragging = true;
    repaint();

    if (cursorDelegate != nullptr)
        cursorDelegate->cursorDragStarted();
}

void SampleCursor::mouseDrag (const juce::MouseEvent& e)
{
    auto* parent = getParentComponent();

    // A parent with no width would divide by zero in the fraction below.
    if (! e.mods.isLeftButtonDown() || parent == nullptr || parent->getWidth() <= 0)
        return;

    const auto x = e.getEventRelativeTo (parent).getPosition().x;
    // Example: x = 150 in a 600-wide parent gives 0.25; a pointer past either edge clamps to 0 or
    // 1. Only the fraction is stored here, and the delegate's cursorMoved moves the bounds.
    position = std::clamp ((float) x / (float) parent->getWidth(), 0.0f, 1.0f);

    if (cursorDelegate != nullptr)
        cursorDelegate->cursorMoved (index, position);
}

void SampleCursor::mouseUp (const juce::MouseEvent& e)
{
    // A release with no matching press sends no drag-ended, so started and ended stay paired.
    if (! e.mods.isLeftButtonDown() || ! dragging)
        return;

    dragging = false;
    repaint();

    if (cursorDelegate != nullptr)
        cursorDelegate->cursorDragEnded();
}

void SampleCursor::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto colour = dragging ? juce::Colour (draggingColour) : accentColour;

    juce::Path bracket;

    // opensRight puts the vertical stroke on the left edge with arms reaching right; opensLeft
    // mirrors it.
    if (kind == opensRight)
    {
        bracket.startNewSubPath (width, 0.0f);
        bracket.lineTo (0.0f, 0.0f);
        bracket.lineTo (0.0f, height);
        bracket.lineTo (width, height);
    }
    else
    {
        bracket.startNewSubPath (0.0f, 0.0f);
        bracket.lineTo (width, 0.0f);
        bracket.lineTo (width, height);
        bracket.lineTo (0.0f, height);
    }

    g.setColour (colour);
    g.strokePath (bracket, juce::PathStrokeType (2.0f * getLineThickness (*this), juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));

    const auto lineX = kind == opensRight ? 0.0f : width;
    // The fill is solid at the line's edge and fades to transparent at the far edge, e.g. for
    // opensLeft from x = width down to 0.
    g.setGradientFill (juce::ColourGradient (colour, lineX, 0.0f, colour.withAlpha ((juce::uint8) 0), width - lineX, 0.0f, false));
    g.fillRect (getLocalBounds());
}

//==============================================================================
SampleControlView::SampleControlView (SampleControlViewDelegate* delegate) : containerDelegate (delegate)
{
    // The layer itself lets presses fall through; only its children, the cursors, can take them.
    setInterceptsMouseClicks (false, true);

    // Order follows CursorIndex: start and loop start open right, end opens left. There are three
    // entries to match cursorCount.
    const int kinds[] = { SampleCursor::opensRight, SampleCursor::opensLeft, SampleCursor::opensRight };

    for (int i = 0; i < cursorCount; ++i)
    {
        cursors.push_back (std::make_unique<SampleCursor> (kinds[i], i, this));
        cursors.back()->accentColour = juce::Colour (cursorColours[i]);
    }

    // The start cursor lies on top.
    for (int i = cursorCount; i-- > 0;)
        addAndMakeVisible (*cursors[(size_t) i]);
}

SampleControlView::~SampleControlView()
{
    // Children are detached before the unique_ptrs in cursors destroy them.
    for (auto& cursor : cursors)
        removeChildComponent (cursor.get());
}

void SampleControlView::resized()
{
    const auto width = (float) getWidth();
    const auto cursorPixels = getLineThickness (*this) * cursorWidth;

    for (auto& cursor : cursors)
    {
        // An opensLeft cursor is shifted left by its own width so that its line, its right edge,
        // sits at position. Example: width 700, thickness 1, cursorWidth 7, position 0.5 gives x
        // 350 for opensRight and 343 for opensLeft.
        const auto x = width * cursor->position - (cursor->kind == SampleCursor::opensLeft ? cursorPixels : 0.0f);
        cursor->setBounds ((int) x, 0, (int) cursorPixels, getHeight());
    }
}

void SampleControlView::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (showLoopRegion)
    {
        const auto a = width * getCursor (loopStartCursor).position;
        const auto b = width * getCursor (endCursor).position;
        // A trapezoid from loop start to end at the bottom, narrowed at the top by half its width
        // times crossfade. Example: a 100, b 300, crossfade 0.5 gives narrowing 50, so the top
        // runs from 150 to 250. Crossfade 1 closes it to a point.
        const auto narrowing = (b - a) * 0.5f * crossfade;

        juce::Path region;
        region.startNewSubPath (a, height);
        region.lineTo (b, height);
        region.lineTo (b - narrowing, 0.0f);
        region.lineTo (a + narrowing, 0.0f);
        region.closeSubPath();

        g.setColour (juce::Colour (loopRegionColour));
        g.fillPath (region);
    }

    if (showZoomAnchor)
    {
        // zoomAnchor is a fraction of this layer's width, which spans the whole zoomable content.
        const auto x = width * zoomAnchor;
        g.setColour (juce::Colour (zoomAnchorColour));
        g.drawLine (x, 0.0f, x, height, getLineThickness (*this));
    }
}

void SampleControlView::cursorMoved (int cursorIndex, float fraction)
{
    if (containerDelegate != nullptr)
    {
        switch (cursorIndex)
        {
            case startCursor:     containerDelegate->sampleStartMoved (fraction); break;
            case endCursor:       containerDelegate->sampleEndMoved (fraction); break;
            case loopStartCursor: containerDelegate->loopStartMoved (fraction); break;
            // Unknown indices reach no delegate, but the layout below still runs.
            default: break;
        }
    }

    // Cursors only store their fraction, so bounds are recomputed here from every cursor's
    // position.
    resized();
    repaint();
}

void SampleControlView::cursorDragStarted()
{
    if (containerDelegate != nullptr)
        containerDelegate->cursorDragStarted();
}

void SampleControlView::cursorDragEnded()
{
    if (containerDelegate != nullptr)
        containerDelegate->cursorDragEnded();
}
