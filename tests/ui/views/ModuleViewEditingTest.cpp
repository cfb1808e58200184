#include "engine/NoteConversions.h"
#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"
#include "support/BuilderRig.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/views/CompressorViews.h"
#include "ui/views/DoubleFilterView.h"
#include "ui/views/FireflyView.h"
#include "ui/views/GranulizerView.h"
#include "ui/views/MultiOscilloscopeView.h"
#include "ui/views/MultibandCompressorView.h"
#include "ui/views/PhaserView.h"
#include "ui/views/StepSequencerView.h"
#include "ui/views/TableWaveshaperView.h"
#include "ui/views/WaveshaperView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ParameterIndex;

namespace
{
    class ModuleViewEditing : public ::testing::Test
    {
    protected:
        BuilderRig rig;
        juce::UndoManager& undo = rig.processor.getUndoManager();

        void settle()
        {
            rig.host.tick();
            recordPendingUndo (rig.state);
            undo.clearUndoHistory();
        }

        // The height fraction (from the top) of a level on a -60..0 dB scale.
        static float levelY (float dB) { return 1.0f - (dB + 60.0f) / 60.0f; }
    };
}

//==============================================================================
// With only the low-pass on, a click anywhere takes its handle there: cutoff along the
// notes of its range, resonance up the height; press and release are one undo step.
TEST_F (ModuleViewEditing, DoubleFilterClickMovesTheOnlySwitchedOnFilter)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "FilterState", 1.0f);
    setPlain (rig.processor, "DelayState", 0.0f);
    auto filter = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass, DelayState });
    rig.show (*filter, { 10, 10, 360, 220 });
    settle();
    const auto before = rig.plain ("FilterCutoff");
    const auto highPass = rig.plain ("DelayHighPass");

    mouse.click (rig.at (filter->view, 0.25f, 0.25f));
    const auto expected = noteToFrequency (frequencyToNote (20.0f) + 0.25f * (frequencyToNote (20000.0f) - frequencyToNote (20.0f)));
    EXPECT_NEAR (rig.plain ("FilterCutoff"), expected, expected * 0.01f);
    EXPECT_NEAR (rig.plain ("FilterResonance"), 12.0f, 0.3f);
    EXPECT_EQ (rig.plain ("DelayHighPass"), highPass);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (rig.plain ("FilterCutoff"), before);
    EXPECT_FALSE (undo.canUndo());
}

// Both on: the nearer handle is dragged; at equal distances the second filter.
TEST_F (ModuleViewEditing, DoubleFilterPicksTheNearerHandleAndTheSecondOnATie)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "FilterState", 1.0f);
    setPlain (rig.processor, "DelayState", 1.0f);
    auto filter = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass, DelayState });
    rig.show (*filter, { 10, 10, 360, 220 });
    settle();

    // Handles 100 pixels apart; a press on the line halfway between them, below both.
    auto& view = filter->view;
    view.filters[0].handle = { 100, 50 };
    view.filters[1].handle = { 200, 50 };
    const auto cutoff = rig.plain ("FilterCutoff");
    const auto highPass = rig.plain ("DelayHighPass");
    mouse.drag (rig.host.getLocalPoint (&view, juce::Point<float> (150.0f, 120.0f)),
                rig.host.getLocalPoint (&view, juce::Point<float> (150.0f, 130.0f)), 2);
    EXPECT_FALSE (view.draggingFilter1);
    EXPECT_EQ (rig.plain ("FilterCutoff"), cutoff);
    EXPECT_NE (rig.plain ("DelayHighPass"), highPass);

    rig.host.tick();
    mouse.click (rig.host.getLocalPoint (&view, view.filters[0].handle.toFloat()));
    EXPECT_TRUE (view.draggingFilter1);
}

// A right click asks for both frequencies' value editor, the second filter's first, and
// moves nothing; without switches a click moves nothing either.
TEST_F (ModuleViewEditing, DoubleFilterRightClickAndClicksWithoutSwitches)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "FilterState", 1.0f);
    auto filter = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass, DelayState });
    auto plain = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, DelayHighPass });
    rig.show (*filter, { 10, 10, 360, 220 });
    rig.show (*plain, { 400, 10, 360, 220 });
    settle();
    const auto cutoff = rig.plain ("FilterCutoff");

    mouse.click (rig.at (filter->view, 0.7f, 0.7f), true);
    ASSERT_EQ (rig.host.requests.size(), 1u);
    ASSERT_EQ (rig.host.requests[0].size(), 2u);
    EXPECT_EQ (rig.host.requests[0][0].title, "DELAY HIGH PASS");
    EXPECT_EQ (rig.host.requests[0][1].title, "FILTER CUTOFF");
    EXPECT_EQ (rig.plain ("FilterCutoff"), cutoff);

    mouse.drag (rig.at (plain->view, 0.5f, 0.5f), rig.at (plain->view, 0.9f, 0.1f));
    EXPECT_EQ (rig.plain ("FilterCutoff"), cutoff);
    EXPECT_FALSE (undo.canUndo());
}

// Host automation may arrive on any thread: the view takes it on the next tick only.
TEST_F (ModuleViewEditing, DoubleFilterTakesAutomationOnTheTick)
{
    setPlain (rig.processor, "FilterState", 1.0f);
    auto filter = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, FilterState });
    rig.show (*filter, { 10, 10, 360, 220 });
    rig.host.tick();
    const auto handle = filter->view.filters[0].handle;

    std::thread automation ([&] { setPlain (rig.processor, "FilterCutoff", 200.0f); });
    automation.join();
    EXPECT_EQ (filter->view.filters[0].handle, handle);

    rig.host.tick();
    EXPECT_LT (filter->view.filters[0].handle.x, handle.x);
}

//==============================================================================
// The single compressor: towards the top-right raises the first parameter, towards the
// bottom-right the second.
TEST_F (ModuleViewEditing, CompressorDragsAlongTheDiagonals)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "AmpSustain", 0.5f);
    setPlain (rig.processor, "FilterSustain", 0.5f);
    auto compressor = rig.build<CompressorViewContainer> (29, Peak, { AmpSustain, FilterSustain });
    rig.show (*compressor, { 10, 10, 200, 220 });
    settle();
    auto& w = compressor->window;

    mouse.drag (rig.at (w, 0.4f, 0.6f), rig.at (w, 0.6f, 0.4f));
    EXPECT_GT (rig.plain ("AmpSustain"), 0.55f);

    const auto falling = rig.plain ("FilterSustain");
    mouse.drag (rig.at (w, 0.4f, 0.4f), rig.at (w, 0.6f, 0.6f));
    EXPECT_GT (rig.plain ("FilterSustain"), falling + 0.1f);

    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (rig.plain ("AmpSustain"), 0.5f);
}

// The double compressor moves both thresholds together, clamped at 0 dB; its right click
// asks for the upper threshold first.
TEST_F (ModuleViewEditing, DoubleCompressorMovesBothThresholds)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "Volume", -10.0f);
    setPlain (rig.processor, "SampleGain", -20.0f);
    auto expander = rig.build<DoubleCompressorViewContainer> (31, Peak, { Volume, SampleGain });
    rig.show (*expander, { 10, 10, 200, 220 });
    settle();
    auto& w = expander->window;

    mouse.drag (rig.at (w, 0.5f, 0.5f), rig.at (w, 0.5f, 0.5f - 5.0f / 60.0f));
    EXPECT_NEAR (rig.plain ("Volume"), -5.0f, 0.3f);
    EXPECT_NEAR (rig.plain ("SampleGain"), -15.0f, 0.3f);

    mouse.drag (rig.at (w, 0.5f, 0.5f), rig.at (w, 0.5f, -2.0f));
    EXPECT_NEAR (rig.plain ("Volume"), 0.0f, 0.1f);
    EXPECT_EQ (rig.plain ("SampleGain"), 0.0f);

    mouse.click (rig.at (w, 0.5f, 0.5f), true);
    ASSERT_EQ (rig.host.requests.size(), 1u);
    EXPECT_EQ (rig.host.requests[0][0].title, "VOLUME");
    EXPECT_EQ (rig.host.requests[0][1].title, "SAMPLE GAIN");
    EXPECT_NEAR (rig.plain ("Volume"), 0.0f, 0.1f);
}

// A band: a press between its thresholds (more than 3 dB from both) moves both; a press
// by the upper one moves it alone and pushes the lower one down with it.
TEST_F (ModuleViewEditing, MultibandBandDragsTheNearerThresholdOrBoth)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "SampleGain", -20.0f);
    setPlain (rig.processor, "Volume", -8.0f);
    auto multiband = rig.build<MultibandCompressorContainer> (30, Peak, { SampleGain, Volume, Tune, Octave, Fine, Glide });
    rig.show (*multiband, { 10, 10, 300, 240 });
    settle();
    auto& band = multiband->bands[0]->view;

    mouse.drag (rig.at (band, 0.5f, levelY (-14.0f)), rig.at (band, 0.5f, levelY (-8.0f)));
    EXPECT_NEAR (rig.plain ("SampleGain"), -14.0f, 0.3f);
    EXPECT_NEAR (rig.plain ("Volume"), -2.0f, 0.3f);

    mouse.drag (rig.at (band, 0.5f, levelY (-3.0f)), rig.at (band, 0.5f, levelY (-19.0f)));
    EXPECT_NEAR (rig.plain ("Volume"), -18.0f, 0.3f);
    EXPECT_NEAR (rig.plain ("SampleGain"), -18.0f, 0.3f);

    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (rig.plain ("Volume"), -2.0f, 0.3f);
    EXPECT_NEAR (rig.plain ("SampleGain"), -14.0f, 0.3f);
}

//==============================================================================
// Without drag parameters the waveshaper changes nothing; with them a horizontal drag of a
// quarter of the width moves the second by a quarter of the range shown (1.6 / 4).
TEST_F (ModuleViewEditing, WaveshaperDragsOnlyWithItsParameters)
{
    SyntheticMouse mouse (rig.host);
    auto plain = rig.build<WaveshaperViewContainer> (21, ModWheelCurve, {});
    auto shaper = rig.build<WaveshaperViewContainer> (21, ModWheelCurve, { ModWheelAmount1, AmpSustain });
    rig.show (*plain, { 10, 10, 200, 200 });
    rig.show (*shaper, { 220, 10, 200, 200 });
    setPlain (rig.processor, "AmpSustain", 0.2f);
    settle();

    mouse.drag (rig.at (plain->window, 0.2f, 0.8f), rig.at (plain->window, 0.8f, 0.2f));
    EXPECT_FALSE (undo.canUndo());

    mouse.drag (rig.at (shaper->window, 0.25f, 0.5f), rig.at (shaper->window, 0.5f, 0.5f));
    EXPECT_NEAR (rig.plain ("AmpSustain"), 0.6f, 0.02f);
}

// The table waveshaper's toggle switches the view and tells the mode's storage; its
// switch toggles the symmetry parameter.
TEST_F (ModuleViewEditing, TableWaveshaperToggleAndSwitch)
{
    SyntheticMouse mouse (rig.host);
    auto shaper = rig.build<TableWaveshaperViewContainer> (27, CloudPosition, { DelayStereo, Reverse });
    bool storedMode = false;
    shaper->modeStorage = &storedMode;
    rig.show (*shaper, { 10, 10, 400, 300 });
    settle();
    ASSERT_FALSE (shaper->window.threeD);

    mouse.click (rig.at (shaper->modeToggle, 0.5f, 0.5f));
    EXPECT_TRUE (shaper->window.threeD);
    EXPECT_TRUE (storedMode);

    const auto reverse = rig.plain ("Reverse");
    mouse.click (rig.at (shaper->symmetrySwitch, 0.5f, 0.5f));
    EXPECT_NE (rig.plain ("Reverse"), reverse);
}

// The phaser: a right click does nothing at all; vertical movement changes nothing.
TEST_F (ModuleViewEditing, PhaserIgnoresRightClicksAndVerticalMovement)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "FilterCutoff", 1000.0f);
    auto phaser = rig.build<PhaserViewContainer> (22, Fine, { FilterCutoff });
    rig.show (*phaser, { 10, 10, 300, 120 });
    settle();
    const auto cutoff = rig.plain ("FilterCutoff");

    mouse.drag (rig.at (*phaser, 0.5f, 0.5f), rig.at (*phaser, 0.9f, 0.5f), 4, true);
    EXPECT_TRUE (rig.host.requests.empty());
    EXPECT_EQ (rig.plain ("FilterCutoff"), cutoff);

    mouse.drag (rig.at (*phaser, 0.5f, 0.2f), rig.at (*phaser, 0.5f, 0.9f));
    EXPECT_NEAR (rig.plain ("FilterCutoff"), cutoff, cutoff * 0.005f);
}

// A press on the phaser's title is no drag: it writes nothing, opens no undo step and
// leaves no drag open, so the last drag stays one step of its own.
TEST_F (ModuleViewEditing, PhaserTitlePressIsNoDrag)
{
    SyntheticMouse mouse (rig.host);
    setPlain (rig.processor, "FilterCutoff", 1000.0f);
    auto phaser = rig.build<PhaserViewContainer> (22, Fine, { FilterCutoff });
    rig.show (*phaser, { 10, 10, 300, 120 });
    settle();
    ASSERT_TRUE (phaser->titleLabel->isVisible());
    const auto before = rig.plain ("FilterCutoff");

    mouse.drag (rig.at (*phaser, 0.3f, 0.6f), rig.at (*phaser, 0.6f, 0.6f));
    const auto dragged = rig.plain ("FilterCutoff");
    const auto actions = undo.getNumActionsInCurrentTransaction();
    ASSERT_NE (dragged, before);
    ASSERT_GT (actions, 0);

    const auto title = rig.at (*phaser->titleLabel, 0.5f, 0.5f);
    mouse.click (title);
    mouse.drag (title, title + juce::Point<float> (120.0f, 0.0f));
    EXPECT_EQ (rig.plain ("FilterCutoff"), dragged);
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), actions) << "no new undo step";
    EXPECT_FALSE (phaser->dragging);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (rig.plain ("FilterCutoff"), before);
}

//==============================================================================
// Seventeen steps: the first sixteen share the width, the last stays hidden. A right click
// on a step asks for that step; on the container's own margin, for nothing.
TEST_F (ModuleViewEditing, StepSequencerShowsSixteenAndEditsEach)
{
    SyntheticMouse mouse (rig.host);
    auto steps = rig.build<StepSequencerContainer> (19, MotionSeqStep01, { MotionSeqStep02, MotionSeqStep03, MotionSeqStep04,
                                                                           MotionSeqStep05, MotionSeqStep06, MotionSeqStep07,
                                                                           MotionSeqStep08, MotionSeqStep09, MotionSeqStep10,
                                                                           MotionSeqStep11, MotionSeqStep12, MotionSeqStep13,
                                                                           MotionSeqStep14, MotionSeqStep15, MotionSeqStep16, Fine });
    rig.show (*steps, { 10, 10, 400, 160 });
    settle();

    ASSERT_EQ (steps->steps.size(), 17u);
    EXPECT_TRUE (steps->steps[15]->isVisible());
    EXPECT_FALSE (steps->steps[16]->isVisible());

    mouse.click (rig.at (*steps, 0.5f, 0.02f), true);
    EXPECT_TRUE (rig.host.requests.empty());

    mouse.click (rig.at (*steps->steps[2], 0.5f, 0.5f), true);
    ASSERT_EQ (rig.host.requests.size(), 1u);
    ASSERT_EQ (rig.host.requests[0].size(), 1u);
    EXPECT_EQ (rig.host.requests[0][0].parameter, parameterAt (rig.processor, MotionSeqStep03));

    const auto step = rig.plain ("MotionSeqStep03");
    mouse.click (rig.at (*steps->steps[2], 0.5f, 0.5f));
    EXPECT_NE (rig.plain ("MotionSeqStep03"), step);
}

// The firefly rewrites a label only when its frequency changed, and moves its wings with
// the openings.
TEST_F (ModuleViewEditing, FireflyFollowsItsDisplayValues)
{
    auto firefly = rig.build<FireflyViewContainer> (25, Peak, {});
    rig.show (*firefly, { 10, 10, 240, 160 });
    LocalDisplayValues values { 0.0f, 0.0f, 440.0f, 880.0f };
    firefly->openingValues = { { DisplayEntry::of (values.source(), 0), DisplayEntry::of (values.source(), 1) } };
    firefly->frequencyValues = { { DisplayEntry::of (values.source(), 2), DisplayEntry::of (values.source(), 3) } };
    rig.host.tick();
    EXPECT_TRUE (firefly->leftLabel.getText().startsWith ("A4"));
    EXPECT_TRUE (firefly->rightLabel.getText().startsWith ("A5"));

    firefly->rightLabel.setText ("kept", juce::dontSendNotification);
    values.set (2, 261.63f);
    rig.host.tick();
    EXPECT_TRUE (firefly->leftLabel.getText().startsWith ("C4"));
    EXPECT_EQ (firefly->rightLabel.getText(), "kept");

    const auto openWidth = firefly->wings[0]->getWidth();
    values.set (0, 1.0f);
    rig.host.tick();
    EXPECT_LE (firefly->wings[0]->getWidth(), 1);
    EXPECT_EQ (firefly->wings[2]->getWidth(), openWidth);
}

// Pressing the time-stop pad turns the stop on until the release; the release puts the
// pad back in its corner and keeps the parameters. A right press changes nothing.
TEST_F (ModuleViewEditing, TimeStopIsOnWhilePressed)
{
    SyntheticMouse mouse (rig.host);
    auto stop = rig.build<TimeStopXYControlContainer> (9, Fine, { SampleGain, DelaySyncMode });
    setPlain (rig.processor, "DelaySyncMode", 0.0f);
    rig.show (*stop, { 10, 10, 240, 200 });
    settle();
    auto& view = stop->view;

    mouse.moveTo (rig.at (view, 0.75f, 0.25f));
    mouse.press (rig.at (view, 0.75f, 0.25f), false);
    rig.host.tick();
    EXPECT_EQ (rig.plain ("DelaySyncMode"), 1.0f);
    EXPECT_TRUE (view.timeLabel.getText().endsWith ("ms"));
    EXPECT_NEAR (rig.plain ("Fine"), 25.0f, 0.6f);

    mouse.release (rig.at (view, 0.75f, 0.25f));
    rig.host.tick();
    EXPECT_EQ (rig.plain ("DelaySyncMode"), 0.0f);
    EXPECT_EQ (view.timeLabel.getText(), "");
    EXPECT_EQ (view.xPosition, 0.0f);
    EXPECT_EQ (view.yPosition, 0.0f);
    EXPECT_NEAR (rig.plain ("Fine"), 25.0f, 0.6f);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (rig.plain ("Fine"), 0.0f);

    mouse.click (rig.at (view, 0.2f, 0.2f), true);
    EXPECT_EQ (rig.plain ("DelaySyncMode"), 0.0f);
    EXPECT_EQ (rig.plain ("Fine"), 0.0f);
}

//==============================================================================
// The animated views run their frames only while they show: not before they are on
// screen, not while hidden (themselves or any parent), again when shown.
TEST_F (ModuleViewEditing, AnimationsTickOnlyWhileShowing)
{
    auto granulizer = rig.build<GranulizerViewContainer> (18, Peak, {});
    auto scope = rig.build<MultiOscilloscopeContainer> (17, Peak, {});
    rig.show (*granulizer, { 10, 10, 200, 150 });
    rig.show (*scope, { 220, 10, 200, 150 });
    ShowingAnimation* animations[] = { &granulizer->grainsLayer, &scope->curvesComponent };

    // Not on screen yet.
    dispatchTimerTicks (6);

    for (auto* a : animations)
    {
        EXPECT_FALSE (a->isAnimating());
        EXPECT_EQ (a->getFrameCounter(), 0);
    }

    SyntheticMouse onScreen (rig.host);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return granulizer->grainsLayer.getFrameCounter() > 2 && scope->curvesComponent.getFrameCounter() > 2; }));

    // Hidden by a parent: no frame.
    granulizer->setVisible (false);
    scope->setVisible (false);

    for (auto* a : animations)
        EXPECT_FALSE (a->isAnimating());

    const int frames[] = { granulizer->grainsLayer.getFrameCounter(), scope->curvesComponent.getFrameCounter() };
    dispatchTimerTicks (15);
    EXPECT_EQ (granulizer->grainsLayer.getFrameCounter(), frames[0]);
    EXPECT_EQ (scope->curvesComponent.getFrameCounter(), frames[1]);

    // Shown again, and the time away does not jump the curves: they move on by no more than
    // the time they have been shown since (a millisecond a frame for rounding), however long
    // the machine takes to show them.
    const auto elapsed = scope->curvesComponent.elapsedMs;
    const auto shown = std::chrono::steady_clock::now();
    granulizer->setVisible (true);
    scope->setVisible (true);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return scope->curvesComponent.getFrameCounter() > frames[1] + 1
                                                     && granulizer->grainsLayer.getFrameCounter() > frames[0]; }));
    const auto shownFor = std::chrono::duration<float, std::milli> (std::chrono::steady_clock::now() - shown).count();
    const auto period = scope->curvesComponent.getPeriodMs();
    const auto framesShown = scope->curvesComponent.getFrameCounter() - frames[1];
    EXPECT_LE (std::fmod (scope->curvesComponent.elapsedMs - elapsed + period, period), shownFor + (float) framesShown);
}

// A click pauses the oscilloscope, a second resumes it; its running time stays within one
// period of the picture however long it runs.
TEST_F (ModuleViewEditing, OscilloscopePausesOnAClickAndKeepsItsTimeBounded)
{
    auto scope = rig.build<MultiOscilloscopeContainer> (17, Peak, {});
    rig.show (*scope, { 10, 10, 300, 150 });
    auto& curves = scope->curvesComponent;
    SyntheticMouse mouse (rig.host);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return curves.elapsedMs > 0.0f; }));

    mouse.click (rig.at (curves, 0.5f, 0.5f), true);
    ASSERT_TRUE (curves.paused);
    const auto stopped = curves.elapsedMs;
    const auto frames = curves.getFrameCounter();
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return curves.getFrameCounter() > frames + 3; }));
    EXPECT_EQ (curves.elapsedMs, stopped);

    mouse.click (rig.at (curves, 0.5f, 0.5f));
    EXPECT_FALSE (curves.paused);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return curves.elapsedMs != stopped; }));

    // Hours of frames: the time stays within one period of the picture, as exact as the
    // remainder of the whole time.
    const auto period = curves.getPeriodMs();
    ASSERT_GT (period, 0.0f);
    curves.elapsedMs = 0.0f;

    for (int i = 0; i < 1000000; ++i)
        curves.advance (16.0f);

    EXPECT_GE (curves.elapsedMs, 0.0f);
    EXPECT_LT (curves.elapsedMs, period);
    EXPECT_NEAR (curves.elapsedMs, std::fmod (16.0e6, (double) period), 1.0);
}
