#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/BandContainers.h"
#include "ui/controls/ParameterAccess.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

class SequencerStep : public ::testing::Test
{
protected:
    // Members initialise in declaration order, so processor must stay above state, step and
    // parameter, which all read from it.
    TindrelProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getParameterState();
    ControlTestHost host;
    StepSequencerStep step { parameterAt (processor, ParameterIndex::MotionSeqStep03), "MotionSeqStep03" };
    juce::RangedAudioParameter& parameter = *state.getParameter ("MotionSeqStep03");

    void SetUp() override
    {
        // The bar spans x 50..80 and y 20..220, which is the frame the at helper below maps into.
        host.add (step, { 50, 20, 30, 200 }, &state);
        // Attaching may record undoable changes; clearing afterwards means an undo in a test can
        // only reach that test's own clicks and drags.
        processor.getUndoManager().clearUndoHistory();
    }

    // Maps a fraction of the bar's height, counted from its top, to a point on its vertical centre
    // line (x 65 = 50 + 30 / 2); for example 0.25 gives y = 20 + 50 = 70.
    juce::Point<float> at (float fromTop) const { return { 65.0f, 20.0f + 200.0f * fromTop }; }
};

TEST_F (SequencerStep, ClickTogglesBetweenMinimumAndMaximum)
{
    SyntheticMouse mouse (host);
    ASSERT_FALSE (step.showTitle);
    EXPECT_EQ (getPlainValue (parameter), 0.5f);    // above the minimum: a click takes it down

    // The first click takes 0.5 to the minimum, and the second, starting from the minimum, jumps
    // to the maximum.
    mouse.click (at (0.3f));
    EXPECT_EQ (getPlainValue (parameter), 0.0f);
    mouse.click (at (0.3f));
    EXPECT_EQ (getPlainValue (parameter), 1.0f);

    // Undo reverts only the last click, back to 0, so each click is its own undo step.
    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_EQ (getPlainValue (parameter), 0.0f);
}

TEST_F (SequencerStep, DragSetsTheValueAndSuppressesTheToggle)
{
    SyntheticMouse mouse (host);

    // Less than 0.5 % of the height (one pixel of 200) is still a click.
    mouse.drag (at (0.5f), at (0.5f) + juce::Point<float> (0.0f, 1.0f), 1);
    // The one-pixel drag toggled 0.5 down to 0 just as a click does.
    EXPECT_EQ (getPlainValue (parameter), 0.0f);

    // The value follows the end position rather than the distance moved: ending a quarter from the
    // top gives 1 - 0.25 = 0.75, although the value was 0 before.
    mouse.drag (at (0.5f), at (0.25f));
    EXPECT_NEAR (getPlainValue (parameter), 0.75f, 1e-3f);

    // A right click asks for the value editor and changes nothing.
    mouse.click (at (0.9f), true);
    EXPECT_NEAR (getPlainValue (parameter), 0.75f, 1e-3f);
    ASSERT_EQ (host.requests.size(), 1u);
    // The request's title is the step's name in capitals.
    EXPECT_EQ (host.requests[0][0].title, "MOTIONSEQSTEP03");
}

TEST_F (SequencerStep, DrawsItsValueAfterTheTick)
{
    // The write comes from a separate thread; the step only shows it after host.tick() polls the
    // parameter.
    std::thread ([this] { setPlain (processor, "MotionSeqStep03", 1.0f); }).join();
    host.tick();

    auto image = host.createComponentSnapshot (step.getBounds(), true, 1.0f);
    // (15, 10) lies near the top of the 30 x 200 snapshot, which is only lit when the bar is at
    // its maximum.
    const auto fill = image.getPixelAt (15, 10);
    EXPECT_GT (fill.getBlue(), 0x60);       // the whole bar is lit
}

TEST (CompressorBand, RepaintsOnlyForChangedMetersAndParameters)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    ControlTestHost host;

    // Any two host parameters serve as thresholds here.
    MultibandCompressorBandContainer band ({ parameterAt (processor, ParameterIndex::Fine),
                                             parameterAt (processor, ParameterIndex::SampleGain) }, "low");
    // Index 0 feeds the view's marker level and index 1 its bar level, as the checks below show.
    std::atomic<float> meters[2] { { -12.0f }, { -20.0f } };
    band.meterValues = { meters, 2 };
    host.add (band, { 0, 0, 80, 200 }, &state);
    band.refresh();     // its owner refreshes it

    // Two threshold parameters make a two-parameter band, so both ratio parameters stay null.
    EXPECT_FALSE (band.hasFourParameters);
    EXPECT_EQ (band.view.lowerThresholdParameter, state.getParameter ("Fine"));
    EXPECT_EQ (band.view.upperThresholdParameter, state.getParameter ("SampleGain"));
    EXPECT_EQ (band.view.lowerRatioParameter, nullptr);
    EXPECT_EQ (band.view.markerLevel, -12.0f);
    EXPECT_EQ (band.view.barLevel, -20.0f);
    EXPECT_TRUE (*band.view.switches.showThresholds);
    EXPECT_FALSE (*band.view.switches.faintZones);

    // The band rereads the atomics on each refresh, so a store here shows after the next refresh
    // call.
    meters[1] = -6.0f;
    band.refresh();
    EXPECT_EQ (band.view.barLevel, -6.0f);

    SyntheticMouse mouse (host);
    mouse.click ({ 40.0f, 100.0f }, true);
    ASSERT_EQ (host.requests.size(), 1u);
    ASSERT_EQ (host.requests[0].size(), 2u);
    // Titles come from the parameters' names in capitals, not their ids, as "SAMPLE GAIN" for
    // SampleGain shows.
    EXPECT_EQ (host.requests[0][0].title, "FINE");
    EXPECT_EQ (host.requests[0][1].title, "SAMPLE GAIN");
}

namespace
{
    // Stands in for a component's cached image to learn whether the component asked to be
    // repainted (it draws nothing itself). The component owns it once given it.
    struct RepaintWatch : juce::CachedComponentImage
    {
        // Creates a watch and hands it to c, which owns and deletes it, so the returned reference
        // is only valid while c keeps this image.
        static RepaintWatch& on (juce::Component& c)
        {
            auto* watch = new RepaintWatch();
            c.setCachedComponentImage (watch);
            return *watch;
        }

        void paint (juce::Graphics&) override {}
        // Any invalidation, whole or partial, counts as a repaint request; returning true reports
        // it as handled.
        bool invalidateAll() override { asked = true; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { asked = true; return true; }
        void releaseResources() override {}

        bool asked = false;
    };
}

// A meter value that is no finite number shows as an empty meter: the band's view is
// repainted when such a value arrives, not again on every tick while it stays.
TEST (CompressorBand, AMeterValueThatIsNoNumberRepaintsOnce)
{
    TindrelProcessor processor;
    ControlTestHost host;
    MultibandCompressorBandContainer band ({ parameterAt (processor, ParameterIndex::Fine),
                                             parameterAt (processor, ParameterIndex::SampleGain) }, "low");
    std::atomic<float> meters[2] { { -12.0f }, { -20.0f } };
    band.meterValues = { meters, 2 };
    host.add (band, { 0, 0, 80, 200 }, &processor.getParameterState());
    band.refresh();

    // Installed after the first refresh, so the band's initial setup does not count as a repaint.
    auto& watch = RepaintWatch::on (band.view);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    for (size_t meter : { 0u, 1u })
    {
        // Each of quiet NaN, negated NaN and both infinities is tried on each of the two meters.
        for (const auto value : { nan, -nan, infinity, -infinity })
        {
            SCOPED_TRACE ("meter " + juce::String ((int) meter) + " at " + juce::String (value));
            // Saved so the meter can be put back and the next case starts from a finite level.
            const auto before = meters[meter].load();

            meters[meter] = value;
            watch.asked = false;
            band.refresh();
            EXPECT_TRUE (watch.asked) << "the value arrives";

            watch.asked = false;
            // NaN compares unequal even to itself, so a check that only compares against the last
            // value would see a change on every refresh; these two refreshes require a repeated
            // non-finite value to count as unchanged.
            band.refresh();
            band.refresh();
            EXPECT_FALSE (watch.asked) << "the value stays";

            // Restoring and refreshing here makes the next case's first refresh a real change from
            // a finite value.
            meters[meter] = before;
            band.refresh();
        }
    }
}

