#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/AutomationRace.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/DisplayValueSource.h"
#include "ui/views/CurveSequencerContainer.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    // Passes the kernel's playing step on to the sequencer, as the product editor's tick does.
    struct PlayingStepFollower : juce::Timer
    {
        PlayingStepFollower (CurveSequencerContainer& s, DisplayValueSource p) : sequencer (s), playing (p) { startTimer (16); }
        ~PlayingStepFollower() override { stopTimer(); }
        void timerCallback() override { sequencer.showPlayingStep (playing.get (0)); }

        CurveSequencerContainer& sequencer;
        const DisplayValueSource playing;
    };
}

// Host automation of every edited parameter and the kernel's display values change on
// other threads while the editor timer ticks the envelope, filter, sequencer and curve
// editors, and go on while the editors are destroyed (the editor closing). Run under
// ThreadSanitizer to see that the hand-over is clean.
TEST (ModulationEditorsThreading, AutomationAndLiveValuesWhileTheTimerTicksAndTheEditorCloses)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    auto& kernel = processor.getKernel();
    auto e = [&] (int index) { return entryAt (processor, index); };
    ContainerBuilder builder;

    std::vector<ParameterBase*> steps;

    for (int i = 1; i < 16; ++i)
        steps.push_back (e (MotionSeqStep01 + i));

    std::vector<std::unique_ptr<UIContainer>> editors;
    editors.push_back (builder.build (e (AmpAttack), "amp", ContainerType::envelope,
                                      { e (AmpDecay), e (AmpSustain), e (AmpRelease), e (Velocity) }, {}, {}));
    editors.push_back (builder.build (e (FilterCutoff), "filter", ContainerType::filterPad, { e (FilterResonance) }, {}, {}));
    editors.push_back (builder.build (e (MotionSeqStep01), "seq", ContainerType::curveSequencer, steps, {}, {}));
    editors.push_back (builder.build (e (SlideCurve), "curve", ContainerType::simpleCurve, { e (SlideFeedback), e (SlideMode) }, {}, {}));

    ControlTestHost editor;

    for (size_t i = 0; i < editors.size(); ++i)
        editor.add (*editors[i], { (int) i * 300, 0, 280, 200 }, &state);

    auto follower = std::make_unique<PlayingStepFollower> (dynamic_cast<CurveSequencerContainer&> (*editors[2]),
                                                           DisplayValueSource::of (state, e (MotionSeqCurrentStep)));

    const auto rounds = raceAutomationWithEditor (editor, [&] (int i)
    {
        for (const char* id : { "AmpAttack", "AmpSustain", "FilterCutoff", "FilterResonance", "MotionSeqStep01",
                                "MotionSeqStep07", "MotionSeqStep16", "SlideCurve", "SlideMode" })
            state.getParameter (id)->setValueNotifyingHost ((float) ((i * 7) % 10) / 10.0f);

        kernel.setDisplayValue (FilterCutoff, 0, 100.0f + (float) (i % 50) * 100.0f);
        kernel.setDisplayValue (FilterResonance, 0, (float) (i % 48) - 24.0f);
        kernel.setDisplayValue (SlideFeedback, 0, (float) (i % 21) / 10.0f - 1.0f);
        kernel.setDisplayValue (MotionSeqCurrentStep, 0, (float) (i % 17) - 1.0f);
    },
    [&]
    {
        follower.reset();
        editor.controls.clear();
        editors.clear();
    });

    EXPECT_GT (rounds, 10);
}
