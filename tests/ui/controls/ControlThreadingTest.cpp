#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/AutomationRace.h"
#include "support/ControlTestHost.h"
#include "ui/controls/DoubleSliderContainer.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/OnOffGroupContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SliderContainer.h"

#include <gtest/gtest.h>


using namespace ParameterIndex;

// Host automation calls the parameter listeners on its own thread while the editor timer
// ticks the controls, and goes on while the controls are destroyed (the editor closing).
// Run under ThreadSanitizer to see that the hand-over is clean.
TEST (ControlThreading, AutomationWhileTheTimerTicksAndTheEditorCloses)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    auto& list = processor.getKernel().getParameterList();
    auto p = [&] (int index) { return list.getParameter (index); };
    using Labels = std::vector<std::string>;

    ControlTestHost editor;
    auto toggle = std::make_unique<OnOffContainer> (p (DelayState), "delay", Labels {});
    auto radio = std::make_unique<RadioContainer> (p (LoopMode), "loop", Labels { "A", "B", "C" });
    auto group = std::make_unique<OnOffGroupContainer> (std::vector<ParameterBase*> { p (ReverbState), p (DelayPingPong) }, "g", Labels {});
    auto bits = std::make_unique<BitFlagsGroupContainer> (p (MotionSeqLength), "bits", Labels { "1", "2", "4", "8" });
    auto knob = std::make_unique<KnobContainer> (p (ReverbMix), "mix", Labels {});
    auto range = std::make_unique<DoubleSliderContainer> (p (DelayHighPass), p (DelayLowPass), "band", std::vector<double> {});

    editor.add (*toggle, { 0, 0, 80, 60 }, &state);
    editor.add (*radio, { 100, 0, 80, 150 }, &state);
    editor.add (*group, { 200, 0, 160, 60 }, &state);
    editor.add (*bits, { 400, 0, 160, 60 }, &state);
    editor.add (*knob, { 600, 0, 80, 110 }, &state);
    editor.add (*range, { 700, 0, 300, 60 }, &state);
    auto host = [&] (const char* id) { return state.getParameter (id); };

    const auto rounds = raceAutomationWithEditor (editor, [&] (int i)
    {
        for (const char* id : { "DelayState", "ReverbState", "DelayPingPong" })
            host (id)->setValueNotifyingHost ((float) (i % 2));

        for (const char* id : { "LoopMode", "MotionSeqLength", "ReverbMix", "DelayHighPass", "DelayLowPass" })
            host (id)->setValueNotifyingHost ((float) ((i * 7) % 10) / 10.0f);
    },
    [&]
    {
        editor.controls.clear();
        range.reset();
        knob.reset();
        bits.reset();
        group.reset();
        radio.reset();

        // One control stays: once automation stops, it shows the last value at the next tick.
        editor.controls.push_back (toggle.get());
    });

    EXPECT_GT (rounds, 10);
    editor.tick();
    EXPECT_EQ (toggle->button->getToggleState(), getPlainValue (*host ("DelayState")) == 1.0f);
}
