// The product editor's own reactions: the sequencer's guide lines, length, randomness,
// snap and playing step, the filter pad's type, and the recording warning, driven by
// host automation from another thread and applied by the editor's tick.

#include "editor/DesignRig.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "ui/views/CurveSequencerContainer.h"
#include "ui/views/FilterContainer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ParameterIndex;

namespace
{
    // A real processor with its editor open at 1400 x 590. The sequencer and filter containers are
    // found through the parameters they show; the dynamic casts give null if the type differs, and
    // tests assert against that.
    struct ProductEditor : ::testing::Test
    {
        ProductEditor()
        {
            editor->setSize (1400, 590);
            sequencer = dynamic_cast<CurveSequencerContainer*> (editor->getContainer (MotionSeqStep01));
            filter = dynamic_cast<FilterContainer*> (editor->getContainer (FilterCutoff));
        }

        // Host automation on a thread of its own, then one editor tick.
        void automate (std::initializer_list<std::pair<int, float>> values)
        {
            // The values are set on another thread, and that thread is joined before the tick. All
            // values are therefore in place when timerCallback applies them.
            std::thread host ([&]
            {
                for (const auto& [index, value] : values)
                    setPlain (processor, index, value);
            });
            host.join();
            editor->timerCallback();
        }

        TindrelProcessor processor;
        // Declared after processor, so the editor is opened on a processor that already exists and
        // is destroyed before it.
        OpenEditor editor = openEditor (processor);
        CurveSequencerContainer* sequencer = nullptr;
        FilterContainer* filter = nullptr;
    };
}

TEST_F (ProductEditor, SequencerTakesGuideLinesLengthRandomnessAndSnap)
{
    ASSERT_NE (sequencer, nullptr);

    auto& lines = sequencer->grid.guideLines;
    ASSERT_EQ (lines.size(), 25u);
    EXPECT_EQ (lines[0].value, 0.0f);
    EXPECT_EQ (lines[6].value, 0.25f);
    EXPECT_EQ (lines[24].value, 1.0f);
    EXPECT_EQ (lines[12].alpha, 0.4f);
    EXPECT_EQ (sequencer->grid.zoomCentre, 0.5f);
    EXPECT_EQ (sequencer->steps[15]->baseline, 0.5f);

    // The first tick applies the values at opening.
    editor->timerCallback();
    // The shown step count is the host's length rounded to an integer.
    EXPECT_EQ (sequencer->activeStepCount, juce::roundToInt (hostValue (processor, MotionSeqLength)));

    automate ({ { MotionSeqLength, 8.0f }, { MotionSeqRandomness, 25.0f }, { MotionSeqGridSnap, 1.0f } });
    EXPECT_EQ (sequencer->activeStepCount, 8);
    EXPECT_EQ (sequencer->grid.activeStepCount, 8);
    // With a length of 8, the last shown step, 7, leads back to step 0.
    EXPECT_EQ (sequencer->steps[7]->nextValue, sequencer->steps[0]->value) << "the last shown step leads to the first";
    // Randomness is given as a percentage: 25 becomes 0.25 on the container and on each step.
    EXPECT_FLOAT_EQ (sequencer->randomness, 0.25f);
    EXPECT_FLOAT_EQ (sequencer->steps[11]->randomness, 0.25f);
    EXPECT_TRUE (sequencer->grid.snapToGuideLines);

    automate ({ { MotionSeqGridSnap, 0.0f } });
    EXPECT_FALSE (sequencer->grid.snapToGuideLines);

    // Values no host parameter gives still leave a usable sequencer.
    const std::pair<float, int> lengths[] { { 0.0f, 1 }, { -5.0f, 1 }, { 99.0f, 16 }, { std::numeric_limits<float>::quiet_NaN(), 16 } };

    for (const auto& [length, shown] : lengths)
    {
        editor->parameterChanged ("MotionSeqLength", length);
        editor->timerCallback();
        EXPECT_EQ (sequencer->activeStepCount, shown) << length;
    }
}

TEST_F (ProductEditor, PlayingStepFlashesOnceAndOnlyForAStep)
{
    ASSERT_NE (sequencer, nullptr);
    auto& kernel = processor.getKernel();

    // What the kernel reports, in order, and which step starts a flash on that tick.
    struct Tick { float reported; int flashes; };
    // A report equal to the last one starts no new flash. After -1, 3 flashes again. 16, NaN and
    // the huge values match no step among 0 to 15, and 4.4 flashes step 4.
    const Tick ticks[] {
        { 3.0f, 3 }, { 3.0f, -1 }, { -1.0f, -1 }, { 3.0f, 3 }, { 15.0f, 15 }, { 16.0f, -1 },
        { std::numeric_limits<float>::quiet_NaN(), -1 }, { 1.0e30f, -1 }, { -1.0e30f, -1 }, { 4.4f, 4 },
    };

    for (const auto& tick : ticks)
    {
        // Flags are cleared before each tick, so only flashes started on that tick are seen.
        for (auto& step : sequencer->steps)
            step->flashing = false;

        kernel.setDisplayValue (MotionSeqCurrentStep, 0, tick.reported);
        editor->timerCallback();

        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (sequencer->steps[(size_t) i]->flashing, i == tick.flashes) << "reported " << tick.reported << ", step " << i;
    }

    EXPECT_EQ (sequencer->steps[4]->flashDuration, 12.0f);
}

TEST_F (ProductEditor, FilterPadFollowsTheFilterType)
{
    ASSERT_NE (filter, nullptr);

    const std::pair<float, int> cases[] { { 1.0f, 1 }, { 2.0f, 2 }, { 3.0f, 3 }, { 0.0f, 0 } };

    for (const auto& [value, type] : cases)
    {
        automate ({ { FilterType, value } });
        EXPECT_EQ (filter->view.filterType.load(), type) << value;
    }

    // filterTypeFor rounds to the nearest type, so 2.4 gives 2 and 2.5 gives 3. The out-of-range 7
    // and -1 both give type 0.
    for (const auto& [value, type] : { std::pair { 2.4f, 2 }, std::pair { 2.5f, 3 }, std::pair { 7.0f, 0 }, std::pair { -1.0f, 0 } })
        EXPECT_EQ (TindrelEditor::filterTypeFor (value), type) << value;
}

TEST (RecordingWarning, ShownInEveryHostButLiveAndBitwig)
{
    using H = juce::PluginHostType;

    // Every Live type and Bitwig go without the warning. Every other host checked, unknown ones
    // included, gets it.
    for (auto host : { H::AbletonLive6, H::AbletonLive10, H::AbletonLive11, H::AbletonLiveGeneric, H::BitwigStudio })
        EXPECT_FALSE (TindrelEditor::isRecordingWarningHost (host)) << (int) host;

    for (auto host : { H::UnknownHost, H::Reaper, H::SteinbergCubase10, H::AppleLogic, H::StudioOne, H::FruityLoops })
        EXPECT_TRUE (TindrelEditor::isRecordingWarningHost (host)) << (int) host;
}

// Recording from the input: the warning covers the recording-source choice while "Record"
// is on; changing the source alone leaves it as it is.
TEST_F (ProductEditor, RecordingWarningCoversTheSourceWhileRecordingTheInput)
{
    // Without an argument, the check uses the host of the running process.
    ASSERT_TRUE (TindrelEditor::isRecordingWarningHost()) << "the test process is no Live or Bitwig";

    auto* warning = editor->getRecordingWarning();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (warning->getText(), "Recording input might not function in your DAW. Please check its documentation.");
    EXPECT_FALSE (warning->isVisible());

    auto* source = editor->getContainer (RecordingSource);
    EXPECT_EQ (warning->getParentComponent(), source->getParentComponent());
    // The warning lies over the source control, with the same parent and bounds. Its font is a
    // fifth of the control's height.
    EXPECT_EQ (warning->getBounds(), source->getBounds());
    EXPECT_EQ (warning->findColour (juce::Label::backgroundColourId).getARGB(), 0xd92c2c2cu);
    EXPECT_FLOAT_EQ (warning->getFont().getHeight(), 0.2f * (float) source->getHeight());

    struct Step { int index; float value; bool shown; };
    // The warning changes only when Record changes while the source is 0, the input. Record on
    // shows it and Record off hides it. Source changes, and Record changes with source 1, leave it
    // as it was.
    const Step steps[] {
        { RecordingSource, 0.0f, false },
        { Record, 1.0f, true },
        { RecordingSource, 1.0f, true },
        { Record, 0.0f, true },     // the source is not the input: no change
        { RecordingSource, 0.0f, true },
        { Record, 0.0f, true },     // unchanged value: no notification
        { Record, 1.0f, true },
        { Record, 0.0f, false },
    };

    for (const auto& step : steps)
    {
        automate ({ { step.index, step.value } });
        EXPECT_EQ (warning->isVisible(), step.shown) << "index " << step.index << " = " << step.value;
    }

    // Laid out again with the editor.
    automate ({ { Record, 1.0f } });
    // After switching to page 1, the editor is resized to full size and half size, and at each
    // size the warning keeps the source control's bounds.
    editor->pageChosen (1);

    for (const auto& [width, height] : { std::pair { 1400, 590 }, std::pair { 700, 295 } })
    {
        editor->setSize (width, height);
        EXPECT_EQ (warning->getBounds(), source->getBounds());
        writeSnapshotIfAsked (*editor, "editor-recording-warning");
    }
}
