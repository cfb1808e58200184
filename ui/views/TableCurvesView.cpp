/*
 * Draws a table of curves, 400 values per row, and sets two parameters from the mouse. The
 * container puts the sliders and the 2D/3D toggle around the window. Every point comes from
 * rowPoint, which blends the two rows around a table position and maps the result to pixels. paint
 * rebuilds the cached grid, stack and curve paths only when they are empty. A resize, a mode
 * switch, a new row count, changed feedback or a reset request clears the paths they affect, and
 * refresh, called on the owner's tick, repaints. The container's attachToState wires the
 * parameters and feedback entries into the window.
 */
#include "ui/views/TableCurvesView.h"

#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueEditorRequest.h"

#include <algorithm>
#include <cmath>

CurveTableWindow::CurveTableWindow (size_t maxRows, bool grid) : maxShownRows (maxRows), gridIn2D (grid)
{
}

void CurveTableWindow::setThreeD (bool on)
{
    // The cached paths hold points laid out for the old mode, so they are dropped and the next
    // paint rebuilds them.
    threeD = on;
    stackPath.clear();
    curvePath.clear();
    repaint();
}

void CurveTableWindow::refresh()
{
    bool changed = false;

    if (table.changed != nullptr && *table.changed)
    {
        // This also drops both paths, since the rows they were drawn from have changed.
        takeRowCount();
        *table.changed = false;
        changed = true;
    }

    // Only the single curve depends on the position; the stack is drawn at fixed positions and
    // stays cached.
    if (positionFeedback.takeChange (lastPosition))
    {
        curvePath.clear();
        changed = true;
    }

    if (secondFeedback.takeChange (lastSecond))
    {
        stackPath.clear();
        curvePath.clear();
        changed = true;
    }

    if (table.resetRequest != nullptr && *table.resetRequest)
    {
        // The flag is lowered here, so one request gives one rebuild and repaint.
        stackPath.clear();
        curvePath.clear();
        *table.resetRequest = false;
        changed = true;
    }

    if (changed)
        repaint();
}

size_t CurveTableWindow::rowsInTable() const noexcept
{
    // A missing source, or a count of 0 or less, reads as one row, so `rows - 1` below never
    // wraps.
    return table.rowCount != nullptr ? (size_t) std::max (*table.rowCount, 1) : 1;
}

void CurveTableWindow::takeRowCount()
{
    stackPath.clear();
    curvePath.clear();
    rowCount = rowsInTable();
    shownRows = std::min (rowCount, maxShownRows);
}

juce::Point<float> CurveTableWindow::rowPoint (float position, size_t column) const
{
    // The rows are counted from the source with every read, never from the count of the
    // last refresh: a table that shrank since would be read past its end.
    const auto rows = rowsInTable();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto last = (float) (rows - 1);
    // A non-finite position reads as 0. It is then limited to 0..1 and scaled to a fractional row
    // index.
    const auto r = juce::jlimit (0.0f, 1.0f, finiteOr (position, 0.0f)) * last;
    const auto i0 = std::min ((size_t) std::floor (r), rows - 1);
    const auto i1 = std::min ((size_t) std::ceil (r), rows - 1);
    const auto t = r - (float) i0;
    // Example: 5 rows at position 0.3 give r = 1.2, so rows 1 and 2 are blended with weights 0.8
    // and 0.2.
    const auto value = (1.0f - t) * table.data[i0 * pointsPerRow + column] + t * table.data[i1 * pointsPerRow + column];

    // In 2D a value of 1 lands 5% of the height below the top and a value of -1 lands 5% above the
    // bottom.
    float base = 0.5f, amplitude = 0.45f;

    if (threeD)
    {
        const auto n = (float) std::min (rows, maxShownRows);
        // Depth is 1 for the first row and 0 for the last. With one row, `last` is 0, so the depth
        // is fixed at 0.5 instead of being divided.
        const auto depth = rows == 1 ? 0.5f : 1.0f - r / last;
        // Example with n = 5: position 0 gets its baseline at 6/7 of the height (low, in front)
        // and position 1 at 1/7 (high, behind). Each curve's swing shrinks to 0.38 / n of the
        // height.
        base = (n * depth + 1.0f) / (n + 2.0f);
        amplitude = 0.38f / n;
    }

    return { (float) column / (float) pointsPerRow * w, (base - amplitude * value) * h };
}

void CurveTableWindow::addRowCurve (float position, juce::Path& path) const
{
    path.startNewSubPath (rowPoint (position, 0));

    // Each of the pointsPerRow columns becomes one vertex.
    for (size_t j = 1; j < pointsPerRow; ++j)
        path.lineTo (rowPoint (position, j));
}

void CurveTableWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);

    if (w <= 0.0f || h <= 0.0f)
        return;

    const bool hasTable = table.isAttached();

    // A source that changed its row count without raising its flag yet: the curves
    // cached for the old count are drawn again for the new one.
    if (hasTable && rowsInTable() != rowCount)
        takeRowCount();

    if (threeD)
    {
        if (stackPath.isEmpty() && hasTable)
        {
            // n curves evenly spread over the positions 0 to 1 (one at 0 when n is 1).
            const auto n = std::max<size_t> (shownRows, 1);

            // Example: with shownRows at 5, curves are drawn at positions 0, 0.25, 0.5, 0.75 and
            // 1. A table of 8 rows still shows 5 curves, each blended where it falls between rows.
            for (size_t k = 0; k < n; ++k)
                addRowCurve (n == 1 ? 0.0f : (float) k / (float) (n - 1), stackPath);
        }

        g.setColour (stackColour);
        g.strokePath (stackPath, juce::PathStrokeType (line));
    }
    else if (gridIn2D)
    {
        // The grid depends only on the size, so only resized clears it.
        if (gridPath.isEmpty())
        {
            for (auto x : { w / 2.0f, w / 4.0f, 3.0f * w / 4.0f })
            {
                gridPath.startNewSubPath (x, 0.0f);
                gridPath.lineTo (x, h);
            }

            for (auto y : { h / 2.0f, h / 4.0f, 3.0f * h / 4.0f })
            {
                gridPath.startNewSubPath (0.0f, y);
                gridPath.lineTo (w, y);
            }
        }

        g.setColour (juce::Colour (0xff808080));
        g.strokePath (gridPath, juce::PathStrokeType (getHalfLineThickness (*this)));
    }

    // The current curve is drawn after the stack or grid, so it lies on top of them.
    if (curvePath.isEmpty() && hasTable)
        addRowCurve (lastPosition, curvePath);

    g.setColour (juce::Colours::white);
    g.strokePath (curvePath, juce::PathStrokeType (1.5f * line));

    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, w, h);
    // The frame is drawn in the white still set for the curve.
    g.strokePath (outline, juce::PathStrokeType (getHalfLineThickness (*this)));
}

void CurveTableWindow::resized()
{
    // Every cached path is in pixels of the old size.
    gridPath.clear();
    stackPath.clear();
    curvePath.clear();
}

void CurveTableWindow::writeFromMouse (juce::Point<float> position)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A window with no area writes nothing, which keeps the divisions by h and w away from zero.
    if (w <= 0.0f || h <= 0.0f)
        return;

    // Example: a press at x = 100, a quarter of the way down a window 400 wide and 200 high,
    // writes 75 to the position and -50 to the second parameter.
    writeIfPresent (positionParameter, (1.0f - position.y / h) * 100.0f);
    writeIfPresent (secondParameter, position.x * 200.0f / w - 100.0f);
}

void CurveTableWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // Each left press opens one undo step. `dragging` records this, so mouseUp closes only a step
    // that was opened.
    beginMouseEdit (state);
    dragging = true;
    writeFromMouse (e.position);
}

void CurveTableWindow::mouseDrag (const juce::MouseEvent& e)
{
    // A right press never sets `dragging`, so it moves nothing.
    if (! e.mods.isRightButtonDown() && dragging)
        writeFromMouse (e.position);
}

void CurveTableWindow::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        endMouseEdit (state);

    dragging = false;
}

//==============================================================================
CurveTableContainer::CurveTableContainer (Parameter* position, Parameter* second, std::string n, size_t maxShownRows,
                                          bool gridIn2D, bool startInThreeD, float side, float bottom)
    : UIContainer (position, std::move (n)),
      window (maxShownRows, gridIn2D),
      positionSlider (position, "", {}),
      secondSlider (second, "", {}),
      positionSource (position),
      secondSource (second),
      sideFraction (side),
      bottomFraction (bottom)
{
    hideTitle();
    // With this set, the owner's tick calls refresh.
    wantsRefresh = true;

    toggleLookAndFeel.onText = "3D";
    toggleLookAndFeel.offText = "2D";
    toggleLookAndFeel.accentColour = accentColour;
    toggleLookAndFeel.dimmed = dimmed;
    // No notification is sent here, so onClick does not run during construction. The window's mode
    // is set directly instead, before any path exists.
    modeToggle.setToggleState (startInThreeD, juce::dontSendNotification);
    modeToggle.onClick = [this] { modeChanged (modeToggle.getToggleState()); };
    modeToggle.setLookAndFeel (&toggleLookAndFeel);
    window.threeD = startInThreeD;

    positionSlider.hideTitle();
    positionSlider.padTop = positionSlider.padRight = positionSlider.padBottom = false;
    secondSlider.hideTitle();
    secondSlider.padLeft = secondSlider.padTop = secondSlider.padRight = secondSlider.padBottom = false;
    secondSlider.slider->setSliderStyle (juce::Slider::LinearHorizontal);

    addAndMakeVisible (window);
    addAndMakeVisible (positionSlider);
    addAndMakeVisible (secondSlider);
    addAndMakeVisible (modeToggle);
}

CurveTableContainer::~CurveTableContainer()
{
    // The toggle lets go of its look and feel before the members are destroyed, as JUCE expects a
    // look and feel to outlive the components that use it.
    modeToggle.setLookAndFeel (nullptr);
}

void CurveTableContainer::modeChanged (bool threeD)
{
    // The window redraws in the new mode at once, whether a table source is attached or not.
    window.setThreeD (threeD);
}

void CurveTableContainer::mouseDown (const juce::MouseEvent& e)
{
    requestValueEditorRows (*this, e, { positionSource, secondSource });
}

void CurveTableContainer::resized()
{
    UIContainer::resized();

    const auto left = getPaddingLeft();
    const auto top = getPaddingTop();
    const auto w = (float) getWidth() - left - getPaddingRight();
    const auto h = (float) getHeight() - top - getPaddingBottom();
    const auto side = sideFraction * w;
    const auto bottom = bottomFraction * h;

    // Example: an inner width of 380 with a sideFraction of 0.06 gives a side column of 22.8
    // pixels, and the window takes the rest. The bottom row starts below the window after a gap as
    // wide as the left padding.
    window.setBounds ((int) left, (int) top, (int) (w - side), (int) (h - bottom));
    positionSlider.setBounds ((int) (w + left - side), (int) top, (int) side, (int) (h - bottom));
    secondSlider.setBounds ((int) left, (int) (top + h - bottom + left), (int) (w - side), (int) bottom);
    // The toggle sits in the lower right corner, under the position slider, inset by half the left
    // padding.
    modeToggle.setBounds ((int) (w + left - side + left / 2.0f), (int) (top + h - bottom + left), (int) (side - left), (int) bottom);
}

void CurveTableContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    window.state = &s;
    positionSlider.attachToState (s);
    secondSlider.attachToState (s);

    // A null source finds no parameter.
    auto find = [&s] (const Parameter* p) { return p != nullptr ? s.getParameter (juce::String (p->id)) : nullptr; };
    window.positionParameter = find (positionSource);
    window.secondParameter = find (secondSource);
    // Each feedback entry follows the first display value (index 0) of its parameter.
    window.positionFeedback = DisplayEntry::of (DisplayValueSource::of (s, positionSource), 0);
    window.secondFeedback = DisplayEntry::of (DisplayValueSource::of (s, secondSource), 0);
}

void CurveTableContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    toggleLookAndFeel.accentColour = colour;
    window.stackColour = colour;
    positionSlider.setAccentColour (colour);
    secondSlider.setAccentColour (colour);

    // If another look and feel was set on the toggle, this one is set back, so the toggle draws
    // with the colour just stored.
    if (&modeToggle.getLookAndFeel() != &toggleLookAndFeel)
        modeToggle.setLookAndFeel (&toggleLookAndFeel);
}

void CurveTableContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    toggleLookAndFeel.dimmed = shouldBeDimmed;
    positionSlider.setDimmed (shouldBeDimmed);
    secondSlider.setDimmed (shouldBeDimmed);
    // The toggle reads the dim state from its look and feel, which does not repaint the toggle by
    // itself.
    modeToggle.repaint();
}

void CurveTableContainer::refresh()
{
    window.refresh();
    // The sliders get the same tick, so their shown values follow the parameters.
    positionSlider.timerTick();
    secondSlider.timerTick();
}
