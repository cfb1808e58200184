/*
 * Draws one sequencer column, with its curve-type footer, and keeps its value and curve type in
 * step with two parameters. Values come through inboxes attached to the state; takeArrivedValues
 * turns them into a 0..1 value and a curve type and sets needsUpdate for the container's refresh.
 * paint draws the curve from the step's value to an end chosen by the curve type and nextValue,
 * fills it down to the baseline, and adds the randomness bar, the flash and the play marker. A
 * flash runs by startFlash followed by one advanceFlash per tick until it fades out.
 */
#include "ui/views/CurveSequencerStep.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    // The fixed colour of the play marker's line and dot.
    constexpr juce::uint32 playMarkerColour = 0xffeee2df;
    constexpr float pi = 3.1415927f;
    constexpr float halfPi = 1.5707964f;

    // 0..1 along an S from 0 to 1.
    float sShape (float t) noexcept
    {
        // The sine runs from -1 to 1, so t = 0, 0.5 and 1 give 0, 0.5 and 1, flat at both ends.
        return std::sin (t * pi - halfPi) * 0.5f + 0.5f;
    }

    juce::uint8 lightenedChannel (juce::uint8 c) noexcept
    {
        // Moves a channel about 23 % of the way to 255: 100 becomes 135.
        return (juce::uint8) (255.0f - (float) (255 - c) * 0.7692308f);
    }
}

int StepCurve::fromValue (float value) noexcept
{
    // NaN and values that round outside the types give -1: -0.6 is none, 2.4 is type 2.
    if (! (value > -0.5f && value < (float) count - 0.5f))
        return -1;

    return (int) std::lround (value);
}

//==============================================================================
CurveSequencerStepFooter::CurveSequencerStepFooter()
{
    // The grid above takes all mouse events.
    setInterceptsMouseClicks (false, false);
}

void CurveSequencerStepFooter::paint (juce::Graphics& g)
{
    g.setColour (dimmed ? colour.withAlpha ((juce::uint8) 0x33) : colour);
    g.fillAll();
    drawCurveIcon (g);
}

void CurveSequencerStepFooter::drawCurveIcon (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto w = (float) getWidth();
    const auto top = 0.25f * h;
    const auto bottom = h - top;
    // The icon is 1.5 times the middle half of the height wide, but at most half the width; its
    // end arcs have a fifth of that as their radius.
    const auto iw = juce::jmin ((bottom - top) * 1.5f, 0.5f * w);
    const auto r = iw / 5.0f;
    const auto mid = (top + bottom) / 2.0f;
    const auto L = (w - iw) / 2.0f;
    const auto R = L + iw;

    juce::Path icon;

    switch (curveType)
    {
        case StepCurve::hold:
            icon.startNewSubPath (L, bottom);
            icon.lineTo (L, top);
            icon.lineTo (R, top);
            icon.lineTo (R, bottom);
            break;

        case StepCurve::linear:
            icon.addCentredArc (L, mid, r, r, 0.0f, 0.0f, -pi, true);
            icon.addCentredArc (R, mid, r, r, 0.0f, pi, 0.0f, true);
            icon.startNewSubPath (R, mid);
            icon.lineTo (L, mid);
            break;

        case StepCurve::rise:
            icon.startNewSubPath (L, bottom);
            icon.lineTo (R, top);
            break;

        case StepCurve::fall:
            icon.startNewSubPath (L, top);
            icon.lineTo (R, bottom);
            break;

        case StepCurve::sCurve:
            icon.addCentredArc (L, bottom, r, r, 0.0f, 0.0f, -pi, true);
            icon.addCentredArc (R, top, r, r, 0.0f, pi, 0.0f, true);
            icon.startNewSubPath (L, bottom);

            // The S is drawn as 11 points from bottom left to top right.
            for (int i = 0; i <= 10; ++i)
            {
                const auto t = (float) i / 10.0f;
                icon.lineTo (L + (R - L) * t, bottom + (top - bottom) * sShape (t));
            }

            icon.lineTo (R, top);
            break;

        default:
            return;
    }

    g.setColour (dimmed ? juce::Colour (0x66ffffff) : juce::Colours::white);
    g.strokePath (icon, juce::PathStrokeType (getLineThickness (*this), juce::PathStrokeType::mitered,
                                              juce::PathStrokeType::butt));
}

//==============================================================================
CurveSequencerStep::CurveSequencerStep (int i, Parameter* valueP, Parameter* curveP)
    : valueParameter (valueP), curveParameter (curveP), index (i)
{
    // A step without a parameter keeps its default ranges.
    if (valueP != nullptr)
        valueRange = ParameterRange::of (*valueP);

    if (curveP != nullptr)
        curveRange = ParameterRange::of (*curveP);

    // The grid above the steps takes the mouse.
    setInterceptsMouseClicks (false, false);
    addAndMakeVisible (footer);
}

CurveSequencerStep::~CurveSequencerStep()
{
    // Detaching stops values arriving for a step that is being destroyed.
    valueInbox.detach();
    curveInbox.detach();
}

void CurveSequencerStep::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    if (valueParameter != nullptr)
        valueAudioParameter = valueInbox.attach (s, juce::String (valueRange.id));

    if (curveParameter != nullptr)
        curveAudioParameter = curveInbox.attach (s, juce::String (curveRange.id));

    // Takes the state's current values at once; needsUpdate forces a first repaint even if none
    // arrived.
    takeArrivedValues();
    needsUpdate = true;
}

bool CurveSequencerStep::takeArrivedValues()
{
    bool arrived = false;
    float v = 0.0f;

    if (valueInbox.take (v))
    {
        arrived = true;

        // Values that are not finite, and empty ranges, are ignored. With a range of 0 to 100, 150
        // gives 1 after clamping.
        if (std::isfinite (v) && valueMax != valueMin)
            value = juce::jlimit (0.0f, 1.0f, (v - valueMin) / (valueMax - valueMin));
    }

    if (curveInbox.take (v))
    {
        arrived = true;
        // Curve values that name no type become -1, which draws as a flat line with no footer
        // icon.
        setCurveType (StepCurve::fromValue (v));
    }

    // Keeps a needsUpdate already set by grid edits.
    needsUpdate = needsUpdate || arrived;
    return arrived;
}

void CurveSequencerStep::setCurveType (int type)
{
    curveType = type;
    footer.curveType = type;
}

void CurveSequencerStep::startFlash (float durationInTicks)
{
    flashDuration = durationInTicks;
    flashTick = 0;
    flashing = true;
}

bool CurveSequencerStep::advanceFlash()
{
    if (! flashing)
        return false;

    // A flash length of 0, below 0 or not finite would divide by zero or never end.
    const auto duration = std::isfinite (flashDuration) && flashDuration > 0.0f ? flashDuration : 1.0f;
    const auto remaining = duration - (float) flashTick;
    // The level falls linearly from its maximum. For a length of 3, ticks 0 to 3 give the maximum,
    // 2/3, 1/3 and 0 of it; at tick 4 the flash ends.
    flashLevel = juce::jlimit (0.0f, maxFlashLevel, remaining * maxFlashLevel / duration);

    if (remaining < 0.0f)
    {
        flashLevel = 0.0f;
        flashing = false;
        flashTick = 0;
    }
    else
    {
        ++flashTick;
    }

    // Returns true on the ending tick too, so the repaint clears the flash.
    return true;
}

void CurveSequencerStep::resized()
{
    const auto h = (float) getHeight();
    // The step area is the top fraction; the footer takes the rest of the height.
    stepArea = { 0.0f, 0.0f, (float) getWidth(), stepAreaFraction * h };
    footer.setBounds (0, (int) (stepAreaFraction * h), getWidth(), (int) ((1.0f - stepAreaFraction) * h));
}

void CurveSequencerStep::paint (juce::Graphics& g)
{
    drawCurve (g);
    drawRandomness (g);

    // The marker shows only while the play position lies in this step.
    if (dimmed || playPosition < 0.0f)
        return;

    const auto W = stepArea.getWidth();
    const auto H = stepArea.getHeight();
    const auto L = getLineThickness (*this);
    const auto x = W * playPosition;

    g.setColour (juce::Colour (playMarkerColour));
    g.fillRect (x - L / 2.0f, 0.0f, L, (float) getHeight());
    // The dot is eight line thicknesses wide, at the height of the output value.
    g.fillEllipse (juce::Rectangle<float> (8.0f * L, 8.0f * L).withCentre ({ x, (1.0f - playValue) * H }));
}

void CurveSequencerStep::drawCurve (juce::Graphics& g)
{
    const auto W = stepArea.getWidth();
    const auto H = stepArea.getHeight();

    // Hold stays flat at the value. Linear and S run to the next step's start, rise climbs to 1,
    // and fall drops from 1 to the value.
    auto start = value, end = value;

    switch (curveType)
    {
        case StepCurve::linear:
        case StepCurve::sCurve: end = nextValue; break;
        case StepCurve::rise:   end = 1.0f; break;
        case StepCurve::fall:   start = 1.0f; break;
        default:                break;
    }

    juce::Path path;
    path.startNewSubPath (0.0f, (1.0f - start) * H);

    // The S is sampled at 21 points, blending start into end by sShape; the other types draw one
    // straight line.
    if (curveType == StepCurve::sCurve)
    {
        for (int i = 0; i <= 20; ++i)
        {
            const auto t = (float) i / 20.0f;
            const auto s = sShape (t);
            path.lineTo (t * W, ((1.0f - s) * (1.0f - start) + (1.0f - end) * s) * H);
        }
    }

    path.lineTo (W, (1.0f - end) * H);

    g.setColour (dimmed ? colour.withAlpha ((juce::uint8) 0x33) : colour);
    g.strokePath (path, juce::PathStrokeType (1.5f * getLineThickness (*this), juce::PathStrokeType::mitered,
                                              juce::PathStrokeType::butt));

    const auto baselineY = (1.0f - baseline) * H;
    // The stroked curve is closed down to the baseline and filled with a gradient that fades from
    // half height to the bottom.
    path.lineTo (W, baselineY);
    path.lineTo (0.0f, baselineY);
    path.closeSubPath();

    const auto upper = colour.withAlpha (dimmed ? (juce::uint8) 0x33 : (juce::uint8) 0x80);
    const auto lower = colour.withAlpha (dimmed ? (juce::uint8) 0x0d : (juce::uint8) 0x33);
    g.setGradientFill (juce::ColourGradient (upper, 0.0f, 0.5f * H, lower, 0.0f, H, false));
    g.fillPath (path);

    if (flashLevel > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (juce::jmin (1.0f, flashLevel)));
        // The flash covers the whole column in white, at most fully opaque.
        g.fillAll();
    }
}

void CurveSequencerStep::drawRandomness (juce::Graphics& g)
{
    // No randomness, no bar (a zero-length bar would draw as a dot on every step).
    if (dimmed || ! (randomness > 0.0f))
        return;

    const auto W = stepArea.getWidth();
    const auto H = stepArea.getHeight();
    const auto y = (1.0f - value) * H;
    // The bar is centred on the value and spans randomness times the height: 0.5 over 200 px
    // reaches 50 px each way.
    const auto d = H * randomness * 0.5f;

    juce::Path bar;
    bar.startNewSubPath (W / 2.0f, y + d);
    bar.lineTo (W / 2.0f, y - d);

    g.setColour (juce::Colour (lightenedChannel (colour.getRed()), lightenedChannel (colour.getGreen()),
                               lightenedChannel (colour.getBlue()), (juce::uint8) 0xb2));
    g.strokePath (bar, juce::PathStrokeType (8.0f * getLineThickness (*this), juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}
