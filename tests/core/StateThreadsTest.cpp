// Host states restored again and again while the audio thread renders (with automation) and
// the editor is open, with the editor's timers and the processor's running on the message
// thread, which also plays the on-screen keyboard, loads a preset and randomises: a host
// restoring a session mid-playback, as an external validator's state test does with the
// editor shown. Meant for the AddressSanitizer and ThreadSanitizer builds, where a crossing
// without a guard or a use of something already gone shows; elsewhere it checks that every
// restore lands and the sound stays within range.

#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "presets/SampleFixtures.h"
#include "support/HostParameter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    juce::MemoryBlock stateOf (TindrelProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    juce::MemoryBlock withoutSample (const juce::MemoryBlock& state)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        xml->removeAttribute ("sample_data");
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
}

TEST (StateThreads, RestoresWhileAudioRendersAndTheEditorIsOpen)
{
    // Three sessions: the defaults with the default sample; other settings with a short mono
    // sample of their own; those settings without a sample, which gives the default one.
    std::vector<juce::MemoryBlock> states;

    {
        TindrelProcessor source;
        states.push_back (stateOf (source));

        auto& adapter = source.getTindrelPresetManager().getTindrelParser().getAdapter();
        ASSERT_TRUE (adapter.loadFromReader (std::make_unique<SyntheticReader> (1, 30000, 48000.0, [] (int, juce::int64 i)
        {
            return 0.5f * std::sin ((float) i * 0.05f);
        })));

        for (const auto& [id, value] : { std::pair { "SamplerMode", 2.0f }, { "AmpAttack", 300.0f }, { "FilterState", 1.0f },
                                         { "FilterCutoff", 800.0f }, { "DelayState", 1.0f }, { "Volume", -6.0f } })
            setPlain (source, id, value);

        states.push_back (stateOf (source));
        states.push_back (withoutSample (states.back()));
    }

    constexpr int rounds = 24;

    TindrelProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    std::atomic<bool> restoring { true };
    std::atomic<bool> inRange { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto* automated = processor.getParameterState().getParameter ("FilterCutoff");

        for (int block = 0; restoring || block < 8; ++block)
        {
            buffer.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), block % 256);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block + 12) % 24), (block * 7) % 256);

            // Hosts deliver automation on the audio thread, with the block.
            automated->setValueNotifyingHost ((float) (block % 100) / 100.0f);
            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), 256);

                if (! (range.getStart() >= -1.0f && range.getEnd() <= 1.0f))
                    inRange = false;
            }

            ++blocks;
        }
    });

    std::thread host ([&]
    {
        for (int round = 0; round < rounds; ++round)
        {
            const auto& state = states[(size_t) round % states.size()];
            processor.setStateInformation (state.getData(), (int) state.getSize());

            if (round % 4 == 3)
                stateOf (processor);
        }

        restoring = false;
    });

    // The message thread: the timers run, the on-screen keyboard plays, the header loads the
    // DEFAULT preset and randomises, and the editor closes and opens again now and then.
    for (int round = 0; restoring; ++round)
    {
        processor.queueKeyboardMidi (juce::MidiMessage::noteOn (1, 60 + round % 12, (juce::uint8) 90));
        dispatchTimerTicks (2);
        processor.queueKeyboardMidi (juce::MidiMessage::noteOff (1, 60 + round % 12));

        switch (round % 4)
        {
            case 1: processor.getPresetManager().loadPreset (processor.getPresetManager().getPresets().front()); break;
            case 2: processor.randomiseParameters(); break;

            case 3:
                editor.reset();
                dispatchTimerTicks (1);
                editor.reset (processor.createEditor());
                break;

            default: break;
        }
    }

    host.join();
    audio.join();
    dispatchTimerTicks (3);
    editor.reset();

    EXPECT_TRUE (inRange.load());
    EXPECT_GE (blocks.load(), 8);

    // The instance came through whole: a restore still lands, settings and sample.
    processor.setStateInformation (states[1].getData(), (int) states[1].getSize());
    EXPECT_NEAR (processor.getParameterValue (ParameterIndex::AmpAttack), 300.0f, 1.0f);
    EXPECT_EQ (processor.getParameterValue (ParameterIndex::SamplerMode), 2.0f);
    EXPECT_EQ (processor.getTindrelKernel().sampleBuffer.getLength(), 30000);
}

// A host saving its session on its own thread while the editor asks for undo and redo: the
// save flushes parameter values into the state tree, through the undo history, which the
// editor reads on the message thread. Meant for the ThreadSanitizer build.
TEST (StateThreads, SavingOnTheHostsThreadKeepsApartFromTheEditorsHistory)
{
    TindrelProcessor processor;
    auto* cutoff = processor.getParameterState().getParameter ("FilterCutoff");
    std::atomic<bool> saving { true };

    std::thread host ([&]
    {
        for (int round = 0; round < 20; ++round)
        {
            cutoff->setValueNotifyingHost ((float) (round + 80) / 100.0f);
            stateOf (processor);
        }

        saving = false;
    });

    while (saving)
    {
        processor.canUndo();
        processor.canRedo();
    }

    host.join();

    // The last save holds the value set just before it.
    TindrelProcessor restored;
    const auto state = stateOf (processor);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (restored.getParameterState().getParameter ("FilterCutoff")->getValue(), 0.99f, 1.0e-4f);
}
