#include "support/SyntheticMouse.h"
#include "ui/views/SampleControlView.h"
#include "ui/views/SampleReadHeadsView.h"
#include "ui/views/SampleWaveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The layers of the sample display: peak rows, read heads and grains, cursors and the loop
// region. Outside an editor every stroke is one pixel thick (the neutral metrics).
namespace
{
    constexpr juce::uint32 background = 0xff000000;

    juce::Image draw (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (background));
        c.paintEntireComponent (g, false);
        return image;
    }

    juce::uint32 pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

    // Colours equal within a step of rounding in each channel.
    bool near (juce::uint32 a, juce::uint32 b)
    {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)) > 1)
                return false;

        return true;
    }

    bool bright (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getBrightness() > 0.6f; }

    // Frames alternating between +level and -level.
    std::vector<float> alternating (size_t length, float level)
    {
        std::vector<float> data (length);

        for (size_t i = 0; i < length; ++i)
            data[i] = (i % 2) == 0 ? level : -level;

        return data;
    }

    // A row of the given size showing data (its whole length unless a range is given).
    struct Row
    {
        Row (std::vector<float> samples, int width = 800, int height = 100) : data (std::move (samples))
        {
            row.setSize (width, height);
            row.data = data.data();
            row.length = data.size();
            row.computePeaks();
        }

        std::vector<float> data;
        SampleWaveform row;
    };

    std::vector<float> ramp (size_t length)
    {
        std::vector<float> data (length);

        for (size_t i = 0; i < length; ++i)
            data[i] = (float) i;

        return data;
    }
}

// Frame i holds i, so a window's maximum and minimum are its last and first frames. The
// data is allocated to its exact length: a window that reads past either end trips the
// address sanitizer.
TEST (SampleWaveform, PeakWindowsStayInsideTheSample)
{
    const size_t lengths[] = { 1, 2, 3, 799, 800, 801, 1599, 1600, 1601, 2399, 44100, 2646000 };
    const std::pair<float, float> ranges[] = { { 0.0f, 1.0f }, { 0.11538f, 0.88462f }, { 0.999f, 1.0f },
                                               { 0.0f, 0.0004f }, { -0.01f, 1.01f } };

    for (auto length : lengths)
    {
        const auto data = ramp (length);
        const auto last = (float) (length - 1);

        for (auto [start, end] : ranges)
        {
            for (bool reversed : { false, true })
            {
                SCOPED_TRACE (testing::Message() << length << " frames, " << start << ".." << end << (reversed ? " reversed" : ""));
                SampleWaveform row;
                row.data = data.data();
                row.length = length;
                row.reversed = reversed;
                row.visibleStart = start;
                row.visibleEnd = end;
                row.computePeaks();

                const auto perPoint = (end - start) * (float) length / 800.0f;
                EXPECT_EQ (row.interpolated, perPoint < 2.0f);

                for (size_t i = 0; i < 800; ++i)
                {
                    ASSERT_GE (row.upperPeaks[i], 0.0f) << i;
                    ASSERT_LE (row.upperPeaks[i], last) << i;

                    if (! row.interpolated)
                    {
                        ASSERT_GE (row.lowerPeaks[i], 0.0f) << i;
                        ASSERT_LE (row.lowerPeaks[i], row.upperPeaks[i]) << i;
                        ASSERT_LE (row.upperPeaks[i] - row.lowerPeaks[i], std::trunc (perPoint)) << i;
                    }
                }
            }
        }
    }
}

TEST (SampleWaveform, WindowsTileTheWholeSampleInEitherDirection)
{
    // 2 frames a point: point i summarises frames 2i and 2i + 1, or, reversed, the frames
    // counted from the end.
    Row forward (ramp (1600));

    for (int i = 0; i < 800; ++i)
    {
        ASSERT_EQ (forward.row.lowerPeaks[(size_t) i], (float) (2 * i));
        ASSERT_EQ (forward.row.upperPeaks[(size_t) i], (float) (2 * i + 1));
    }

    Row reversed (ramp (1600));
    reversed.row.reversed = true;
    reversed.row.computePeaks();

    for (int i = 0; i < 800; ++i)
    {
        ASSERT_EQ (reversed.row.upperPeaks[(size_t) i], (float) (1599 - 2 * i));
        ASSERT_EQ (reversed.row.lowerPeaks[(size_t) i], (float) (1598 - 2 * i));
    }

    // A full-length recording: the first point starts at frame 0 and the last ends within
    // a window of the last frame; reversed, the first point summarises the last frames.
    Row full (ramp (2646000));
    EXPECT_EQ (full.row.lowerPeaks[0], 0.0f);
    EXPECT_GE (full.row.upperPeaks[799], 2646000.0f - 3308.0f);

    full.row.reversed = true;
    full.row.computePeaks();
    EXPECT_EQ (full.row.upperPeaks[0], 2645999.0f);
    EXPECT_EQ (full.row.lowerPeaks[799], 0.0f);
}

TEST (SampleWaveform, FewerThanTwoFramesAPointDrawOneLineWithoutFill)
{
    // 800 frames shown whole: one frame a point, a line through the values.
    Row whole (std::vector<float> (800, 0.5f));
    EXPECT_TRUE (whole.row.interpolated);

    auto image = draw (whole.row);
    EXPECT_NE (pixel (image, 400, 25), background) << "the line at half scale";
    EXPECT_EQ (pixel (image, 400, 40), background) << "nothing between the line and the middle";

    // Zooming out again (more frames per point) brings the filled outline back.
    Row longer (alternating (8000, 0.5f));
    longer.row.visibleEnd = 0.1f;
    longer.row.computePeaks();
    EXPECT_TRUE (longer.row.interpolated);
    longer.row.visibleEnd = 1.0f;
    longer.row.computePeaks();
    longer.row.pathDirty = true;
    EXPECT_FALSE (longer.row.interpolated);

    image = draw (longer.row);
    EXPECT_NE (pixel (image, 400, 40), background);
}

// Frames alternating between +1 and -1: the row is filled from top to bottom, in grey
// outside the selection and in the gradient (off-white at the middle) inside it.
TEST (SampleWaveform, SelectionIsDrawnInTheGradient)
{
    Row r (alternating (16000, 1.0f));
    r.row.selectionStart = 0.25f;
    r.row.selectionEnd = 0.75f;

    auto image = draw (r.row);
    EXPECT_EQ (pixel (image, 100, 50), SampleWaveform::outsideColour);
    EXPECT_EQ (pixel (image, 700, 50), SampleWaveform::outsideColour);
    EXPECT_EQ (pixel (image, 400, 50), SampleWaveform::gradientCentreColour);
    EXPECT_EQ (pixel (image, 400, 10), SampleWaveform::gradientEdgeColour) << "blue from 20 % of the height off the middle";

    // Start beyond end: nothing in the gradient.
    r.row.selectionStart = 0.8f;
    r.row.selectionEnd = 0.2f;
    image = draw (r.row);

    for (int x = 0; x < 800; x += 10)
        ASSERT_EQ (pixel (image, x, 50), SampleWaveform::outsideColour) << x;
}

TEST (SampleWaveform, GainScalesTheDrawing)
{
    // Full scale at -6 dB reaches 0.501 of the half height; at +6 dB it leaves the row.
    Row r (alternating (8000, 1.0f));
    r.row.gain = 0.501f;
    auto image = draw (r.row);
    EXPECT_EQ (pixel (image, 400, 23), background);
    EXPECT_NE (pixel (image, 400, 27), background);

    r.row.gain = 1.995f;
    r.row.pathDirty = true;
    image = draw (r.row);
    EXPECT_NE (pixel (image, 400, 1), background);
}

TEST (SampleWaveform, WithoutDataTheRowKeepsItsFlatLine)
{
    SampleWaveform row;
    row.setSize (800, 100);
    row.computePeaks();
    EXPECT_EQ (row.upperPeaks, std::vector<float> (800, 0.0f));

    const auto image = draw (row);
    EXPECT_NE (pixel (image, 400, 50), background);
    EXPECT_EQ (pixel (image, 400, 45), background);
}

// A row handed a sample without frames (an empty sample restored from a session) shows the
// flat line, not the peaks of the sample it showed before.
TEST (SampleWaveform, ARowWithoutFramesNeverShowsThePeaksOfTheSampleBefore)
{
    for (bool withoutData : { false, true })
    {
        Row r (alternating (16000, 1.0f));
        ASSERT_NE (pixel (draw (r.row), 400, 10), background) << "the full-scale sample fills the row";

        r.row.length = 0;

        if (withoutData)
            r.row.data = nullptr;

        r.row.computePeaks();
        r.row.pathDirty = true;
        const auto image = draw (r.row);

        for (int x = 0; x < 800; x += 20)
        {
            ASSERT_NE (pixel (image, x, 50), background) << x << " the flat line";
            ASSERT_EQ (pixel (image, x, 45), background) << x;
            ASSERT_EQ (pixel (image, x, 10), background) << x;
        }
    }
}

// Finite values far beyond full scale (a damaged recording, a float file of 1e30s) are drawn
// like any value beyond the row: the row filled to both edges, in the gradient, at any gain.
TEST (SampleWaveform, HugeValuesFillTheRowToItsEdges)
{
    const struct { float level; float gain; } cases[] { { 1.0e30f, 1.0f }, { 1.0e30f, 3.98f }, { 3.0e38f, 3.98f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.level << " at gain " << c.gain);
        Row r (alternating (16000, c.level));
        r.row.gain = c.gain;
        const auto image = draw (r.row);

        for (int x = 0; x < 800; x += 10)
        {
            ASSERT_EQ (pixel (image, x, 1), SampleWaveform::gradientEdgeColour) << x;
            ASSERT_EQ (pixel (image, x, 50), SampleWaveform::gradientCentreColour) << x;
            ASSERT_EQ (pixel (image, x, 98), SampleWaveform::gradientEdgeColour) << x;
        }
    }

    // One frame a point: a line from edge to edge between neighbouring frames.
    Row line (alternating (800, 1.0e30f));
    ASSERT_TRUE (line.row.interpolated);
    const auto image = draw (line.row);

    for (int y : { 1, 50, 98 })
        EXPECT_NE (pixel (image, 400, y), background) << y;
}

//==============================================================================
TEST (SampleReadHeadsView, HeadsAreLinesAndGrainsAreDotsInTheirRows)
{
    SampleReadHeadsView view;
    view.setSize (1000, 200);

    // A grain on channel 1 of a stereo sample sits in the lower row, offset by 0.4 x its
    // offset of the row height; a channel beyond the rows is drawn in the last row.
    view.setReadHeads ({ { 0.25f, 1.0f } }, { { 1, 0.5f, 0.5f, 1.0f }, { 7, 0.75f, -0.5f, 2.0f }, { 0, 0.1f, 0.0f, -1.0f } });
    auto image = draw (view);

    EXPECT_TRUE (bright (image, 250, 100)) << "the read head";
    EXPECT_EQ (pixel (image, 500, 170), 0xffffffffu) << "channel 1: y = 150 + 0.5 x 100 x 0.4";
    EXPECT_EQ (pixel (image, 500, 70), background);
    EXPECT_EQ (pixel (image, 750, 130), 0xffffffffu) << "channel 7 in the lower row";
    EXPECT_EQ (pixel (image, 100, 50), background) << "alpha below 0 is transparent";

    // A mono sample: everything in the one row.
    view.channelCount = 1;
    image = draw (view);
    EXPECT_EQ (pixel (image, 500, 140), 0xffffffffu);

    // No rows: no dots (and no division by zero), the heads still show.
    view.channelCount = 0;
    image = draw (view);
    EXPECT_EQ (pixel (image, 500, 140), background);
    EXPECT_TRUE (bright (image, 250, 100));
}

TEST (SampleReadHeadsView, AlphaBytes)
{
    const std::pair<float, int> cases[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 0.5f, 128 }, { 0.2f, 51 }, { 1.0f, 255 },
                                            { 7.0f, 255 }, { std::nanf (""), 0 } };

    for (auto [alpha, byte] : cases)
        EXPECT_EQ (alphaByte (alpha), byte) << alpha;
}

//==============================================================================
namespace
{
    struct MoveLog : SampleControlViewDelegate
    {
        void sampleStartMoved (float f) override { moves.emplace_back (0, f); }
        void sampleEndMoved (float f) override   { moves.emplace_back (1, f); }
        void loopStartMoved (float f) override   { moves.emplace_back (2, f); }
        std::vector<std::pair<int, float>> moves;
    };
}

TEST (SampleControlView, MarkerLinesSitAtTheirPositions)
{
    MoveLog log;
    SampleControlView view (&log);
    view.setSize (1000, 100);
    view.getCursor (0).position = 0.25f;
    view.getCursor (1).position = 0.75f;
    view.getCursor (2).position = 0.5f;
    view.resized();

    // Seven line thicknesses wide: start and loop start open to the right, end to the left.
    EXPECT_EQ (view.getCursor (0).getBounds(), juce::Rectangle<int> (250, 0, 7, 100));
    EXPECT_EQ (view.getCursor (1).getBounds(), juce::Rectangle<int> (743, 0, 7, 100));
    EXPECT_EQ (view.getCursor (2).getBounds(), juce::Rectangle<int> (500, 0, 7, 100));

    // The start cursor lies on top.
    EXPECT_EQ (view.getChildComponent (2), &view.getCursor (0));

    // A move by an unknown index only lays out again.
    view.cursorMoved (5, 0.1f);
    EXPECT_TRUE (log.moves.empty());
    view.cursorMoved (1, 0.6f);
    EXPECT_EQ (log.moves, (std::vector<std::pair<int, float>> { { 1, 0.6f } }));
}

TEST (SampleControlView, LoopRegionNarrowsByTheCrossfade)
{
    SampleControlView view (nullptr);
    view.setSize (400, 100);
    view.getCursor (2).position = 0.5f;
    view.getCursor (1).position = 1.0f;
    view.showLoopRegion = true;
    view.crossfade = 1.0f;

    for (auto& cursor : view.cursors)
        cursor->setVisible (false);

    // Full crossfade: a triangle from x = 200 to 400 with its apex at 300 on the top edge.
    auto image = draw (view);
    const auto tinted = juce::Colour (background).overlaidWith (juce::Colour (SampleControlView::loopRegionColour)).getARGB();
    EXPECT_TRUE (near (pixel (image, 300, 1), tinted));
    EXPECT_EQ (pixel (image, 220, 1), background);
    EXPECT_TRUE (near (pixel (image, 220, 98), tinted));
    EXPECT_EQ (pixel (image, 150, 98), background);

    // No crossfade: the rectangle from loop start to end.
    view.crossfade = 0.0f;
    image = draw (view);
    EXPECT_TRUE (near (pixel (image, 220, 1), tinted));
    EXPECT_EQ (pixel (image, 199, 50), background);
}

TEST (SampleControlView, DraggedCursorsStopAtTheEdges)
{
    MoveLog log;
    SampleControlView view (&log);
    view.setSize (1000, 100);
    view.resized();
    SyntheticMouse mouse (view);

    // The end cursor (at the right edge) dragged far beyond the left edge, the start
    // cursor (at the left edge) far beyond the right.
    view.getCursor (1).position = 1.0f;
    view.resized();
    mouse.drag ({ 996.0f, 50.0f }, { -300.0f, 50.0f });
    ASSERT_FALSE (log.moves.empty());
    EXPECT_EQ (log.moves.back(), std::make_pair (1, 0.0f));
    EXPECT_EQ (view.getCursor (1).position, 0.0f);

    mouse.drag ({ 3.0f, 50.0f }, { 1500.0f, 50.0f });
    EXPECT_EQ (log.moves.back(), std::make_pair (0, 1.0f));
    EXPECT_EQ (view.getCursor (0).position, 1.0f);
    EXPECT_FALSE (view.getCursor (0).dragging);

    // The right button moves nothing.
    log.moves.clear();
    view.getCursor (2).position = 0.5f;
    view.resized();
    mouse.drag ({ 503.0f, 50.0f }, { 100.0f, 50.0f }, 4, true);
    EXPECT_TRUE (log.moves.empty());
}
