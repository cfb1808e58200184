/*
 * Draws the bar slider and the ring knob for the containers. The track, feedback and face paths
 * are cached until the slider's value or bounds change or clearPaths is called. Each draw call
 * checks the cache first, builds any missing path from the current position and feedbackValue,
 * then fills or strokes them in the accent colour, with a white outline and the value text on top.
 * The text comes from fixed text, from labels indexed by value, or from the parameter. A knob with
 * customFace draws a path from makeFace instead; waveform faces blend up to five basic shapes by
 * the slider value.
 */
#include "ui/controls/SliderLookAndFeel.h"

#include "ui/controls/UIMetrics.h"

#include <array>
#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Builds the rectangle from two corners given in any order.
    juce::Rectangle<float> fromEdges (float x1, float y1, float x2, float y2)
    {
        return juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x1, x2), juce::jmin (y1, y2),
                                                           juce::jmax (x1, x2), juce::jmax (y1, y2));
    }

    // Halves red, green and blue and keeps alpha: (200, 100, 50) becomes (100, 50, 25).
    juce::Colour halvedRgb (juce::Colour c)
    {
        return juce::Colour ((juce::uint8) (c.getRed() / 2), (juce::uint8) (c.getGreen() / 2),
                             (juce::uint8) (c.getBlue() / 2), c.getAlpha());
    }

    juce::Font limitedFont (const juce::Component& c, float limit)
    {
        auto font = getUIFont (c);
        // The height is capped by the limit, then clamped to 0.1..10000, so a zero or huge limit
        // still gives a usable font.
        font.setHeight (juce::jlimit (0.1f, 10000.0f, juce::jmin (font.getHeight(), limit)));
        return font;
    }

    // The morphing waveform of a "waveform|..." face.
    juce::Path makeWaveformFace (const juce::String& name, double value, float W, float H)
    {
        juce::StringArray tokens;
        // The tokens after the first name the shapes in order. cos, sin, tri, saw and sqr map to
        // indices 0 to 4, duty turns on pulse-width mode, and unknown tokens are ignored.
        tokens.addTokens (name, "|", "\"");

        std::vector<int> shapes;
        bool pulseWidthMode = false;

        for (int i = 1; i < tokens.size(); ++i)
        {
            static const char* const names[] = { "cos", "sin", "tri", "saw", "sqr" };

            for (int s = 0; s < 5; ++s)
                if (tokens[i] == names[s])
                    shapes.push_back (s);

            if (tokens[i] == "duty")
                pulseWidthMode = true;
        }

        // A bare name with no bar draws sin, tri, saw and sqr in that order.
        if (tokens.size() <= 1)
            shapes = { 1, 2, 3, 4 };

        // Tokens without a known shape, such as only duty, draw nothing.
        if (shapes.empty())
            return {};

        const auto n = (double) shapes.size();
        double v = value, q = 0.5;

        if (pulseWidthMode)
        {
            // With n = 3, z = 0.75. Values up to 0.75 morph through the shapes with v = value /
            // 0.75. Above 0.75, v stays 1 and q falls from 0.5 to 0.15 at value 1, which shortens
            // the square's first half-cycle.
            const auto z = n / (n + 1.0);
            q = 0.5 - (juce::jmax (juce::jmin (v, 1.0), z) - z) / (1.0 - z) * 0.35;
            v = juce::jmax (juce::jmin (v / z, 1.0), 0.0);
        }

        // A single shape has nothing to morph to: it is drawn at full weight.
        std::array<double, 5> weights {};

        if (shapes.size() == 1)
            weights[(size_t) shapes[0]] = 1.0;
        else
        {
            const auto o = n - 1.0;

            for (size_t t = 0; t < shapes.size(); ++t)
            {
                // Each shape gets a triangular weight centred at t / (n - 1). With 4 shapes and v
                // = 0.5, shapes 1 and 2 (centres 1/3 and 2/3) each get 0.5 and the other two get
                // 0. The weights are stored by shape index.
                const auto w = v - (double) t / o;
                weights[(size_t) shapes[t]] = juce::jmax (juce::jmin (1.0 - juce::jmin (w * o, 1.0), juce::jmin ((w + 1.0 / o) * o, 1.0)), 0.0);
            }
        }

        // The amplitude is negative, so positive shape values rise on screen. The centre is at
        // mid-height.
        const double A = -0.16 * H, c = 0.5 * H;
        juce::Path path;

        for (int i = 0; i <= 40; ++i)
        {
            const auto s = i / 40.0;
            // Triangle and saw phases are shifted by a quarter and a half cycle, so both start at
            // mid-height like sin. The square's end points are pinned to the centre.
            const auto triPhase = s + 0.25 > 1.0 ? s + 0.25 - 1.0 : s + 0.25;
            const auto sawPhase = s + 0.5 > 1.0 ? s + 0.5 - 1.0 : s + 0.5;
            const double shapeValues[] = {
                std::cos (2.0 * juce::MathConstants<double>::pi * s) * A + c,
                std::sin (2.0 * juce::MathConstants<double>::pi * s) * A + c,
                (4.0 * juce::jmin (triPhase, 1.0 - triPhase) - 1.0) * A + c,
                (2.0 * sawPhase - 1.0) * A + c,
                (i == 0 || i == 40) ? c : (s > q ? -1.0 : 1.0) * A + c,
            };

            double y = 0.0;

            for (size_t k = 0; k < 5; ++k)
                y += weights[k] * shapeValues[k];

            // 41 points spread from 0.34W to 0.66W.
            const auto x = 0.34f * W + (float) i * 0.32f * W / 40.0f;

            if (i == 0)
                path.startNewSubPath (x, (float) y);
            else
                path.lineTo (x, (float) y);
        }

        return path;
    }
}

//==============================================================================
juce::Slider::SliderLayout SliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    // The slider fills its component, leaving no room for a text box.
    layout.sliderBounds = { 0, 0, slider.getWidth(), slider.getHeight() };
    return layout;
}

std::string SliderLookAndFeel::getValueText (juce::Slider& slider) const
{
    // Fixed text overrides labels and parameter text.
    if (fixedText.isNotEmpty())
        return fixedText.toStdString();

    const auto value = slider.getValue();

    if (labels.empty())
        return parameter != nullptr ? parameter->getText ((float) value) : std::string();

    // A value outside the labels (or no number at all) shows no label.
    if (! std::isfinite (value) || value < 0.0 || value >= (double) labels.size())
        return {};

    // The label is picked by the truncated value: 2.7 gives labels[2].
    return labels[(size_t) value];
}

void SliderLookAndFeel::clearPaths()
{
    trackPath.clear();
    facePath.clear();
    feedbackPath.clear();
}

void SliderLookAndFeel::checkCache (juce::Slider& slider, int x, int y, int width, int height)
{
    const auto value = (float) slider.getValue();
    const juce::Rectangle<int> bounds (x, y, width, height);

    // The comparison is exact, so any change of value rebuilds the paths.
    if (value != cachedValue || bounds != cachedBounds)
    {
        cachedValue = value;
        cachedBounds = bounds;
        clearPaths();
    }
}

void SliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float p, float, float,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    checkCache (slider, x, y, width, height);

    const bool vertical = style != juce::Slider::LinearHorizontal;
    const auto E = feedbackValue;
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const bool showFeedback = ! dimmed && feedbackFlag;

    // The paths are rebuilt only after the cache was cleared. p is the slider's position in
    // pixels.
    if (trackPath.isEmpty())
    {
        // Vertical: filled from p down to the bottom. Centred bar: from the middle to p, on either
        // side. Otherwise: from the left edge to p.
        if (vertical)
            trackPath.addRectangle (fx, p, fw, fh - (p - fy));
        else if (centredBar)
            trackPath.addRectangle (fromEdges ((float) (x + width / 2), fy, p, fy + fh));
        else
            trackPath.addRectangle (fx, fy, p, fh);

        if (showFeedback)
        {
            // The feedback bar is a strip 10% of the track across, running from p to the feedback
            // position.
            if (vertical)
                feedbackPath.addRectangle (fromEdges (fx + 0.45f * fw, p, fx + 0.55f * fw, (1.0f - E) * fh));
            else
                feedbackPath.addRectangle (fromEdges (p, fy + 0.45f * fh, fw * E, fy + 0.55f * fh));
        }
    }

    // The gradient runs from the full accent (or the dimmed alpha) at half height to alpha 0x99
    // (0x1a when dimmed) at the bottom.
    const auto top = dimmed ? accentColour.withAlpha (dimmedAlpha) : accentColour;
    const auto bottom = accentColour.withAlpha (dimmed ? (juce::uint8) 0x1a : (juce::uint8) 0x99);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, (float) (height / 2), bottom, 0.0f, fh, false));
    g.fillPath (trackPath);

    if (showFeedback)
    {
        g.setColour (halvedRgb (accentColour));
        g.fillPath (feedbackPath);
    }

    g.setColour (dimmedIf (juce::Colours::white, dimmed));
    g.drawRect (juce::Rectangle<float> (fx, fy, fw, fh), getHalfLineThickness (slider));

    // A centred bar draws a handle and no value text.
    if (centredBar)
    {
        if (! vertical)
        {
            const auto D = getDoubleMargin (slider);
            g.fillRoundedRectangle (p - D / 2.0f, fy + 0.15f * fh, D, 0.7f * fh, 0.4f * D);
        }

        return;
    }

    const auto font = limitedFont (slider, 0.45f * fw);
    const auto K = font.getHeight();
    const auto F = getUIFont (slider).getHeight();
    juce::Rectangle<float> band;

    // The text sits just above p when there is at least one font height of room, and just below it
    // otherwise: p = 10 with F = 14 puts it below. A horizontal slider needs two font heights to
    // the left.
    if (vertical)
        band = p >= F ? juce::Rectangle<float> (0.0f, p - K, fw, K) : juce::Rectangle<float> (0.0f, p, fw, K);
    else
        band = p >= 2.0f * F ? juce::Rectangle<float> (p - 2.0f * K, fy, 2.0f * K, fh) : juce::Rectangle<float> (p, fy, 2.0f * K, fh);

    g.setFont (font);
    g.drawFittedText (juce::String::fromUTF8 (getValueText (slider).c_str()),
                      { (int) band.getX(), (int) band.getY(), (int) band.getWidth(), (int) band.getHeight() },
                      juce::Justification::centred, 2);
}

void SliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    checkCache (slider, x, y, width, height);

    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    const auto R0 = (float) juce::jmin (height / 2, width / 2);
    const auto margin = uiMetricsOf (slider).getMargin();
    const auto lineThickness = getLineThickness (slider);
    const auto span = endAngle - startAngle;
    const auto angle = startAngle + proportion * span;
    const bool showFeedback = ! dimmed && feedbackFlag;

    if (trackPath.isEmpty())
    {
        // A ring open at the bottom with a dot in the opening, turned so that the opening
        // points at the value.
        const auto R = R0 - 2.0f * margin;
        trackPath.addCentredArc (cx, cy, R, R, 0.0f, -0.9f * pi, 0.9f * pi, true);
        trackPath.addEllipse (cx - 0.09f * R, cy + R - 0.36f * R, 0.18f * R, 0.18f * R);
        // Rotating by angle - pi moves the opening, which sits at pi, onto the value's angle.
        // Proportion 0.5 with symmetric start and end angles puts it at the top.
        trackPath.applyTransform (juce::AffineTransform::rotation (angle - pi, cx, cy));

        if (showFeedback)
        {
            const auto R2 = R0 - 0.4f * getDoubleMargin (slider);
            const auto offset = feedbackValue - proportion;
            // The arc runs from the value to the feedback position, offset × span to one side of
            // zero, and is then rotated to the value's angle. With feedback 0.7 and proportion 0.5
            // it spans 0.2 of the range toward the end angle.
            feedbackPath.addCentredArc (cx, cy, R2, R2, 0.0f, span * juce::jmin (0.0f, offset), span * juce::jmax (0.0f, offset), true);
            feedbackPath.applyTransform (juce::AffineTransform::rotation (angle, cx, cy));
        }
    }

    // Strokes are skipped when nothing in the clip region would be drawn.
    const bool canDraw = ! g.isClipEmpty();

    if (showFeedback && canDraw && ! feedbackPath.isEmpty())
    {
        g.setColour (halvedRgb (accentColour));
        g.strokePath (feedbackPath, juce::PathStrokeType (0.8f * getDoubleMargin (slider), juce::PathStrokeType::mitered,
                                                          juce::PathStrokeType::butt));
    }

    if (canDraw && ! trackPath.isEmpty())
    {
        g.setColour (dimmedIf (accentColour, dimmed));
        g.strokePath (trackPath, juce::PathStrokeType (lineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (dimmedIf (juce::Colours::white, dimmed));
    const auto font = limitedFont (slider, 0.4f * (float) height);
    g.setFont (font);

    if (customFace)
    {
        // The face is built once per cached value and bounds.
        if (facePath.isEmpty())
            facePath = makeFace (faceName, slider.getValue(), x, y, width, height);

        if (canDraw && ! facePath.isEmpty())
            g.strokePath (facePath, juce::PathStrokeType (2.0f * lineThickness, juce::PathStrokeType::mitered,
                                                          juce::PathStrokeType::butt));
        return;
    }

    const auto K = font.getHeight();
    // The text is one font height tall, across the middle half of the width, centred vertically.
    g.drawFittedText (juce::String::fromUTF8 (getValueText (slider).c_str()),
                      { (int) (0.25f * (float) width), (int) (cy - K * 0.5f), (int) (0.5f * (float) width), (int) K },
                      juce::Justification::centred, 2);
}

juce::Path SliderLookAndFeel::makeFace (const std::string& name, double value, int x, int y, int width, int height)
{
    const auto W = (float) width, H = (float) height;
    const auto v = (float) value;
    juce::Path path;

    if (name == "doublefilter")
    {
        // For values 0..1 there are two skirts. The left one moves inward above 0.5 and the right
        // one below it: v = 0.75 gives l ≈ 0.451W while r stays at 0.64W.
        const auto l = 0.36f * W + juce::jmax (v - 0.5f, 0.0f) * 0.28f * W * 1.3f;
        const auto r = 0.64f * W - (0.5f - juce::jmin (v, 0.5f)) * 0.28f * W * 1.3f;
        const auto k = 0.04f * W;
        path.startNewSubPath (l - k, 0.64f * H);
        path.quadraticTo (l, 0.36f * H, l + k, 0.36f * H);
        path.lineTo (r - k, 0.36f * H);
        path.quadraticTo (r, 0.36f * H, r + k, 0.64f * H);
    }
    else if (name == "shape")
    {
        // The value runs 0..100. m goes from 10 at 0 to 10/6 ≈ 1.67 at 100, while t goes from 0 to
        // about 0.417, so one bump splits into two narrower halves pushed apart.
        const auto m = 20.0f / (2.0f * (v / 100.0f * 5.0f + 1.0f));
        const auto t = (1.0f - 2.0f * m / 20.0f) * 0.5f;
        const auto centreX = (float) (x + width / 2);

        for (int j = -20; j <= 20; ++j)
        {
            const auto u = (float) j / 40.0f;
            const auto X = W * (2.0f * u * m / 20.0f + (j < 0 ? -t : t)) / 3.0f + centreX;
            const auto Y = (float) y + 0.6f * H - (std::cos (2.0f * pi * u) + 1.0f) * H / 8.0f;

            if (j == -20)
                path.startNewSubPath (X, Y);
            else
                path.lineTo (X, Y);
        }
    }
    else if (name == "warmth")
    {
        // tanh(u × gain) / tanh(gain) keeps the ends at ±0.15H. Gain 0.01 at value 0 is almost a
        // straight line, and 5.01 at value 100 is almost a step.
        const auto gain = v / 100.0f * 5.0f + 0.01f;
        const auto centreX = (float) (x + width / 2);
        const auto centreY = (float) (y + height / 2);

        for (int j = -20; j <= 20; ++j)
        {
            const auto u = (float) j / 20.0f;
            const auto X = 0.15f * W * u + centreX;
            const auto Y = centreY - std::tanh (u * gain) / std::tanh (gain) * 0.15f * H;

            if (j == -20)
                path.startNewSubPath (X, Y);
            else
                path.lineTo (X, Y);
        }
    }
    else if (juce::String (name).startsWith ("waveform"))
    {
        // Names starting with waveform pass their bar-separated shape list on whole.
        path = makeWaveformFace (juce::String (name), value, W, H);
    }

    return path;
}
