/*
 * Draws text buttons, toggle buttons and a set of small vector icons. Text buttons get a pill
 * whose colour comes from the accent colour, the hover state and the press state, and is dimmed
 * last. Toggles first get a box from getToggleBox, then either an icon (power, record, or one
 * named by the button text) or a label that falls back to onText or offText. Icons are built in a
 * normalised frame: IconFrame maps a from 0 to 1 across the middle 70% of the box, and b from 0 on
 * the lower quarter line to 1 on the upper one. IconPath collects the strokes in that frame, so
 * drawTextIcon can stroke them all once at the end, while dots and arrow heads are filled straight
 * into the context as the path is built.
 */
#include "ui/controls/ButtonLookAndFeel.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    // Each of red, green and blue moved towards white: 255 - (255 - c) x factor.
    juce::Colour lightened (juce::Colour c, float factor)
    {
        // Each channel keeps `factor` of its distance to white, truncated, and alpha is left
        // alone. With the 0.71428573 used for a highlighted background, a channel of 0 becomes 255
        // - 182.14 = 72.86, stored as 72, while 255 stays 255.
        auto toWhite = [factor] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * factor); };
        return juce::Colour (toWhite (c.getRed()), toWhite (c.getGreen()), toWhite (c.getBlue()), c.getAlpha());
    }

    // Multiplies red, green and blue by factor, truncating, and keeps alpha. With the 0.4 used
    // below, a channel of 200 becomes 80.
    juce::Colour scaledRgb (juce::Colour c, float factor)
    {
        auto scale = [factor] (juce::uint8 v) { return (juce::uint8) ((float) v * factor); };
        return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
    }

    // The icon frame inside a toggle's box: a runs left to right, b from the bottom line up.
    struct IconFrame
    {
        // Takes the middle 70% of the box across and the middle half down. For a 20 by 20 box at
        // the origin, left is 3, right 17, bottom 15, top 5 and width 14. width is computed from
        // right and left, so it relies on those being declared, and therefore initialised, before
        // it.
        explicit IconFrame (juce::Rectangle<float> box)
            : left (box.getX() + 0.15f * box.getWidth()), right (box.getX() + 0.85f * box.getWidth()),
              bottom (box.getY() + 0.75f * box.getHeight()), top (box.getY() + 0.25f * box.getHeight()),
              width (right - left)
        {
        }

        // b grows upwards because screen y grows downwards, so with the 20 by 20 box above, at
        // (0.5, 1) is (10, 5). Values outside 0..1 reach past the frame, as some filter curves
        // below do.
        juce::Point<float> at (float a, float b) const { return { left + a * width, bottom - b * (bottom - top) }; }

        float left, right, bottom, top, width;
    };

    // Holds a reference to the frame, so it must not outlive the IconFrame it was built on.
    struct IconPath
    {
        const IconFrame& f;
        juce::Path path;

        void move (float a, float b)  { path.startNewSubPath (f.at (a, b)); }
        void line (float a, float b)  { path.lineTo (f.at (a, b)); }
        void curve (float a1, float b1, float a2, float b2, float a3, float b3)
        {
            path.cubicTo (f.at (a1, b1), f.at (a2, b2), f.at (a3, b3));
        }
        // Starts a new subpath at the first point and joins the rest with lines, so each call is a
        // separate stroke, not joined to the previous one.
        void polyline (std::initializer_list<std::pair<float, float>> points)
        {
            bool first = true;

            for (auto [a, b] : points)
            {
                if (first)
                    move (a, b);
                else
                    line (a, b);

                first = false;
            }
        }
    };

    void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
    }

    void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        juce::Path triangle;
        triangle.addTriangle (a, b, c);
        g.fillPath (triangle);
    }
}

//==============================================================================
void ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    // Pressing overrides to white whatever the hover state is. Dimming is applied last, so it
    // lowers alpha in all three cases.
    auto colour = accentColour;

    if (highlighted)
        colour = lightened (colour, 0.71428573f);

    if (down)
        colour = juce::Colours::white;

    colour = dimmedIf (colour, dimmed);

    const auto height = (float) button.getHeight();
    g.setColour (colour);
    // A corner radius of half the height makes the ends fully round: a 100 by 30 button gets
    // 15-pixel radii.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), height, height * 0.5f);
}

juce::Font ButtonLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    auto font = getUIFont (button);

    // Without fontFromHeight the font keeps the height getUIFont gives it.
    if (fontFromHeight)
        font.setHeight (0.9f * (float) buttonHeight);

    return font;
}

void ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto height = (float) button.getHeight();
    auto font = getTextButtonFont (button, button.getHeight());
    // Clamps the font height to between 0.1 and 80% of the button height. The upper bound is held
    // at 0.1 or more, so the range never inverts for a zero-height button. A 30-pixel button with
    // a 40-pixel font draws at 24.
    const auto h = juce::jlimit (0.1f, juce::jmax (0.1f, 0.8f * height), font.getHeight());
    font.setHeight (h);

    g.setFont (font);
    g.setColour (juce::Colour (0xff000000));
    // The text row is h tall and centred vertically; drawFittedText may wrap the text onto 2 lines
    // or squash it to fit.
    g.drawFittedText (button.getButtonText(), { 0, (int) (height * 0.5f - h * 0.5f), button.getWidth(), (int) h },
                      juce::Justification::centred, 2);
}

juce::Rectangle<float> ButtonLookAndFeel::getToggleBox (float w, float h) const
{
    // Plain toggles use the whole button. The three styles use a centred square of the shorter
    // side, which the two icon styles shrink further.
    auto bw = w, bh = h;

    if (squareBox || powerStyle || recordStyle)
    {
        // For a 40 by 20 button the side is 20; power style makes it 12 and record style 10, and
        // the return centres it, so a power box sits at (14, 4). With both styles set the factors
        // combine: 20 x 0.6 x 0.5 = 6.
        bw = bh = juce::jmin (w, h);

        if (powerStyle)
            bw = bh = bw * 0.6f;

        if (recordStyle)
            bw = bh = bw * 0.5f;
    }

    return { (w - bw) * 0.5f, (h - bh) * 0.5f, bw, bh };
}

void ButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const bool on = button.getToggleState();
    const auto& metrics = uiMetricsOf (button);

    // Custom colours pick the on or off fill; otherwise both states use the accent colour.
    const auto main = dimmedIf (useCustomColours ? (on ? onFillColour : offFillColour) : accentColour, dimmed);
    g.setColour (main);

    const auto box = getToggleBox (w, h);

    // Power and record styles get no box, outline or gradient in either mode.
    if (! powerStyle && ! recordStyle)
    {
        if (on)
        {
            g.fillRect (box);
            // This colour stays set for the label drawn below; icons set their own colour.
            g.setColour (useCustomColours ? onContentColour : juce::Colour (0xff000000));
        }
        else
        {
            // The gradient replaces the solid colour set above, so the outline that follows is
            // drawn with it too. Without gradientWhenOff the box stays unfilled and only the
            // outline shows. The gradient runs from the off fill at 40% brightness at the top to
            // the off fill at the bottom, both at alpha 0x33.
            if (gradientWhenOff)
                g.setGradientFill (juce::ColourGradient (scaledRgb (offFillColour, 0.4f).withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f,
                                                         offFillColour.withAlpha ((juce::uint8) 0x33), 0.0f, h, false));

            if (gradientWhenOff)
                g.fillRect (box);

            if (drawOutline)
                g.drawRect (box, metrics.getHalfLineThickness());

            if (useCustomColours)
                g.setColour (offContentColour);
        }
    }

    // Icon mode returns before any text is drawn. The plain-box case draws the named icon in
    // white, or faint white when dimmed, over whatever box was drawn.
    if (iconMode)
    {
        if (powerStyle)
            drawPowerIcon (g, box, on, metrics.getLineThickness());
        else if (recordStyle)
            drawRecordIcon (g, box, on, metrics.getLineThickness());
        else
        {
            g.setColour (dimmed ? juce::Colour (0x66ffffff) : juce::Colours::white);
            drawTextIcon (g, button.getButtonText(), box, metrics.getLineThickness());
        }

        return;
    }

    auto text = button.getButtonText();

    // An empty button text falls back to the state's label, so a toggle without text shows ON or
    // OFF by default.
    if (text.isEmpty())
        text = on ? onText : offText;

    // With a limit of 3, "Sync" becomes "Syn"; a limit of 0 or below cuts nothing.
    if (maxTextLength > 0 && text.length() > maxTextLength)
        text = text.substring (0, maxTextLength);

    auto font = metrics.getUIFont();
    // t is the font height clamped to 0.1..90% of the button height: with h 20 and a 25-pixel font
    // it is 18. It sizes the text row even when fontFromHeight sets the font itself to 60% of h.
    const auto t = juce::jlimit (0.1f, 10000.0f, juce::jlimit (0.1f, juce::jmax (0.1f, 0.9f * h), font.getHeight()));
    font.setHeight (fontFromHeight ? 0.6f * h : t);

    g.setFont (font);
    g.drawFittedText (text, { 0, (int) (h * 0.5f - t * 0.5f), (int) w, (int) t }, juce::Justification::centred, 2);
}

void ButtonLookAndFeel::drawPowerIcon (juce::Graphics& g, juce::Rectangle<float> box, bool on, float lineThickness) const
{
    const auto centre = box.getCentre();

    juce::Path path;
    path.startNewSubPath (centre);
    path.lineTo (centre.x, box.getY());
    // The stem runs from the centre up to the top edge. The arc is a separate subpath: JUCE
    // measures its angles clockwise from twelve o'clock, so going from 0.2 to 1.8 pi leaves a 0.4
    // pi gap at the top around the stem.
    path.addCentredArc (centre.x, centre.y, box.getWidth() * 0.5f, box.getHeight() * 0.5f, 0.0f,
                        0.2f * juce::MathConstants<float>::pi, 1.8f * juce::MathConstants<float>::pi, true);

    // An off icon keeps the accent hue at the dimmed alpha; this icon reads neither the dimmed
    // flag nor the custom colours.
    g.setColour (on ? accentColour : accentColour.withAlpha (dimmedAlpha));
    g.strokePath (path, juce::PathStrokeType (1.5f * lineThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void ButtonLookAndFeel::drawRecordIcon (juce::Graphics& g, juce::Rectangle<float> box, bool on, float lineThickness)
{
    juce::Path ring;
    // The ring lies four line widths outside the box, so it reaches beyond what getToggleBox
    // returns; the red face fills the box itself.
    ring.addEllipse (box.expanded (4.0f * lineThickness));
    g.setColour (juce::Colour (0xffeee2df));
    g.strokePath (ring, juce::PathStrokeType (3.0f * lineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (juce::Colour (0xffff0000));

    // On draws a rounded square over the middle 60% of the box, off a full disc.
    if (on)
        g.fillRoundedRectangle (box.getX() + 0.2f * box.getWidth(), box.getY() + 0.2f * box.getHeight(),
                                0.6f * box.getWidth(), 0.6f * box.getHeight(), 3.0f * lineThickness);
    else
        g.fillEllipse (box);
}

void ButtonLookAndFeel::drawTextIcon (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float lineThickness)
{
    const IconFrame f (box);
    IconPath p { f, {} };
    // Pixel shorthands for the branches that place points directly instead of going through the
    // frame.
    const auto L = f.left, R = f.right, T = f.top, B = f.bottom, W = f.width;

    // A text that matches no branch leaves the path empty, so nothing is stroked.
    if (text == "sin")
    {
        p.move (0.0f, 0.5f);

        // 200 straight segments approximate the curve. Each y comes from the frame, centring the
        // wave on b 0.5 with an amplitude that fills the frame height. The last point sits one
        // segment short of the right edge.
        for (int i = 0; i < 200; ++i)
            p.path.lineTo (L + (float) i * W / 200.0f,
                           f.at (0.0f, 0.5f + 0.5f * (float) std::sin ((double) i / 200.0 / 0.1570796326795)).y);
    }
    else if (text == "tri")           p.polyline ({ { 0, 0.5f }, { 0.25f, 1 }, { 0.75f, 0 }, { 1, 0.5f } });
    else if (text == "saw")           p.polyline ({ { 0, 0 }, { 1, 1 }, { 1, 0 } });
    else if (text == "isaw")          p.polyline ({ { 0, 1 }, { 1, 0 }, { 1, 1 } });
    else if (text == "sqr")           p.polyline ({ { 0, 0.5f }, { 0, 1 }, { 0.5f, 1 }, { 0.5f, 0 }, { 1, 0 }, { 1, 0.5f } });
    else if (text == "rand")
    {
        // Six flat steps, each a sixth of the width wide. Each height is that many thousandths of
        // the frame height, measured up from the bottom line, since T - B is negative: with a
        // frame 10 pixels tall, 400 lands 4 pixels above B. All coordinates are truncated to whole
        // pixels.
        static constexpr int heights[] = { 400, 753, 104, 333, 912, 543 };
        p.move (0.0f, 0.5f);

        for (int i = 0; i < 6; ++i)
        {
            const auto y = (float) ((int) ((float) (int) (T - B) * (float) heights[i] / 1000.0f)) + B;
            p.path.lineTo ((float) (int) (L + (float) i * W / 6.0f), y);
            p.path.lineTo ((float) (int) (L + (float) (i + 1) * W / 6.0f), y);
        }
    }
    else if (text == "lowpass")
    {
        p.move (0, 0.75f);
        p.line (0.4f, 0.75f);
        // A control point at b 1.5 pulls the curve above the flat part before it drops to the
        // bottom-right corner; a cubic never reaches its control points, so the curve itself stays
        // lower.
        p.curve (0.69f, 0.75f, 0.7f, 1.5f, 1, 0);
    }
    else if (text == "hipass")
    {
        p.move (0, 0);
        p.curve (0.3f, 1.5f, 0.29f, 0.75f, 0.6f, 0.75f);
        p.line (1, 0.75f);
    }
    else if (text == "bandpass")
    {
        p.move (0, 0);
        p.line (0.25f, 0);
        // Both control points coincide, giving one symmetric peak; notch mirrors this below the
        // line with b -0.15.
        p.curve (0.5f, 1.15f, 0.5f, 1.15f, 0.75f, 0);
        p.line (1, 0);
    }
    else if (text == "notch")
    {
        p.move (0, 0.75f);
        p.line (0.35f, 0.75f);
        p.curve (0.5f, -0.15f, 0.5f, -0.15f, 0.65f, 0.75f);
        p.line (1, 0.75f);
    }
    else if (text == "lowshelf")
    {
        p.move (0, 0.35f);
        p.line (0.25f, 0.35f);
        p.curve (0.5f, 0.35f, 0.5f, 0.75f, 0.75f, 0.75f);
        p.line (1, 0.75f);
    }
    else if (text == "stop")          p.polyline ({ { 0, 1 }, { 0.2f, 1 }, { 0.2f, 0 }, { 0.8f, 0 }, { 0.8f, 1 }, { 1, 1 } });
    else if (text == "rampUpAndDown") p.polyline ({ { 0, 1 }, { 0.2f, 1 }, { 0.4f, 0 }, { 0.6f, 0 }, { 0.8f, 1 }, { 1, 1 } });
    else if (text == "rampDown")      p.polyline ({ { 0, 1 }, { 0.2f, 1 }, { 0.5f, 0 }, { 0.8f, 0 }, { 0.8f, 1 }, { 1, 1 } });
    else if (text == "rampUp")        p.polyline ({ { 0, 1 }, { 0.2f, 1 }, { 0.2f, 0 }, { 0.5f, 0 }, { 0.8f, 1 }, { 1, 1 } });
    else if (text == "serial")
    {
        // A line runs from the right edge to the middle, then four branches fan out to b 0.125,
        // 0.375, 0.625 and 0.875 at the left edge. The dot is filled at once, so the strokes later
        // land on top of it.
        p.polyline ({ { 1, 0.5f }, { 0.5f, 0.5f } });

        for (int k = 0; k < 4; ++k)
        {
            const auto b = ((float) k + 0.5f) / 4.0f;
            p.polyline ({ { 0.5f, 0.5f }, { 0.25f, b }, { 0, b } });
        }

        fillDot (g, f.at (0.75f, 0.5f), W / 5.0f);
    }
    else if (text == "parallel2")
    {
        p.polyline ({ { 1, 0.5f }, { 0.75f, 0.5f } });

        // Two branches at b 0.25 and 0.75. Each splits again at a 0.25 into two leads 0.125 above
        // and below it, which for the first is 0.125 and 0.375.
        for (int k = 0; k < 2; ++k)
        {
            const auto b = ((float) k + 0.5f) / 2.0f;
            p.polyline ({ { 0.75f, 0.5f }, { 0.5f, b }, { 0.25f, b } });

            for (int j = 0; j < 2; ++j)
            {
                const auto bj = b + ((float) j - 0.5f) / 4.0f;
                p.polyline ({ { 0.25f, b }, { 1.0f / 6.0f, bj }, { 0, bj } });
            }

            fillDot (g, f.at (0.5f, b), W / 5.0f);
        }
    }
    else if (text == "parallel4")
    {
        p.polyline ({ { 1, 0.5f }, { 0.75f, 0.5f } });

        // Four branches run all the way to the left edge, each with a dot at a 0.25.
        for (int k = 0; k < 4; ++k)
        {
            const auto b = ((float) k + 0.5f) / 4.0f;
            p.polyline ({ { 0.75f, 0.5f }, { 0.5f, b }, { 0, b } });
            fillDot (g, f.at (0.25f, b), W / 5.0f);
        }
    }
    else if (text == "forward" || text == "forward/forward" || text == "forward/backward")
    {
        // s, 40% of the frame height, sizes the arrow heads and sets how far the two-arrow icons
        // sit above and below the middle line M.
        const auto s = 0.4f * (B - T);
        const auto M = (T + B) * 0.5f;

        if (text == "forward")
        {
            p.path.startNewSubPath (L, M);
            p.path.lineTo (R, M);
            p.path.startNewSubPath (R, T);
            p.path.lineTo (R, B);
            // A line along the middle ends at a bar on the right edge; the head's tip touches the
            // bar and its base lies s to the left.
            fillTriangle (g, { R, M }, { R - s, M - s }, { R - s, M + s });
        }
        else
        {
            // An arrow along the line y with its tip at x = tip: the line stops a line's
            // width short of the tip, the head's base lies on the middle line.
            auto arrow = [&] (float y, float tip, float tail)
            {
                // The third corner mirrors M about y (2y - M), so for y = M - s the head spans
                // from M up to M - 2s.
                const auto direction = tip > tail ? 1.0f : -1.0f;
                p.path.startNewSubPath (tail, y);
                p.path.lineTo (tip - direction * lineThickness, y);
                fillTriangle (g, { tip, y }, { tip - direction * s, M }, { tip - direction * s, 2.0f * y - M });
            };

            arrow (M - s, R, L);

            if (text == "forward/forward")
                arrow (M + s, R, L);
            else
                arrow (M + s, L, R);
        }
    }

    // One stroke with mitred joins and butt ends; dots and heads were filled earlier, so the lines
    // are painted over them.
    if (! g.isClipEmpty() && ! p.path.isEmpty())
        g.strokePath (p.path, juce::PathStrokeType (lineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
