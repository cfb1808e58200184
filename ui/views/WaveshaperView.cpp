/*
 * Draws a waveshaper's transfer curve by passing evenly spaced inputs through the window's own
 * Waveshaper, configured from the view's fields. A press and drag moves two parameters, with the
 * edit's writes closed into one undo step. The container looks up the drag parameters by id on
 * attach and forwards accent colour and dimming to the window. Geometry is recomputed on every
 * paint; the grid path is cached until resized clears it, while the marker and curve paths are
 * rebuilt each time.
 */
#include "ui/views/WaveshaperView.h"

#include "ui/controls/UIMetrics.h"

#include <array>

namespace
{
    // Shape indices above this draw no curve.
    constexpr int lastShape = 11;
}

void WaveshaperWindow::shapeInto (float* values, int count)
{
    // The shaper is reconfigured on every call from the current fields, so a change of shape or
    // fold settings shows at the next paint.
    shaper.type = shapeType;
    shaper.sign = false;
    shaper.dcBlocker = false;

    // The ripple belongs to the polynomial and saturating shapes only.
    shaper.harmonics = foldAmount != 0.0f && shapeType <= 9;

    WaveshaperParameters parameters;
    parameters.strength = BlockParameter::constant (drive);
    parameters.harmonicAmount = BlockParameter::constant (foldAmount);
    parameters.harmonicFrequency = BlockParameter::constant (foldRate);
    parameters.offset = BlockParameter::constant (0.0f);
    shaper.process (values, count, 0, parameters);
}

float WaveshaperWindow::shapeAt (float input)
{
    // A single sample is shaped in place.
    shapeInto (&input, 1);
    return input;
}

void WaveshaperWindow::updateGeometry()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto r = displayRange;
    centreX = w / 2.0f;
    centreY = h / 2.0f;
    // With w=320 and r=1.6, the centre is at 160 and one unit spans 100 px, so minusOneX is 60 and
    // plusOneX is 260. Y is inverted, so +1 lies above the centre.
    minusOneX = centreX - w / (2.0f * r);
    plusOneX = centreX + w / (2.0f * r);
    minusOneY = centreY + h / (2.0f * r);
    plusOneY = centreY - h / (2.0f * r);
}

void WaveshaperWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);

    // The negated comparison also rejects a NaN range, which would otherwise poison every division
    // below.
    if (w <= 0.0f || h <= 0.0f || ! (displayRange > 0.0f))
        return;

    updateGeometry();

    if (gridPath.isEmpty())
    {
        for (auto x : { centreX, minusOneX, plusOneX })
        {
            gridPath.startNewSubPath (x, 0.0f);
            gridPath.lineTo (x, h);
        }

        for (auto y : { centreY, minusOneY, plusOneY })
        {
            gridPath.startNewSubPath (0.0f, y);
            gridPath.lineTo (w, y);
        }
    }

    g.setColour (juce::Colour (0xff808080));
    g.strokePath (gridPath, juce::PathStrokeType (getHalfLineThickness (*this)));

    if (verticalDragParameter != nullptr)
    {
        // The marker uses the same output-to-y mapping as the curve.
        const auto y = centreY - markerValue * h / (2.0f * displayRange);
        markerPath.clear();
        markerPath.startNewSubPath (0.0f, y);
        markerPath.lineTo (w, y);
        g.setColour (juce::Colours::white);
        g.strokePath (markerPath, juce::PathStrokeType (line));
    }

    curvePath.clear();
    curvePath.startNewSubPath (0.0f, minusOneY);

    if (shapeType >= 0 && shapeType <= lastShape)
    {
        std::array<float, 2 * pointsEachSide + 1> inputs {}, outputs {};

        // This gives 201 inputs from -displayRange to +displayRange; with 1.6, the step is 0.016.
        for (int i = -pointsEachSide; i <= pointsEachSide; ++i)
            inputs[(size_t) (i + pointsEachSide)] = (float) i * displayRange / (float) pointsEachSide;

        // The outputs are shaped in place from a copy, so the inputs stay available for the x
        // positions.
        outputs = inputs;
        shapeInto (outputs.data(), (int) outputs.size());

        for (size_t i = 0; i < inputs.size(); ++i)
            if (std::isfinite (outputs[i]))
                curvePath.lineTo (centreX + w * inputs[i] / (2.0f * displayRange), centreY - h * outputs[i] / (2.0f * displayRange));

        curvePath.lineTo (w, plusOneY);
    }

    g.setColour (curveDimmed ? curveColour.withAlpha (dimmedAlpha) : curveColour);
    g.strokePath (curvePath, juce::PathStrokeType (1.5f * line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, w, h);
    g.setColour (juce::Colours::white);
    g.strokePath (outline, juce::PathStrokeType (getHalfLineThickness (*this)));
}

void WaveshaperWindow::resized()
{
    gridPath.clear();
    markerPath.clear();
    curvePath.clear();
}

void WaveshaperWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    beginMouseEdit (state);
    // Dragging happens only when both parameters were found on attach.
    dragging = verticalDragParameter != nullptr && horizontalDragParameter != nullptr;

    if (dragging)
    {
        dragStart = e.getPosition();
        // The start values make the drag relative to the press instead of accumulating per event.
        verticalStart = getPlainValue (*verticalDragParameter);
        horizontalStart = getPlainValue (*horizontalDragParameter);
    }
}

void WaveshaperWindow::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (e.mods.isRightButtonDown() || ! dragging || w <= 0.0f || h <= 0.0f)
        return;

    const auto step = h / (2.0f * displayRange);
    // step is pixels per output unit; at h=320 and r=1.6 it is 100, so dragging up 50 px adds 50.
    // Horizontally, w/r pixels make one unit; at w=320, moving 50 px right adds 0.25.
    writeIfPresent (verticalDragParameter, verticalStart - (float) (e.getPosition().y - dragStart.y) / step * 100.0f);
    writeIfPresent (horizontalDragParameter, horizontalStart + (float) (e.getPosition().x - dragStart.x) / (w / displayRange));
}

void WaveshaperWindow::mouseUp (const juce::MouseEvent&)
{
    if (dragging)
        endMouseEdit (state);

    dragging = false;
}

//==============================================================================
WaveshaperViewContainer::WaveshaperViewContainer (Parameter* p, std::string n, Parameter* verticalDrag, Parameter* horizontalDrag)
    : UIContainer (p, std::move (n))
{
    window.verticalDragSource = verticalDrag;
    window.horizontalDragSource = horizontalDrag;
    addAndMakeVisible (window);
}

void WaveshaperViewContainer::resized()
{
    UIContainer::resized();
    const auto left = getPaddingLeft();
    const auto top = getPaddingTop();
    // The window fills the container inside its padding.
    window.setBounds ((int) left, (int) top, (int) ((float) getWidth() - left - getPaddingRight()),
                      (int) ((float) getHeight() - top - getPaddingBottom()));
}

void WaveshaperViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    window.state = &s;

    // Both parameters are looked up or neither; either lookup may still return null, which
    // mouseDown checks.
    if (window.verticalDragSource != nullptr && window.horizontalDragSource != nullptr)
    {
        window.verticalDragParameter = s.getParameter (juce::String (window.verticalDragSource->id));
        window.horizontalDragParameter = s.getParameter (juce::String (window.horizontalDragSource->id));
    }
}

void WaveshaperViewContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    window.curveColour = colour;
}

void WaveshaperViewContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    window.curveDimmed = shouldBeDimmed;
}
