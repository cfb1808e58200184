// The product editor against the threads a host runs beside it: parameter changes arrive
// on other threads and show after one tick; the listener neither allocates nor locks; the
// editor opens and closes while automation and rendering go on.

#include "core/ParameterIndex.h"
#include "editor/ProductRuleCases.h"
#include "support/AllocationCounter.h"
#include "support/AssertionRecorder.h"
#include "support/EditorRig.h"
#include "support/LockCounter.h"
#include "support/StubProcessor.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace ParameterIndex;

namespace
{
    juce::RangedAudioParameter& hostParameter (PluginProcessor& processor, int index)
    {
        return *processor.getParameterState().getParameter (juce::String (processor.getKernel().getParameterList().getEntry (index).id));
    }

    void setPlainValue (PluginProcessor& processor, int index, float value)
    {
        auto& parameter = hostParameter (processor, index);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    bool isWhole (float value) { return value == std::trunc (value); }
}

// The product's rule and switch cases in the real editor: values set by host automation on
// another thread show, dimmed titles included, after one tick.
TEST (EditorRules, CasesFromAnotherThreadApplyAfterOneTick)
{
    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    auto& parameters = processor.getKernel().getParameterList();

    for (const auto& c : ProductRuleCases::cases)
    {
        // Fractional values and values outside a parameter's range are the listener's own
        // business (the rule tests cover them): a host parameter never reports them.
        const auto hostCanSet = [&] (std::pair<int, float> v)
        {
            const auto* p = parameters.getParameter (v.first);
            return isWhole (v.second) && v.second >= p->min && v.second <= p->max;
        };

        if (! std::all_of (c.values.begin(), c.values.end(), hostCanSet))
            continue;

        SCOPED_TRACE (c.name);

        for (auto* p : parameters.hostParameters)
            setPlainValue (processor, p->index, p->defaultValue);

        editor->timerCallback();

        std::thread automation ([&] { for (auto [index, value] : c.values) setPlainValue (processor, index, value); });
        automation.join();
        editor->timerCallback();

        const auto container = [&] (int index) { return editor->getContainer (index); };
        const auto titleColour = [&] (int index) { return container (index)->titleLabel->findColour (juce::Label::textColourId); };

        for (auto index : c.dimmed)
        {
            EXPECT_TRUE (container (index)->dimmed) << "dimmed " << index;
            EXPECT_EQ (titleColour (index), juce::Colour (0x66ffffff)) << "dimmed title " << index;
        }

        for (auto index : c.enabled)
        {
            EXPECT_FALSE (container (index)->dimmed) << "enabled " << index;
            EXPECT_EQ (titleColour (index), juce::Colour (0xffffffff)) << "title " << index;
        }

        for (auto index : c.shown)  EXPECT_TRUE (container (index)->isVisible()) << "shown " << index;
        for (auto index : c.hidden) EXPECT_FALSE (container (index)->isVisible()) << "hidden " << index;
    }
}

// What the listener does on the audio thread: it finds the parameter by its id in a table
// made at construction and only stores values, so it allocates nothing.
TEST (EditorRules, ListenerAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is off in sanitizer builds";

    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    const juce::String ids[] { "DelayState", "SamplerMode", "Volume", "MotionSeqStep07", "NoSuchParameter" };

    AllocationCounter allocations;

    for (const auto& id : ids)
    {
        editor->parameterChanged (id, 1.0f);
        editor->isParameter (id, DelayState);
        processor.isParameterId (id, SamplerMode);
    }

    editor->setPendingParameterValue (SampleEnd, 50.0f);
    EXPECT_EQ (allocations.count(), 0u);

    EXPECT_EQ (editor->indexOf ("DelayState"), DelayState);
    EXPECT_EQ (editor->indexOf ("MotionSeqStep07"), MotionSeqStep07);
    EXPECT_EQ (editor->indexOf ("Peak"), -1);     // display-only: no host parameter
    EXPECT_EQ (editor->indexOf ("NoSuchParameter"), -1);
    EXPECT_TRUE (processor.isParameterId ("DelayState", DelayState));
    EXPECT_FALSE (processor.isParameterId ("DelayStat", DelayState));
}

namespace
{
    // Counts the refreshes of the preset list; can raise the manager's flag again while one runs.
    class CountingEditor : public TindrelEditor
    {
    public:
        using TindrelEditor::TindrelEditor;
        ~CountingEditor() override { stopListening(); }

        void refreshPresetList() override
        {
            ++refreshes;

            if (changeDuringRefresh)
            {
                changeDuringRefresh = false;
                presetManager.presetListChanged = true;
            }
        }

        int refreshes = 0;
        bool changeDuringRefresh = false;
    };
}

// The editor takes the preset manager's flag before it refreshes the list: a change that
// arrives during the refresh is refreshed on the next tick, not lost.
TEST (EditorRules, PresetListChangeDuringARefreshIsNotLost)
{
    TindrelProcessor processor;
    CountingEditor editor (processor);
    auto& flag = processor.getPresetManager().presetListChanged;

    flag = false;
    editor.timerCallback();
    EXPECT_EQ (editor.refreshes, 0);

    flag = true;
    editor.changeDuringRefresh = true;
    editor.timerCallback();
    EXPECT_EQ (editor.refreshes, 1);
    EXPECT_TRUE (flag.load());

    editor.timerCallback();
    EXPECT_EQ (editor.refreshes, 2);
    EXPECT_FALSE (flag.load());

    editor.timerCallback();
    EXPECT_EQ (editor.refreshes, 2);
}

// The host opens and closes the editor again and again (sometimes in a window of its own)
// while one thread renders audio with notes and another automates the parameters the rules
// and switches watch. Meant for the AddressSanitizer and ThreadSanitizer builds as much as
// for this one; any JUCE assertion fails the test.
TEST (EditorThreading, OpenAndCloseWhileAutomatingAndRendering)
{
    AssertionRecorder assertions;
    TindrelProcessor processor;
    processor.prepareToPlay (44100.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, changes { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; running; ++i)
        {
            midi.clear();

            if (i % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (i / 8) % 24, (juce::uint8) 100), 10);
            else if (i % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i / 8) % 24), 20);

            buffer.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    const int watched[] { DelayState, DelaySyncMode, SamplerMode, LoopMode, ArpeggiatorState, ArpeggiatorSyncMode,
                          Lfo1SyncMode, Lfo2SyncMode, MotionSeqState, MotionSeqMode, ReverbState, PreFilterState,
                          PreFilterShape, Record, PolyMode, DelayMix, FilterCutoff, Volume };

    std::thread automation ([&]
    {
        for (int i = 0; running; ++i)
        {
            for (auto index : watched)
            {
                auto& parameter = hostParameter (processor, index);
                parameter.setValueNotifyingHost ((float) ((i * 7 + index) % 11) / 10.0f);
            }

            ++changes;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // At least 24 rounds, and on until both threads have done their share meanwhile.
    for (int round = 0; round < 24 || blocks <= 50 || changes <= 50; ++round)
    {
        if (round == 2000)
        {
            ADD_FAILURE() << "the audio or automation thread hardly ran";
            break;
        }

        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);

        if (round % 3 == 0)
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);

        editor->setVisible (true);
        dispatchTimerTicks (round % 4 == 0 ? 4 : 1);

        if (round % 5 == 1)
            editor->setSize (1000, 421);

        editor.reset();
        pumpMessages();
    }

    running = false;
    automation.join();
    audio.join();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (changes.load(), 50);
    EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();

    // The last automated values are what a new editor shows once it ticks.
    const auto editor = openEditor (processor);
    const auto freeTimeShown = hostValue (processor, DelaySyncMode) == 0.0f;
    const auto mixDimmed = hostValue (processor, DelayState) == 0.0f;
    EXPECT_TRUE (dispatchMessagesUntil ([&]
    {
        return editor->getContainer (DelayFreeTime)->isVisible() == freeTimeShown && editor->getContainer (DelayMix)->dimmed == mixDimmed;
    }));
}

namespace
{
    struct Bystander : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override {}
    };

    // The sliders within a component, however deep (an envelope's, a curve table's).
    void collectSliders (juce::Component& component, std::vector<SliderContainer*>& sliders)
    {
        if (auto* slider = dynamic_cast<SliderContainer*> (&component))
            sliders.push_back (slider);

        for (auto* child : component.getChildren())
            collectSliders (*child, sliders);
    }
}

// Host automation with the editor open, on a thread that is not the message thread: a change of
// any host parameter, the first and a later one, locks no more than JUCE does for a parameter
// whose state has one listener that does nothing, and allocates nothing. Once the message
// thread runs, every slider shows its parameter's new value.
TEST (EditorThreading, AutomationOfEveryParameterWithTheEditorOpenLocksNoMoreThanJuce)
{
    if (! LockCounter::isAvailable() || ! AllocationCounter::isAvailable())
        GTEST_SKIP() << "no lock or allocation counting in sanitizer builds";

    StubProcessor<> stub;
    juce::AudioProcessorValueTreeState bare (stub, nullptr, "Bare", { std::make_unique<juce::AudioParameterFloat> ("Level", "Level", 0.0f, 1.0f, 0.0f) });
    Bystander bystander;
    bare.addParameterListener ("Level", &bystander);

    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    auto& state = processor.getParameterState();

    std::vector<SliderContainer*> sliders;

    for (const auto& [index, descriptor] : editor->getDesign().controlMap)
        if (auto* container = editor->getContainer (index); container != nullptr && descriptor.hasControl())
            collectSliders (*container, sliders);

    ASSERT_FALSE (sliders.empty());
    dispatchTimerTicks (2);

    std::vector<juce::RangedAudioParameter*> parameters;

    for (auto* p : processor.getKernel().getParameterList().hostParameters)
        parameters.push_back (state.getParameter (juce::String (p->id)));

    // Two rounds: JUCE's own attachment took a different path for a later change.
    std::vector<float> values[2];

    for (auto* parameter : parameters)
    {
        values[0].push_back (parameter->getValue() < 0.5f ? 0.75f : 0.25f);
        values[1].push_back (values[0].back() > 0.5f ? 0.4f : 0.6f);
    }

    size_t baseline = 0, allocated = 0;
    std::vector<size_t> locks[2] { std::vector<size_t> (parameters.size()), std::vector<size_t> (parameters.size()) };

    std::thread automation ([&]
    {
        {
            const LockCounter counter;
            bare.getParameter ("Level")->setValueNotifyingHost (0.5f);
            baseline = counter.count();
        }

        const AllocationCounter allocations;

        for (size_t round = 0; round < 2; ++round)
            for (size_t i = 0; i < parameters.size(); ++i)
            {
                const LockCounter counter;
                parameters[i]->setValueNotifyingHost (values[round][i]);
                locks[round][i] = counter.count();
            }

        allocated = allocations.count();
    });

    automation.join();
    bare.removeParameterListener ("Level", &bystander);

    EXPECT_GT (baseline, 0u);
    EXPECT_EQ (allocated, 0u);

    for (size_t round = 0; round < 2; ++round)
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_LE (locks[round][i], baseline) << parameters[i]->paramID << (round == 0 ? ", first change" : ", later change");

    const auto shown = [] (SliderContainer& slider, juce::RangedAudioParameter& parameter)
    {
        return std::abs (parameter.convertTo0to1 ((float) slider.slider->getValue()) - parameter.getValue()) < 1.0e-3f;
    };

    EXPECT_TRUE (dispatchMessagesUntil ([&]
    {
        return std::all_of (sliders.begin(), sliders.end(), [&] (SliderContainer* slider)
        {
            auto* parameter = slider->parameter != nullptr ? state.getParameter (juce::String (slider->parameter->id)) : nullptr;
            return parameter == nullptr || shown (*slider, *parameter);
        });
    }));

    for (auto* slider : sliders)
    {
        if (auto* parameter = slider->parameter != nullptr ? state.getParameter (juce::String (slider->parameter->id)) : nullptr)
        {
            EXPECT_TRUE (shown (*slider, *parameter)) << parameter->paramID << " shows " << slider->slider->getValue()
                                                      << ", the parameter holds " << getPlainValue (*parameter);
        }
    }
}
