#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/MessageLoop.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/views/CurveSequencerContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ParameterIndex;

namespace
{
    void pumpFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            juce::dispatchNextMessageOnSystemQueue (true);
    }
}

// Host automation of every edited parameter and the kernel's display values change on
// other threads while the editor timer ticks the envelope, filter, sequencer and curve
// editors, and go on while the editors are destroyed (the editor closing). Run under
// ThreadSanitizer to see that the hand-over is clean.
TEST (ModulationEditorsThreading, AutomationAndLiveValuesWhileTheTimerTicksAndTheEditorCloses)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    auto& list = processor.getKernel().getParameterList();
    auto& kernel = processor.getKernel();
    auto e = [&] (int index) { return &list.getEntry (index); };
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

    auto& sequencer = dynamic_cast<CurveSequencerContainer&> (*editors[2]);
    editor.startTicking();

    std::atomic<bool> running { true };
    std::atomic<int> rounds { 0 };
    const char* ids[] = { "AmpAttack", "AmpSustain", "FilterCutoff", "FilterResonance", "MotionSeqStep01",
                          "MotionSeqStep07", "MotionSeqStep16", "SlideCurve", "SlideMode" };

    std::thread automation ([&]
    {
        for (int i = 0; running; ++i)
        {
            for (auto* id : ids)
                state.getParameter (id)->setValueNotifyingHost ((float) ((i * 7) % 10) / 10.0f);

            kernel.setDisplayValue (FilterCutoff, 0, 100.0f + (float) (i % 50) * 100.0f);
            kernel.setDisplayValue (FilterResonance, 0, (float) (i % 48) - 24.0f);
            kernel.setDisplayValue (SlideFeedback, 0, (float) (i % 21) / 10.0f - 1.0f);
            kernel.setDisplayValue (MotionSeqCurrentStep, 0, (float) (i % 17) - 1.0f);
            ++rounds;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // The playing step, as the product editor passes it on each tick.
    const auto playing = DisplayValueSource::of (state, e (MotionSeqCurrentStep));
    const auto end = juce::Time::getMillisecondCounter() + 300;

    while (juce::Time::getMillisecondCounter() < end)
    {
        sequencer.showPlayingStep (playing.get (0));
        pumpFor (5);
    }

    ASSERT_GT (rounds.load(), 10);

    // The editor closes while automation goes on.
    editor.stopTicking();
    editor.controls.clear();
    editors.clear();
    pumpFor (50);
    running = false;
    automation.join();
}
