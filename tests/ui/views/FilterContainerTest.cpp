#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/BuilderRig.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/views/FilterContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace ParameterIndex;

namespace
{
    // The points a path's lines pass through, in order.
    std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        for (juce::Path::Iterator i (path); i.next();)
            if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
                points.push_back ({ i.x1, i.y1 });

        return points;
    }

    // The response's height at a frequency, in dB (0 at the middle), from the column drawn
    // for it in a view of that size.
    float drawnDecibels (const juce::Path& path, float frequency, float width, float height)
    {
        const auto column = std::round (std::log2 (frequency / 12.0f) * width / 11.0f);

        for (const auto& p : pointsOf (path))
            if (p.x == column)
                return (height / 2.0f - p.y) * 48.0f / height;

        return std::numeric_limits<float>::quiet_NaN();
    }

    // The instrument's filter pad in an editor stand-in.
    class FilterPad : public ::testing::Test, protected BuilderRig
    {
    protected:
        FilterContainer pad { list.getParameter (FilterCutoff), list.getParameter (FilterResonance), "filter" };
        FilterView& view = pad.view;
        juce::RangedAudioParameter& cutoff = *state.getParameter ("FilterCutoff");
        juce::RangedAudioParameter& resonance = *state.getParameter ("FilterResonance");

        void SetUp() override
        {
            host.add (pad, { 20, 20, 448, 248 }, &state);
            processor.getUndoManager().clearUndoHistory();
        }

        // A point of the pad in the host's coordinates; (0, 0) bottom left, (1, 1) top right.
        juce::Point<float> at (float px, float py) { return BuilderRig::at (view, px, 1.0f - py); }
    };
}

// Horizontally the cutoff through note space (20 x 1000^x Hz), vertically the resonance
// linearly; the middle of the pad is about 632 Hz and 0 dB.
TEST_F (FilterPad, DragMapsThePadToCutoffAndResonance)
{
    SyntheticMouse mouse (host);

    struct Case { float x, y, hertz, decibels; };
    const Case cases[] = { { 0.0f, 0.0f, 20.0f, -24.0f }, { 0.5f, 0.5f, 632.456f, 0.0f }, { 1.0f, 1.0f, 20000.0f, 24.0f },
                           { 0.25f, 0.75f, 112.468f, 12.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        // From the middle, so the press lands on the pad even for the edges.
        mouse.drag (at (0.5f, 0.5f), at (c.x, c.y));
        EXPECT_NEAR (getPlainValue (cutoff), c.hertz, c.hertz * 2.0e-3f);
        EXPECT_NEAR (getPlainValue (resonance), c.decibels, 0.05f);
    }

    // Releasing leaves both where they are, and the read-out shows them.
    host.tick();
    (void) host.createComponentSnapshot (pad.getBounds());
    EXPECT_EQ (view.valueLabel.getText(), "F: 112Hz / Q: 12.00dB");
}

// Each press is one undo step; it writes without change gestures.
TEST_F (FilterPad, EachPressIsOneUndoStep)
{
    SyntheticMouse mouse (host);
    const auto before = getPlainValue (cutoff);

    mouse.drag (at (0.2f, 0.2f), at (0.8f, 0.6f));
    mouse.drag (at (0.5f, 0.5f), at (0.1f, 0.9f));
    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_NEAR (getPlainValue (cutoff), 20.0f * std::pow (1000.0f, 0.8f), 1.0f);
    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_EQ (getPlainValue (cutoff), before);
}

TEST_F (FilterPad, RightClickOffersCutoffAndResonance)
{
    SyntheticMouse mouse (host);
    const auto before = getPlainValue (cutoff);
    mouse.click (at (0.9f, 0.9f), true);

    ASSERT_EQ (host.requests.size(), 1u);
    ASSERT_EQ (host.requests[0].size(), 2u);
    EXPECT_EQ (host.requests[0][0].title, "FILTER CUTOFF");
    EXPECT_EQ (host.requests[0][1].title, "FILTER RESONANCE");
    EXPECT_EQ (getPlainValue (cutoff), before);
}

// The outline is the magnitude response of the chosen type at the pad's values.
TEST_F (FilterPad, DrawsTheResponseOfEachFilterType)
{
    setPlain (processor, "FilterCutoff", 1000.0f);
    setPlain (processor, "FilterResonance", 0.0f);
    const auto w = (float) view.getWidth();
    const auto h = (float) view.getHeight();

    struct Case { int type; float at50, at1000, at15000; };
    const Case cases[] = {
        { 0, 0.0f, 0.0f, -40.0f },     // low-pass: flat below, the gain Q (1) at the cutoff, falling above
        { 1, -40.0f, 0.0f, 0.0f },     // high-pass: the mirror image
        { 2, -24.0f, 0.0f, -24.0f },   // band-pass: a peak at the cutoff
        { 3, 0.0f, -40.0f, 0.0f },     // notch: a dip at the cutoff
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        view.filterType = c.type;
        host.tick();
        (void) host.createComponentSnapshot (pad.getBounds());

        const auto check = [&] (float frequency, float expected)
        {
            const auto drawn = drawnDecibels (view.responsePath, frequency, w, h);

            // Below the pad's -24 dB the exact gain does not matter, only that it is low.
            if (expected <= -24.0f)
                EXPECT_LT (drawn, -10.0f) << frequency << " Hz";
            else
                EXPECT_NEAR (drawn, expected, 1.5f) << frequency << " Hz";
        };

        check (50.0f, c.at50);
        check (1000.0f, c.at1000);
        check (15000.0f, c.at15000);

        // Every type but the low-pass closes through the right edge's middle.
        const auto points = pointsOf (view.responsePath);
        ASSERT_GE (points.size(), 3u);
        EXPECT_EQ (points.back(), juce::Point<float> (w, h));
        EXPECT_EQ (points[points.size() - 2] == juce::Point<float> (w, h * 0.5f), c.type != 0);
    }
}

// A notch has no gain at its centre: the drawing floors it, so the outline stays finite
// (and far below the bottom edge) when a column falls on the centre exactly.
TEST_F (FilterPad, NotchCentreStaysFinite)
{
    EXPECT_TRUE (std::isfinite (FilterView::toDrawnDecibels (0.0)));
    EXPECT_TRUE (std::isfinite (FilterView::toDrawnDecibels (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_LT (FilterView::toDrawnDecibels (0.0), -90.0f);
    EXPECT_EQ (FilterView::toDrawnDecibels (100.0), 24.0f);

    // 110 columns span 11 octaves from 12 Hz: column 60 is 768 Hz exactly.
    view.setSize (110, 120);
    view.filterType = 3;

    for (const auto centre : { 768.0f, 12.0f, 21940.0f })
    {
        SCOPED_TRACE (centre);
        const auto path = view.buildResponsePath (centre, 24.0f);

        for (const auto& p : pointsOf (path))
            ASSERT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));

        EXPECT_TRUE (std::isfinite (path.getBounds().getBottom()));
    }
}

TEST_F (FilterPad, ValuesOutsideThePadAreDrawnAndPrintedAtItsLimits)
{
    for (const auto& [f, r, text] : { std::tuple { 30000.0f, 40.0f, "F: 21940Hz / Q: 24.00dB" },
                                      std::tuple { 5.0f, -40.0f, "F: 12Hz / Q: -24.00dB" },
                                      std::tuple { 3500.0f, -3.0f, "F: 3500Hz / Q: -3.00dB" } })
    {
        view.updateValueLabel (juce::jlimit (12.0f, FilterView::maxDrawnFrequency, f), juce::jlimit (-24.0f, 24.0f, r));
        EXPECT_EQ (view.valueLabel.getText(), text);

        const auto drawn = view.buildResponsePath (f, r);
        const auto limited = view.buildResponsePath (juce::jlimit (12.0f, FilterView::maxDrawnFrequency, f),
                                                     juce::jlimit (-24.0f, 24.0f, r));
        EXPECT_EQ (pointsOf (drawn), pointsOf (limited));
    }
}

// The darker curve follows the kernel's live cutoff and resonance; it is redrawn only
// when they change, and not drawn while the filter is switched off (dimmed).
TEST_F (FilterPad, LiveCurveFollowsTheKernel)
{
    auto& kernel = processor.getKernel();
    const auto w = (float) view.getWidth();
    const auto h = (float) view.getHeight();

    kernel.setDisplayValue (FilterCutoff, 0, 200.0f);
    kernel.setDisplayValue (FilterResonance, 0, 12.0f);
    host.tick();
    (void) host.createComponentSnapshot (pad.getBounds());
    ASSERT_FALSE (view.feedbackPath.isEmpty());
    EXPECT_NEAR (drawnDecibels (view.feedbackPath, 200.0f, w, h), 12.0f, 1.5f);

    // Unchanged live values leave the cached paths alone.
    host.tick();
    EXPECT_FALSE (view.responsePath.isEmpty());

    kernel.setDisplayValue (FilterCutoff, 0, 5000.0f);
    host.tick();
    EXPECT_TRUE (view.responsePath.isEmpty());
    (void) host.createComponentSnapshot (pad.getBounds());
    EXPECT_NEAR (drawnDecibels (view.feedbackPath, 5000.0f, w, h), 12.0f, 1.5f);

    // A live value that is no number draws no live curve, and does not redraw every tick.
    kernel.setDisplayValue (FilterCutoff, 0, std::numeric_limits<float>::quiet_NaN());
    host.tick();
    (void) host.createComponentSnapshot (pad.getBounds());
    EXPECT_TRUE (view.feedbackPath.isEmpty());
    EXPECT_FALSE (view.responsePath.isEmpty());
    host.tick();
    EXPECT_FALSE (view.responsePath.isEmpty());

    kernel.setDisplayValue (FilterCutoff, 0, 800.0f);
    pad.setDimmed (true);
    host.tick();
    (void) host.createComponentSnapshot (pad.getBounds());
    EXPECT_TRUE (view.feedbackPath.isEmpty());

    pad.setDimmed (false);
    host.tick();
    (void) host.createComponentSnapshot (pad.getBounds());
    EXPECT_FALSE (view.feedbackPath.isEmpty());
}

// The type may be stored from a parameter listener on any thread; the next tick redraws.
TEST_F (FilterPad, TypeFromAnotherThreadRedrawsOnTheTick)
{
    (void) host.createComponentSnapshot (pad.getBounds());
    const auto lowpass = pointsOf (view.responsePath);

    std::thread ([this] { view.filterType.store (1); }).join();
    EXPECT_FALSE (view.responsePath.isEmpty());
    host.tick();
    EXPECT_TRUE (view.responsePath.isEmpty());
    (void) host.createComponentSnapshot (pad.getBounds());
    EXPECT_NE (pointsOf (view.responsePath), lowpass);
}
