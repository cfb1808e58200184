#include "support/ControlTestHost.h"
#include "ui/controls/SliderLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // A slider of the given size inside an editor at design size, drawn by the look.
    struct SliderRig
    {
        explicit SliderRig (juce::Slider::SliderStyle style, int w, int h)
        {
            slider.setSliderStyle (style);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            slider.setRange (0.0, 1.0);
            slider.setLookAndFeel (&look);
            editor.addAndMakeVisible (slider);
            slider.setBounds (0, 0, w, h);
        }

        ~SliderRig() { slider.setLookAndFeel (nullptr); }

        juce::Image draw()
        {
            return editor.createComponentSnapshot (slider.getBounds(), true, 1.0f);
        }

        ControlTestHost editor;
        SliderLookAndFeel look;
        juce::Slider slider;
    };

    // Rows that hold text pixels inside the outline: the white text is the only thing
    // with much red in it (the accent has none, the background little).
    juce::Range<int> whiteRows (const juce::Image& image)
    {
        juce::Range<int> rows;

        for (int y = 2; y < image.getHeight() - 2; ++y)
            for (int x = 2; x < image.getWidth() - 2; ++x)
                if (image.getPixelAt (x, y).getRed() > 0x90)
                    rows = rows.isEmpty() ? juce::Range<int> (y, y + 1) : rows.getUnionWith (juce::Range<int> (y, y + 1));

        return rows;
    }

    std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        for (juce::Path::Iterator i (path); i.next();)
            points.push_back ({ i.x1, i.y1 });

        return points;
    }
}

TEST (SliderLook, BarAndTextFollowTheValue)
{
    SliderRig rig (juce::Slider::LinearVertical, 40, 200);
    rig.look.fixedText = "X";
    const auto textHeight = juce::jmin (rig.editor.metrics.getUIFont().getHeight(), 0.45f * 40.0f);

    // At the top the bar is full and the text sits just below the top edge.
    rig.slider.setValue (1.0);
    auto image = rig.draw();
    EXPECT_EQ (rig.look.trackPath.getBounds(), juce::Rectangle<float> (0, 0, 40, 200));
    auto rows = whiteRows (image);
    EXPECT_FALSE (rows.isEmpty());
    EXPECT_LE (rows.getEnd(), (int) textHeight + 1);

    // At the bottom nothing is filled and the text sits just above the bottom edge.
    rig.slider.setValue (0.0);
    image = rig.draw();

    EXPECT_TRUE (rig.look.trackPath.getBounds().isEmpty());
    rows = whiteRows (image);
    EXPECT_FALSE (rows.isEmpty());
    EXPECT_GE (rows.getStart(), 200 - (int) textHeight - 1);
}

TEST (SliderLook, FeedbackBarRunsFromValueToFeedback)
{
    SliderRig rig (juce::Slider::LinearVertical, 40, 200);
    rig.look.feedbackFlag = true;
    rig.look.feedbackValue = 0.8f;
    rig.slider.setValue (0.5);
    rig.draw();

    const auto bar = rig.look.feedbackPath.getBounds();
    EXPECT_FLOAT_EQ (bar.getY(), 0.2f * 200.0f);
    EXPECT_FLOAT_EQ (bar.getBottom(), 100.0f);
    EXPECT_FLOAT_EQ (bar.getX(), 0.45f * 40.0f);
    EXPECT_FLOAT_EQ (bar.getWidth(), 0.1f * 40.0f);

    // Dimmed controls show no feedback.
    rig.look.dimmed = true;
    rig.look.clearPaths();
    rig.draw();
    EXPECT_TRUE (rig.look.feedbackPath.isEmpty());
}

TEST (SliderLook, ValueTexts)
{
    SliderRig rig (juce::Slider::LinearVertical, 40, 200);
    rig.slider.setRange (0.0, 3.0);
    rig.look.labels = { "One", "Two", "Three" };

    struct Case { double value; const char* text; };
    for (const auto& c : { Case { 1.9, "Two" }, Case { 0.0, "One" }, Case { 2.99, "Three" }, Case { 3.0, "" } })
    {
        rig.slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (rig.look.getValueText (rig.slider), c.text) << c.value;
    }

    rig.look.fixedText = "FIXED";
    EXPECT_EQ (rig.look.getValueText (rig.slider), "FIXED");
}

// The ring is open where the value points; at position 0 (default angles) that is 1.2 pi,
// between seven and eight o'clock.
TEST (SliderLook, KnobOpeningPointsAtTheValue)
{
    SliderRig rig (juce::Slider::RotaryHorizontalVerticalDrag, 100, 100);
    rig.slider.setValue (0.0);
    const auto image = rig.draw();


    const auto margin = rig.editor.metrics.getMargin();
    const auto R = 50.0f - 2.0f * margin;
    auto pixelAt = [&] (float angle, float radius)
    {
        return image.getPixelAt (juce::roundToInt (50.0f + radius * std::sin (angle)), juce::roundToInt (50.0f - radius * std::cos (angle)));
    };

    // Ring pixels are antialiased: a pixel counts as ring when it is mostly the accent
    // (0xff00b8f8).
    auto isRing = [&] (juce::Colour c) { return c.getBlue() > 0xb0 && c.getRed() < 0x40; };
    auto rayHasRing = [&] (float angle, float from, float to)
    {
        for (float r = from; r <= to; r += 0.25f)
            if (isRing (pixelAt (angle, r)))
                return true;

        return false;
    };

    EXPECT_TRUE (isRing (pixelAt (0.0f, R)));               // the ring at twelve o'clock
    EXPECT_TRUE (isRing (pixelAt (0.5f * pi, R)));
    EXPECT_FALSE (rayHasRing (1.2f * pi, R - 2.0f, R + 2.0f));   // the opening
    EXPECT_TRUE (rayHasRing (1.2f * pi, 0.6f * R, 0.85f * R));   // the dot in it
    EXPECT_FALSE (rayHasRing (0.2f * pi, 0.6f * R, 0.85f * R));
}

TEST (SliderLook, WaveformFaceMorphs)
{
    const float W = 100.0f, H = 100.0f, A = -0.16f * H, c = 0.5f * H;

    auto expectShape = [&] (const std::string& face, double value, auto shape)
    {
        const auto points = pointsOf (SliderLookAndFeel::makeFace (face, value, 0, 0, (int) W, (int) H));
        ASSERT_EQ (points.size(), 41u);

        for (int i = 0; i <= 40; ++i)
            EXPECT_NEAR (points[(size_t) i].y, shape (i / 40.0f), 1e-3f) << face << " at " << value << " point " << i;
    };

    auto sine = [&] (float s) { return std::sin (2.0f * pi * s) * A + c; };
    auto square = [&] (float q) { return [&, q] (float s) { return s == 0.0f || s == 1.0f ? c : (s > q ? -1.0f : 1.0f) * A + c; }; };

    expectShape ("waveform|sin|sqr", 0.0, sine);
    expectShape ("waveform|sin|sqr", 1.0, square (0.5f));
    expectShape ("waveform|sin|sqr|duty", 2.0 / 3.0, square (0.5f));
    expectShape ("waveform|sin|sqr|duty", 1.0, square (0.15f));

    // A single shape is drawn as it is; unknown names draw nothing.
    expectShape ("waveform|sin", 0.7, sine);
    EXPECT_TRUE (SliderLookAndFeel::makeFace ("spiral", 0.5, 0, 0, 100, 100).isEmpty());
    EXPECT_FALSE (SliderLookAndFeel::makeFace ("doublefilter", 0.5, 0, 0, 100, 100).isEmpty());
    EXPECT_FALSE (SliderLookAndFeel::makeFace ("shape", 50, 0, 0, 100, 100).isEmpty());
    EXPECT_FALSE (SliderLookAndFeel::makeFace ("warmth", 50, 0, 0, 100, 100).isEmpty());
}
