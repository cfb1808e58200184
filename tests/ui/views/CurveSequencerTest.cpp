/*
 * Tests the curve sequencer: a grid of step columns whose heights are parameter values, with
 * linked parameters providing the further steps. A drag sets each step it crosses, optionally
 * snapped to the nearest guide line, as one undo step. The step the kernel reports as playing
 * flashes and fades over ticks. The active step count sets how many columns show and where each
 * shown step's curve ends, and changes from other threads reach the steps on the host's tick. A
 * second fixture adds per-step curve type parameters, which the footers under the step area show
 * and edit.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/BuilderRig.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/StubProcessor.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/views/CurveSequencerContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace ParameterIndex;

namespace
{
    // The product's grid: 25 unlabelled lines at every 24th, zoomed about the middle.
    std::vector<GuideLine> productGuideLines()
    {
        std::vector<GuideLine> lines;

        for (int i = 0; i <= 24; ++i)
            lines.push_back ({ (float) i / 24.0f, {}, false, 0.4f });

        return lines;
    }

    juce::String stepId (int i)
    {
        // Ids are padded to two digits: i = 0 gives MotionSeqStep01, i = 8 gives MotionSeqStep09
        // and i = 9 gives MotionSeqStep10.
        return juce::String (i < 9 ? "MotionSeqStep0" : "MotionSeqStep") + juce::String (i + 1);
    }

    // A sequencer over the instrument's sixteen motion steps, set up as the product does.
    class MotionEditor : public ::testing::Test, protected BuilderRig
    {
    protected:
        std::unique_ptr<CurveSequencerContainer> sequencer;

        void SetUp() override
        {
            std::vector<Parameter*> linked;

            // Steps two to sixteen follow the first, which relies on the step indices being
            // consecutive.
            for (int i = 1; i < 16; ++i)
                linked.push_back (list.getParameter (MotionSeqStep01 + i));

            sequencer = std::make_unique<CurveSequencerContainer> (list.getParameter (MotionSeqStep01), linked, "sequencer");
            sequencer->hideTitle();
            sequencer->grid.setGuideLines (productGuideLines());
            sequencer->grid.zoomCentre = 0.5f;

            for (auto& step : sequencer->steps)
                step->baseline = 0.5f;

            host.add (*sequencer, { 20, 20, 820, 360 }, &state);
            // Cleared so that the sweep's single undo returns every step to its default of 0.5.
            processor.getUndoManager().clearUndoHistory();
        }

        // Detaches the sequencer from the host while both still exist.
        void TearDown() override { host.removeChildComponent (sequencer.get()); }

        float stepValue (int i) { return getPlainValue (*state.getParameter (stepId (i))); }

        // The centre of a shown step's column at a value's height, in the host's coordinates.
        juce::Point<float> at (float column, float value) const
        {
            const auto& grid = sequencer->grid;
            const auto area = (grid.getBounds() + sequencer->getPosition()).toFloat();
            // A column's width is the grid's width divided by the shown steps, and heights use the
            // step area's height, so value 0 is the bottom of the step area rather than of the
            // grid.
            const auto w = area.getWidth() / (float) grid.shownStepCount();
            return { area.getX() + (column + 0.5f) * w, area.getY() + (1.0f - value) * grid.stepAreaHeight() };
        }

        std::vector<float> flashLevelsOf (int step, int ticks)
        {
            std::vector<float> levels;

            for (int i = 0; i < ticks; ++i)
            {
                // Each tick advances the flash; the level recorded is the one after that tick.
                host.tick();
                levels.push_back (sequencer->steps[(size_t) step]->flashLevel);
            }

            return levels;
        }
    };
}

// One drag across all sixteen columns sets each step to the height the mouse crossed it
// at, in one undo step, without change gestures.
TEST_F (MotionEditor, SweepAcrossTheColumnsSetsEveryStep)
{
    SyntheticMouse mouse (host);
    // 150 moves cross every column several times. The expected height rises linearly from 0.1 to
    // 0.85, and the tolerance allows for where in its column the mouse crossed.
    mouse.drag (at (0.0f, 0.1f), at (15.0f, 0.85f), 150);

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto expected = 0.1f + 0.75f * (float) i / 15.0f;
        EXPECT_NEAR (stepValue (i), expected, 0.035f);
        // The step's shown value matches its parameter exactly.
        EXPECT_EQ (sequencer->steps[(size_t) i]->value, stepValue (i));

        if (i > 0)
        {
            EXPECT_GT (stepValue (i), stepValue (i - 1));
        }
    }

    ASSERT_TRUE (processor.getUndoManager().undo());

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (stepValue (i), 0.5f) << i;
}

// A press sets the step under it; a drag only ever changes the step under the mouse.
TEST_F (MotionEditor, PressAndDragChangeOnlyTheStepUnderTheMouse)
{
    SyntheticMouse mouse (host);
    // The press sets 0.2, and the drag then lifts the same step to 0.9.
    mouse.drag (at (4.0f, 0.2f), at (4.0f, 0.9f));
    EXPECT_NEAR (stepValue (4), 0.9f, 0.01f);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (stepValue (i), i == 4 ? stepValue (4) : 0.5f) << i;

    // Above and below the step area clamp to 1 and 0.
    mouse.drag (at (2.0f, 0.5f), at (2.0f, 1.4f));
    EXPECT_EQ (stepValue (2), 1.0f);
    mouse.drag (at (3.0f, 0.5f), at (3.0f, -0.3f));
    EXPECT_EQ (stepValue (3), 0.0f);
}

TEST_F (MotionEditor, SnapsToTheNearestGuideLine)
{
    auto& grid = sequencer->grid;
    const auto A = grid.stepAreaHeight();
    // Maps a value to a y in the grid's own coordinates, with value 1 at the top.
    const auto yOf = [A] (float value) { return (1.0f - value) * A; };

    struct Case { const char* what; std::vector<GuideLine> lines; bool snap; float value, expected; };
    // The lines lie at multiples of 1/24 ≈ 0.0417, so 0.51 is 0.01 from 12/24 and 0.53 is 0.0117
    // from 13/24. In the tie case, 0.5 is 0.25 from both lines and keeps the first one listed.
    const Case cases[] = {
        { "off keeps the height", productGuideLines(), false, 0.51f, 0.51f },
        { "to the line below", productGuideLines(), true, 0.51f, 0.5f },
        { "to the line above", productGuideLines(), true, 0.53f, 13.0f / 24.0f },
        { "at the top", productGuideLines(), true, 0.995f, 1.0f },
        { "at the bottom", productGuideLines(), true, 0.004f, 0.0f },
        { "a tie keeps the earlier line", { { 0.75f, "3/4" }, { 0.25f, "1/4" } }, true, 0.5f, 0.75f },
        { "without lines, 1", {}, true, 0.2f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        grid.setGuideLines (c.lines);
        grid.snapToGuideLines = c.snap;
        EXPECT_NEAR (grid.valueAt (yOf (c.value)), c.expected, 2.0e-3f);
    }

    // Through the mouse, with the snap switched from another thread.
    grid.setGuideLines (productGuideLines());
    std::thread ([&grid] { grid.snapToGuideLines.store (true); }).join();
    SyntheticMouse mouse (host);
    // 0.73 is 0.0217 from 17/24 and 0.02 from 18/24, so the snapped value is 0.75.
    mouse.drag (at (6.0f, 0.3f), at (6.0f, 0.73f));
    EXPECT_NEAR (stepValue (6), 0.75f, 1.0e-3f);
}

// The playing step flashes at 0.8, fading over max(12 / grouping, 1) ticks, then ends;
// the same step reported again does not flash again until the sequencer stopped.
TEST_F (MotionEditor, PlayingStepFlashesOnceAndFades)
{
    auto& kernel = processor.getKernel();
    // Reads the current step's display value that the kernel publishes.
    const auto playing = DisplayValueSource::of (state, &list.getEntry (MotionSeqCurrentStep));
    ASSERT_TRUE (playing.has (0));

    const auto report = [&] (float step)
    {
        kernel.setDisplayValue (MotionSeqCurrentStep, 0, step);
        sequencer->showPlayingStep (playing.get (0));
    };

    report (3.0f);
    std::vector<float> expected;

    // The first tick shows the full 0.8, and each further tick removes 0.8 / 12, reaching 0 on the
    // thirteenth; the fourteenth shows that it stays there.
    for (int k = 0; k <= 12; ++k)
        expected.push_back (0.8f * (float) (12 - k) / 12.0f);

    expected.push_back (0.0f);
    const auto levels = flashLevelsOf (3, 14);

    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (levels[k], expected[k], 1.0e-6f) << "tick " << k;

    EXPECT_FALSE (sequencer->steps[3]->flashing);

    // Repeating step 3 keeps it dark. Reporting −1 clears the last flashed step, so the next
    // report of 3 flashes again.
    report (3.0f);
    EXPECT_FALSE (sequencer->steps[3]->flashing);
    report (-1.0f);
    report (3.0f);
    EXPECT_TRUE (sequencer->steps[3]->flashing);

    // A coarser grouping flashes shorter.
    sequencer->stepGrouping = 4.0f;
    report (5.0f);
    // 12 / 4 gives a flash of 3 ticks.
    EXPECT_EQ (sequencer->steps[5]->flashDuration, 3.0f);
}

// Whatever the kernel reports, and whatever lengths the owner sets, nothing divides by
// zero, runs past the steps or flashes forever.
TEST_F (MotionEditor, OddStepsAndLengthsNeverBreakTheFlash)
{
    // Each of these rounds outside 0..15 or is not finite: 16 and 15.6 round to 16 and −0.7 rounds
    // to −1. So none of them flashes, and no step counts as last flashed.
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 16.0f, 15.6f, 1.0e30f, -1.0e30f, -0.7f })
    {
        SCOPED_TRACE (value);
        sequencer->showPlayingStep (value);
        EXPECT_EQ (sequencer->lastFlashedStep, -1);

        for (auto& step : sequencer->steps)
            EXPECT_FALSE (step->flashing);
    }

    // 15.4 rounds down to the last step, 15, which flashes.
    sequencer->showPlayingStep (15.4f);
    EXPECT_TRUE (sequencer->steps[15]->flashing);

    // A grouping of 0 (or less, or none) flashes as a grouping of 1 does.
    for (const auto grouping : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // Each of these gives the 12 tick flash of grouping 1 and a group size of all 16 steps.
        sequencer->stepGrouping = grouping;
        EXPECT_EQ (sequencer->flashDuration(), 12.0f);
        EXPECT_EQ (sequencer->groupSize(), 16);
    }

    // A flash length of 0 shows one full level and ends.
    auto& step = *sequencer->steps[7];
    step.startFlash (0.0f);
    const auto levels = flashLevelsOf (7, 4);
    EXPECT_EQ (levels[0], 0.8f);
    EXPECT_EQ (levels[1], 0.0f);
    EXPECT_FALSE (step.flashing);
}

// With a length of five, five columns fill the width, the drag reaches no hidden step,
// and the last shown step runs its curve back to the first.
TEST_F (MotionEditor, LengthShowsThatManyStepsAndWraps)
{
    // Steps 6 to 16 are hidden; the 1 px tolerance allows for rounding of the fifths.
    sequencer->setActiveStepCount (5);
    const auto gridWidth = (float) sequencer->grid.getWidth();

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (sequencer->steps[(size_t) i]->isVisible(), i < 5);

        if (i < 5)
        {
            EXPECT_NEAR ((float) sequencer->steps[(size_t) i]->getWidth(), gridWidth / 5.0f, 1.0f);
        }
    }

    setPlain (processor, "MotionSeqStep01", 0.9f);
    host.tick();
    // With five steps shown, step 5 ends at step 1's new 0.9, while the hidden step 16 keeps its
    // former end of 0.5.
    EXPECT_NEAR (sequencer->steps[4]->nextValue, 0.9f, 1.0e-6f);
    EXPECT_EQ (sequencer->steps[15]->nextValue, 0.5f);

    setPlain (processor, "MotionSeqStep03", 0.2f);
    host.tick();
    // Step 2 ends where step 3 starts.
    EXPECT_NEAR (sequencer->steps[1]->nextValue, 0.2f, 1.0e-6f);

    // The owner's own chain pass over the shown steps gives the same.
    sequencer->steps[4]->nextValue = 0.0f;
    sequencer->setActiveStepCount (5);
    EXPECT_NEAR (sequencer->steps[4]->nextValue, 0.9f, 1.0e-6f);

    SyntheticMouse mouse (host);
    // With five columns, at (9, …) lies beyond the grid's right edge, so the drag stays on step 5
    // and the hidden steps keep 0.5.
    mouse.drag (at (4.0f, 0.5f), at (9.0f, 0.1f));
    EXPECT_NEAR (stepValue (4), 0.1f, 0.01f);

    for (int i = 5; i < 16; ++i)
        EXPECT_EQ (stepValue (i), 0.5f) << i;

    // Lengths outside 1..16 are limited.
    sequencer->setActiveStepCount (0);
    // 0 is raised to 1, so any x, here 700, falls in column 0.
    EXPECT_EQ (sequencer->activeStepCount, 1);
    EXPECT_EQ (sequencer->grid.stepIndexAt (700), 0);
    // Even a grid count of 0 set directly on the grid maps x 700 to column 0, and layout and
    // painting still run with it.
    sequencer->grid.activeStepCount = 0;
    EXPECT_EQ (sequencer->grid.stepIndexAt (700), 0);
    sequencer->resized();
    (void) host.createComponentSnapshot (sequencer->getBounds());
    sequencer->setActiveStepCount (99);
    EXPECT_EQ (sequencer->activeStepCount, 16);
}

// Automation from another thread waits for the tick.
TEST_F (MotionEditor, HostChangesArriveOnTheTick)
{
    // Step 9 is index 8. Its change waits for the tick, which also updates step 8's end to match.
    std::thread ([this] { setPlain (processor, "MotionSeqStep09", 0.125f); }).join();
    EXPECT_EQ (sequencer->steps[8]->value, 0.5f);
    host.tick();
    EXPECT_EQ (sequencer->steps[8]->value, 0.125f);
    EXPECT_EQ (sequencer->steps[7]->nextValue, 0.125f);
}

TEST_F (MotionEditor, RightClickNamesTheStepsParameter)
{
    SyntheticMouse mouse (host);
    // A right click on step 5 names it by its parameter id and leaves its value alone.
    mouse.click (at (4.0f, 0.3f), true);
    ASSERT_EQ (host.requests.size(), 1u);
    ASSERT_EQ (host.requests[0].size(), 1u);
    EXPECT_EQ (host.requests[0][0].title, "MotionSeqStep05");
    EXPECT_EQ (host.requests[0][0].parameter, list.getParameter (MotionSeqStep05));
    EXPECT_EQ (stepValue (4), 0.5f);
}

TEST_F (MotionEditor, StepColoursAlternateByGroup)
{
    const auto a = juce::Colour (0xff00b8f8);
    const auto b = juce::Colour (0xff008dbe);

    struct Case { float grouping; const char* pattern; };
    const Case cases[] = { { 1.0f, "ABABABABABABABAB" }, { 4.0f, "AAAABBBBAAAABBBB" }, { 0.5f, "AABBAABBAABBAABB" },
                           { 0.0f, "AAAAAAAAAAAAAAAA" }, { 100.0f, "AAAAAAAAAAAAAAAA" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.grouping);
        sequencer->stepGrouping = c.grouping;
        // The colours are recomputed here after the grouping changes.
        sequencer->applyStepColours();

        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ (sequencer->steps[(size_t) i]->colour, c.pattern[i] == 'A' ? a : b) << i;
            EXPECT_EQ (sequencer->steps[(size_t) i]->footer.colour, sequencer->steps[(size_t) i]->colour);
        }
    }
}

// The randomness shows as a light bar centred on the value; none shows no bar.
TEST_F (MotionEditor, RandomnessShowsAsABarAroundTheValue)
{
    auto& step = *sequencer->steps[2];
    // A point 0.2 above the step's value of 0.5 in the step area: it lies inside the bar at
    // randomness 0.5 and shows plain background without it.
    const auto probe = juce::Point<int> (step.getWidth() / 2, (int) ((1.0f - 0.5f - 0.2f) * step.stepArea.getHeight()));

    const auto pixel = [&]
    {
        return step.createComponentSnapshot (step.getLocalBounds(), false).getPixelAt (probe.x, probe.y);
    };

    const auto without = pixel();
    sequencer->setRandomness (0.5f);
    const auto with = pixel();

    EXPECT_EQ (step.randomness, 0.5f);
    // The bar makes the probe pixel clearly brighter and mostly opaque.
    EXPECT_GT (with.getBrightness(), without.getBrightness() + 0.3f);
    EXPECT_GT (with.getAlpha(), 0xa0);
}

//==============================================================================
namespace
{
    // A processor of 16 step values and 16 curve types: the sequencer with footers.
    class StepsProcessor : public StubProcessor<>
    {
    public:
        // The undo manager is declared before the state, so it already exists when the state is
        // constructed with it.
        StepsProcessor() : state (*this, &undo, "Steps", layout()) {}

        static juce::String valueId (int i) { return "Value" + juce::String (i); }
        static juce::String curveId (int i) { return "Curve" + juce::String (i); }

        juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout result;

            // Value0 to Value15 are floats in 0..1 starting at 0.5; Curve0 to Curve15 are integers
            // in 0..4 starting at 0.
            for (int i = 0; i < 16; ++i)
                result.add (std::make_unique<juce::AudioParameterFloat> (valueId (i), valueId (i), 0.0f, 1.0f, 0.5f));

            for (int i = 0; i < 16; ++i)
                result.add (std::make_unique<juce::AudioParameterInt> (curveId (i), curveId (i), 0, 4, 0));

            return result;
        }

        juce::UndoManager undo;
        juce::AudioProcessorValueTreeState state;
    };

    class SequencerWithCurves : public ::testing::Test
    {
    protected:
        StepsProcessor processor;
        std::vector<std::unique_ptr<Parameter>> parameters;
        ControlTestHost host;
        std::unique_ptr<CurveSequencerContainer> sequencer;

        void SetUp() override
        {
            // Entries 0..15 mirror the values and entries 16..31 the curve types, with the same
            // ids, ranges and defaults as the stub's parameters.
            for (int i = 0; i < 16; ++i)
                parameters.push_back (std::make_unique<Parameter> (i, StepsProcessor::valueId (i).toStdString(),
                                                                   ParameterTraits (0.0f, 1.0f, ValueKind::number), 0.5f, 0));

            for (int i = 0; i < 16; ++i)
                parameters.push_back (std::make_unique<Parameter> (16 + i, StepsProcessor::curveId (i).toStdString(),
                                                                   ParameterTraits (0.0f, 4.0f, ValueKind::integer), 0.0f, 0));

            std::vector<Parameter*> linked;

            // All 31 parameters after the first are linked, curve types included, so the sequencer
            // gets both the values and the curves.
            for (size_t i = 1; i < parameters.size(); ++i)
                linked.push_back (parameters[i].get());

            sequencer = std::make_unique<CurveSequencerContainer> (parameters[0].get(), linked, "curves");
            host.add (*sequencer, { 10, 10, 640, 300 }, &processor.state);
        }

        void TearDown() override { host.removeChildComponent (sequencer.get()); }

        int curveOf (int i) { return (int) getPlainValue (*processor.state.getParameter (StepsProcessor::curveId (i))); }

        juce::Point<float> footerOf (int column) const
        {
            const auto& grid = sequencer->grid;
            const auto area = (grid.getBounds() + sequencer->getPosition()).toFloat();
            // The middle of a column's footer, at 0.94 of the grid's height, inside the 0.12 band
            // below the step area.
            return { area.getX() + ((float) column + 0.5f) * area.getWidth() / 16.0f,
                     area.getY() + 0.94f * area.getHeight() };
        }
    };
}

TEST_F (SequencerWithCurves, FootersShowAndEditTheCurveTypes)
{
    // With curve parameters linked, the step area takes 0.88 of the height and the footer takes
    // the other 0.12.
    EXPECT_EQ (sequencer->stepAreaFraction, 0.88f);
    EXPECT_EQ (sequencer->grid.stepAreaFraction, 0.88f);
    auto& step = *sequencer->steps[2];
    EXPECT_NEAR ((float) step.footer.getHeight(), 0.12f * (float) step.getHeight(), 1.0f);

    SyntheticMouse mouse (host);

    // Each click advances the type by one, wrapping from 4 back to 0.
    for (const auto expected : { 1, 2, 3, 4, 0 })
    {
        mouse.click (footerOf (2));
        EXPECT_EQ (curveOf (2), expected);
        EXPECT_EQ (step.curveType, expected);
        EXPECT_EQ (step.footer.curveType, expected);
    }

    // A drag along the footers copies the pressed step's type to each footer passed.
    mouse.click (footerOf (1));
    mouse.drag (footerOf (1), footerOf (5), 40);

    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ (curveOf (i), 1) << i;

    EXPECT_EQ (curveOf (6), 0);

    // A falling step starts at 1: the step before runs its curve up to there.
    for (int i = 0; i < 3; ++i)
        mouse.click (footerOf (8));

    // Three clicks from 0 give type 3. After the tick, the step before it, index 7, ends at 1.
    ASSERT_EQ (curveOf (8), 3);
    host.tick();
    EXPECT_EQ (sequencer->steps[7]->nextValue, 1.0f);

    // A right click below the step area names the curve parameter.
    mouse.click (footerOf (8), true);
    ASSERT_EQ (host.requests.size(), 1u);
    EXPECT_EQ (host.requests[0][0].title, "Curve8");
}
