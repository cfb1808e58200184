/*
 * Races host automation and kernel display values on another thread against the editor's ticks,
 * using raceAutomationWithEditor. The second callback tears down every control except the dropdown
 * while automation may still be running. The test then requires more than ten rounds. It also
 * requires that, after a last tick, the dropdown shows LoopMode's final plain value.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/AutomationRace.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "ui/controls/BandContainers.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/MutableContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/XYControlContainer.h"

#include <gtest/gtest.h>


using namespace ParameterIndex;

// Automation and the kernel's display values change on another thread while the editor
// timer ticks dropdowns, pads, meters, lamps, steps and rows, and go on while they are
// destroyed (the editor closing).
TEST (ListAndPadThreading, AutomationAndDisplayValuesWhileTheTimerTicksAndTheEditorCloses)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    auto& kernel = processor.getKernel();
    auto p = [&] (int index) { return parameterAt (processor, index); };

    ControlTestHost editor;
    auto dropdown = std::make_unique<DropdownListContainer> (entryAt (processor, LoopMode), "loop",
                                                             std::vector<std::string> { "A", "B", "C" }, std::vector<double> {});
    auto pad = std::make_unique<XYPlainContainer> (p (Fine), p (SampleGain), "pad");
    auto midi = std::make_unique<XYMidiContainer> (p (VibratoSpeed), p (VibratoAmount), p (DelayPingPong), "midi");
    // dynamic_cast yields null if the entry is not a ParameterUI.
    auto meter = std::make_unique<PeakMeterContainer> (dynamic_cast<ParameterUI*> (entryAt (processor, Peak)), "peak");
    auto lamp = std::make_unique<LEDContainer> (dynamic_cast<ParameterUI*> (entryAt (processor, ModWheelFeedback)), "lamp");
    auto step = std::make_unique<StepSequencerStep> (p (MotionSeqStep05), "step");
    auto rows = std::make_unique<MutableContainer> (std::vector<Parameter*> { p (ReverbMix), p (ReverbLength), p (ReverbRoomSize) }, "rows");
    // These options are set before the race so that decay, refresh, stereo and row drawing all run
    // during it.
    lamp->view.decaying = true;
    step->wantsRefresh = true;
    meter->view.stereo = true;
    rows->setRows ({ { rows->sliders[0].get(), 1.0f }, { rows->knobs[1].get(), 1.0f } });

    editor.add (*dropdown, { 0, 0, 160, 60 }, &state);
    editor.add (*pad, { 0, 70, 160, 160 }, &state);
    editor.add (*midi, { 170, 70, 160, 160 }, &state);
    editor.add (*meter, { 340, 0, 60, 200 }, &state);
    editor.add (*lamp, { 410, 0, 40, 60 }, &state);
    editor.add (*step, { 460, 0, 20, 100 }, &state);
    editor.add (*rows, { 500, 0, 100, 300 }, &state);
    const auto rounds = raceAutomationWithEditor (editor, [&] (int i)
    {
        // v cycles through 0, 0.7, 0.4, 0.1, 0.8 and so on, as i times 7 mod 10, divided by 10.
        const auto v = (float) ((i * 7) % 10) / 10.0f;

        for (const char* id : { "LoopMode", "Fine", "SampleGain", "VibratoSpeed", "VibratoAmount", "MotionSeqStep05",
                                "ReverbMix", "ReverbLength", "ReverbRoomSize" })
            state.getParameter (id)->setValueNotifyingHost (v);

        state.getParameter ("DelayPingPong")->setValueNotifyingHost ((float) (i % 2));
        // Channels 0 and 1 feed the stereo meter at different levels.
        kernel.setDisplayValue (Peak, 0, 100.0f * v);
        kernel.setDisplayValue (Peak, 1, 90.0f * v);
        kernel.setDisplayValue (ModWheelFeedback, 0, v);
    },
    [&]
    {
        // The control list is cleared before the controls are destroyed, so later ticks no longer
        // reach them.
        editor.controls.clear();
        rows.reset();
        step.reset();
        lamp.reset();
        meter.reset();
        midi.reset();
        pad.reset();

        // One control stays: once automation stops, it shows the last value at the next tick.
        editor.controls.push_back (dropdown.get());
    });

    EXPECT_GT (rounds, 10);
    editor.tick();
    // The selected ID is the plain index plus one.
    EXPECT_EQ (dropdown->comboBox.getSelectedId(), (int) getPlainValue (*state.getParameter ("LoopMode")) + 1);
}
