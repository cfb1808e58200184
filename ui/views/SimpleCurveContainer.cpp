/*
 * Draws and edits a curve-amount parameter as a response curve. SimpleCurveView paints the curve
 * for the current plain value, a fainter curve from the parameter's display feedback, and dots for
 * the reported points. It turns diagonal drags and double-clicks into parameter writes grouped as
 * undo steps. SimpleCurveContainer owns the view and an optional polarity radio and connects both
 * to the state in attachToState. On each refresh it drains the inboxes and feedback, switches
 * bipolar drawing from the radio value, and repaints only when something changed.
 */
#include "ui/views/SimpleCurveContainer.h"

#include "core/Curve.h"
#include "ui/controls/UIMetrics.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The curve is sampled at 100 inputs across the width before the path ends at the top-right
    // corner.
    constexpr int curvePoints = 100;
    // About 1/√2: a drag is measured along the down-right diagonal.
    constexpr float diagonal = 0.7071f;
}

float SimpleCurveView::currentAmount() const
{
    // The value is read on each call, so a change only needs a repaint. Without a parameter the
    // amount is 0.
    return audioParameter != nullptr ? getPlainValue (*audioParameter) : 0.0f;
}

bool SimpleCurveView::takeFeedback()
{
    bool changed = false;

    // Point feedback is read in index order up to the first missing index. A point is replaced
    // only when displayValueChanged reports a change, and any replacement asks for a repaint.
    for (int i = 0; i < pointCount && i < (int) lastPoints.size(); ++i)
    {
        if (! pointFeedback.has (i))
            break;

        if (const auto v = pointFeedback.get (i); displayValueChanged (v, lastPoints[(size_t) i]))
        {
            lastPoints[(size_t) i] = v;
            changed = true;
        }
    }

    if (curveFeedback.has (0))
    {
        if (const auto v = curveFeedback.get (0); displayValueChanged (v, lastCurveFeedback))
        {
            lastCurveFeedback = v;
            // Feedback arrives normalised, so it is clamped to 0..1 and mapped into the
            // parameter's range to compare with currentAmount. Without a parameter, or for a
            // non-finite value, it is kept as it came, and paint skips non-finite values.
            curveFeedbackValue = audioParameter != nullptr && std::isfinite (v)
                                     ? audioParameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v))
                                     : v;
            changed = true;
        }
    }

    return changed;
}

juce::Path SimpleCurveView::createCurvePath (juce::Rectangle<float> area, float amount) const
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // Bipolar takes inputs -1..1 across the width and spreads outputs -1..1 over the full height.
    // Output 0 lands at mid-height, since (1 - 0) * 0.5 * h = h / 2.
    const auto outputScale = bipolar ? 0.5f : 1.0f;

    juce::Path path;
    // The path starts at the bottom-left corner and ends at the top-right one; the points between
    // use fractions 0 to 0.99 of the width.
    path.startNewSubPath (area.getX(), area.getY() + h);

    for (int i = 0; i < curvePoints; ++i)
    {
        const auto g = (float) i / (float) curvePoints;
        const auto input = bipolar ? 2.0f * g - 1.0f : g;
        path.lineTo (area.getX() + w * g, area.getY() + (1.0f - applyBipolarCurve (input, amount)) * outputScale * h);
    }

    path.lineTo (area.getX() + w, area.getY());
    return path;
}

void SimpleCurveView::drawCurve (juce::Graphics& g, juce::Rectangle<float> area, float amount, float alpha, bool isMain) const
{
    // Dimmed replaces the requested alpha with 0x1a; otherwise the alpha is clamped to 0..1.
    const auto colour = dimmed ? accentColour.withAlpha ((juce::uint8) 0x1a) : accentColour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
    const auto L = getLineThickness (*this);

    g.setColour (colour);
    g.strokePath (createCurvePath (area, amount),
                  juce::PathStrokeType (L * (isMain && hovered ? 2.2f : 1.8f), juce::PathStrokeType::curved,
                                        juce::PathStrokeType::rounded));
}

juce::Point<float> SimpleCurveView::dotPosition (float o, float t, float w, float h) const
{
    // The input whose output is o.
    auto u = (t + 1.0f) * o / (2.0f * t * std::abs (o) + 1.0f - t);
    auto v = o;

    // With amount 0 the formula gives u = o, a straight line. Bipolar then maps both axes from
    // -1..1 to 0..1, so o = 0 sits at the centre.
    if (bipolar)
    {
        u = 0.5f * u + 0.5f;
        v = 0.5f * o + 0.5f;
    }

    return { w * u, (1.0f - v) * h };
}

void SimpleCurveView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto area = getLocalBounds().toFloat();
    const auto L = getLineThickness (*this);
    const auto amount = currentAmount();

    drawCurve (g, area, amount, 0.5f, true);

    // The feedback curve is drawn only when it differs from the current amount, at 0.2 alpha
    // against the main curve's 0.5.
    if (curveFeedback.has (0) && std::isfinite (curveFeedbackValue) && curveFeedbackValue != amount)
        drawCurve (g, area, curveFeedbackValue, 0.2f, false);

    if (pointFeedback.has (0))
    {
        g.setColour (dimmed ? accentColour.withAlpha ((juce::uint8) 0x66) : accentColour);

        for (int i = 0; i < pointCount && i < (int) lastPoints.size(); ++i)
        {
            const auto o = lastPoints[(size_t) i];

            // Points outside -1..1 get no dot, and neither does NaN, which fails both tests.
            if (! (o >= -1.0f && o <= 1.0f))
                continue;

            // Equal values give one dot.
            if (std::find (lastPoints.begin(), lastPoints.begin() + i, o) != lastPoints.begin() + i)
                continue;

            const auto size = 5.0f * L;
            g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (dotPosition (o, amount, w, h)));
        }
    }

    g.setColour (dimmed ? juce::Colour (0x66ffffff) : juce::Colours::white);
    g.drawRect (0.0f, 0.0f, w, h, 0.5f * L);
}

float SimpleCurveView::amountForDrag (juce::Point<int> p) const
{
    // Only the drag along the diagonal counts. For example, 10 px right and 10 px down give d ≈
    // 14.1; in a 100×100 view the half diagonal is ≈ 70.7, so the amount rises by 0.2. Dragging
    // up-left lowers it.
    const auto d = diagonal * (float) (p.y + p.x) - diagonal * (float) (mouseDownPosition.y + mouseDownPosition.x);
    const auto halfDiagonal = 0.5f * std::hypot ((float) getWidth(), (float) getHeight());
    // A zero-size view keeps the value from mouse-down rather than dividing by zero.
    return halfDiagonal > 0.0f ? valueAtMouseDown + d / halfDiagonal : valueAtMouseDown;
}

void SimpleCurveView::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    needsRepaint = true;
}

void SimpleCurveView::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    needsRepaint = true;
}

void SimpleCurveView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // The press opens an undo step that mouseUp records. The position and value are kept so each
    // drag is measured from the press, not from the last move.
    if (state != nullptr)
        beginMouseEdit (*state);

    mouseDownPosition = e.getPosition();
    valueAtMouseDown = currentAmount();
}

void SimpleCurveView::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || audioParameter == nullptr)
        return;

    const auto& range = audioParameter->getNormalisableRange();
    // The value is clamped to the parameter's range, since a long drag can run past either end.
    writePlainValue (*audioParameter, juce::jlimit (range.start, range.end, amountForDrag (e.getPosition())));
}

void SimpleCurveView::mouseUp (const juce::MouseEvent& e)
{
    // The press's writes close its undo step.
    if (! e.mods.isRightButtonDown() && state != nullptr)
        recordPendingUndo (*state);
}

void SimpleCurveView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || audioParameter == nullptr)
        return;

    // defaultValue is the plain default worked out in attachToState, and the reset is its own undo
    // step.
    writePlainValue (*audioParameter, defaultValue);

    if (state != nullptr)
        recordPendingUndo (*state);
}

//==============================================================================
SimpleCurveContainer::SimpleCurveContainer (Parameter* curve, std::string n, ParameterUI* feedback, Parameter* radioParameter)
    : UIContainer (curve, n), feedbackParameter (feedback)
{
    view.curveParameter = curve;
    addAndMakeVisible (view);

    if (radioParameter != nullptr)
    {
        // n was copied into UIContainer above, so it can be moved here.
        radio = std::make_unique<RadioContainer> (radioParameter, std::move (n), std::vector<std::string>());
        radio->lookAndFeel.maxTextLength = 3;
        radio->hideTitle();
        addAndMakeVisible (*radio);
    }

    wantsRefresh = true;
}

SimpleCurveContainer::~SimpleCurveContainer()
{
    // The inboxes' listeners are stopped while the container is still whole.
    curveInbox.detach();
    radioInbox.detach();
}

void SimpleCurveContainer::resized()
{
    UIContainer::resized();

    const auto area = getContentArea();
    view.setBounds (area);

    if (radio == nullptr)
        return;

    const auto vw = (float) area.getWidth();
    const auto vh = (float) area.getHeight();
    const auto n = (float) radio->buttons.size();
    // The radio sits in the bottom-right corner, 20% of the view wide and a quarter of its height
    // per button: two buttons take the lower half.
    radio->setBounds ((int) (getPaddingLeft() + vw - 0.2f * vw), (int) ((float) area.getY() + vh - n * 0.25f * vh),
                      (int) (0.2f * vw), (int) (n * 0.25f * vh));
}

void SimpleCurveContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    view.state = &s;

    if (parameter != nullptr)
        view.audioParameter = curveInbox.attach (s, juce::String (parameter->id));

    if (view.audioParameter != nullptr)
        view.defaultValue = view.audioParameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, view.audioParameter->getDefaultValue()));

    view.curveFeedback = DisplayValueSource::of (s, parameter);
    view.pointFeedback = DisplayValueSource::of (s, feedbackParameter);

    if (radio != nullptr)
    {
        radio->attachToState (s);

        // With ignoreRadioPolarity the radio still works but never switches the curve's polarity.
        if (auto* radioParameter = radioInbox.attach (s, juce::String (radio->parameter->id)); radioParameter != nullptr && ! ignoreRadioPolarity)
        {
            float value = 0.0f;
            // The pending value is discarded because the current one is read directly below, so
            // the first refresh doesn't apply it again.
            radioInbox.take (value);
            view.bipolar = std::lround (getPlainValue (*radioParameter)) != 0;
        }
    }

    view.needsRepaint = true;
}

void SimpleCurveContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    view.accentColour = colour;
    view.needsRepaint = true;

    if (radio != nullptr)
        radio->setAccentColour (colour);
}

void SimpleCurveContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    view.dimmed = shouldBeDimmed;
    view.needsRepaint = true;

    if (radio != nullptr)
        radio->setDimmed (shouldBeDimmed);
}

void SimpleCurveContainer::refresh()
{
    float value = 0.0f;

    // The amount is read at paint time, so an arrived value only needs a repaint.
    if (curveInbox.take (value))
        view.needsRepaint = true;

    // A radio value that rounds to nonzero draws the curve bipolar.
    if (radioInbox.take (value) && ! ignoreRadioPolarity && std::isfinite (value))
    {
        view.bipolar = std::lround (value) != 0;
        view.needsRepaint = true;
    }

    if (view.takeFeedback())
        view.needsRepaint = true;

    // Repaints are gathered here: the mouse handlers and the setters only set needsRepaint.
    if (view.needsRepaint)
    {
        view.repaint();
        view.needsRepaint = false;
    }

    if (radio != nullptr)
        radio->refresh();
}
