// The product editor and its sample display: bound to the sample store and the recorder
// while it is open, its cursors kept in order whoever moves them, LOAD and CROP, and the
// sounding voices' play heads on the editor's ticks.

#include "core/ParameterIndex.h"
#include "presets/TemporaryTree.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "support/TemporaryFolderVariable.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/views/SampleViewContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ParameterIndex;

namespace
{
    struct Bench
    {
        Bench() : editor (openEditor (processor))
        {
            processor.prepareToPlay (44100.0, 512);
            display = editor->getSampleContainer();
        }

        float value (int index) { return hostValue (processor, index); }

        // Start, end and loop start set one by one and settled: the editor and the processor
        // have ticked since (the editor may move the others to keep them in order).
        void settle (float start, float end, float loop)
        {
            for (auto [index, v] : { std::pair { SampleEnd, 100.0f }, { SampleStart, 0.0f }, { LoopStart, loop },
                                     { SampleEnd, end }, { SampleStart, start } })
                setPlain (processor, index, v);

            dispatchTimerTicks (4);
        }

        bool cursorsAt (float start, float end, float loop)
        {
            return dispatchMessagesUntil ([&]
            {
                return std::abs (value (SampleStart) - start) < 0.01f && std::abs (value (SampleEnd) - end) < 0.01f
                    && std::abs (value (LoopStart) - loop) < 0.01f;
            });
        }

        SimpleButtonContainer& button (int index) { return dynamic_cast<SimpleButtonContainer&> (*editor->getContainer (index)); }

        void click (int index)
        {
            button (index).button->triggerClick();
            pumpMessages();
        }

        SampleBuffer& sample() { return processor.getTindrelKernel().sampleBuffer; }
        SampleWindow& window() { return display->getSampleView().getWindow(); }

        TindrelProcessor processor;
        OpenEditor editor;
        SampleViewContainer* display = nullptr;
    };

    int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }
}

TEST (SampleReactions, TheDisplayIsBoundWhileTheEditorIsOpen)
{
    TindrelProcessor processor;
    auto& adapter = processor.getTindrelPresetManager().getTindrelParser().getAdapter();
    {
        auto editor = openEditor (processor);
        auto* display = editor->getSampleContainer();
        ASSERT_NE (display, nullptr);
        EXPECT_EQ (display, editor->getContainer (Sample));
        EXPECT_EQ (processor.sampleViewContainer.peek(), display);
        EXPECT_EQ (display->getSampleView().getDelegate(), &adapter);

        // The default sample, one row per channel, from the first tick on.
        auto& window = display->getSampleView().getWindow();
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return window.getWaveform (0).length > 0; }));
        EXPECT_EQ (window.getWaveform (0).length, (uint64_t) processor.getTindrelKernel().sampleBuffer.getLength());
        EXPECT_EQ (window.visibleRowCount, 2u);

        // Start red, end yellow, loop start orange.
        auto& controls = window.getControlView();
        EXPECT_EQ (controls.getCursor (SampleControlView::startCursor).accentColour, juce::Colour (0xffff6759));
        EXPECT_EQ (controls.getCursor (SampleControlView::endCursor).accentColour, juce::Colour (0xffffcc00));
        EXPECT_EQ (controls.getCursor (SampleControlView::loopStartCursor).accentColour, juce::Colour (0xffffa600));
    }

    // Closed: neither the recorder nor the sample store reaches the display any more.
    EXPECT_EQ (processor.sampleViewContainer.peek(), nullptr);
}

// Whichever cursor the user drags or the host automates (on its own thread), the others
// follow through the processor's queue: start <= loop start <= end.
TEST (SampleReactions, CursorsAreKeptInOrder)
{
    struct Case
    {
        const char* what;
        int moved;
        float to;
        bool byHost;
        float start, end, loop;            // before
        float startAfter, endAfter, loopAfter;
    };

    const Case cases[] = {
        { "start dragged past loop start and end", SampleStart, 90.0f, false, 10.0f, 80.0f, 40.0f, 90.0f, 90.0f, 90.0f },
        { "start dragged past loop start only",    SampleStart, 50.0f, false, 10.0f, 80.0f, 40.0f, 50.0f, 80.0f, 50.0f },
        { "end dragged below start",               SampleEnd,   5.0f,  false, 20.0f, 80.0f, 40.0f, 5.0f,  5.0f,  5.0f },
        { "end dragged below loop start only",     SampleEnd,   30.0f, false, 20.0f, 80.0f, 40.0f, 20.0f, 30.0f, 30.0f },
        { "loop start dragged past end",           LoopStart,   95.0f, false, 20.0f, 80.0f, 40.0f, 20.0f, 95.0f, 95.0f },
        { "loop start dragged below start",        LoopStart,   10.0f, false, 20.0f, 80.0f, 40.0f, 10.0f, 80.0f, 10.0f },
        { "inside the order nothing follows",      SampleStart, 30.0f, false, 20.0f, 80.0f, 40.0f, 30.0f, 80.0f, 40.0f },
        { "host automates start past end",         SampleStart, 85.0f, true,  10.0f, 60.0f, 30.0f, 85.0f, 85.0f, 85.0f },
        { "host automates end below start",        SampleEnd,   15.0f, true,  25.0f, 60.0f, 30.0f, 15.0f, 15.0f, 15.0f },
    };

    Bench b;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        b.settle (c.start, c.end, c.loop);
        ASSERT_TRUE (b.cursorsAt (c.start, c.end, c.loop));

        if (c.byHost)
        {
            std::thread ([&] { setPlain (b.processor, c.moved, c.to); }).join();
        }
        else
        {
            auto& delegate = static_cast<SampleControlViewDelegate&> (*b.display);
            const auto fraction = c.to / 100.0f;

            if (c.moved == SampleStart)     delegate.sampleStartMoved (fraction);
            else if (c.moved == SampleEnd)  delegate.sampleEndMoved (fraction);
            else                            delegate.loopStartMoved (fraction);
        }

        EXPECT_TRUE (b.cursorsAt (c.startAfter, c.endAfter, c.loopAfter))
            << b.value (SampleStart) << " " << b.value (SampleEnd) << " " << b.value (LoopStart);
    }
}

// The host automates the start cursor back and forth across the others while audio renders
// and the editor ticks: nothing waits on anything, and the cursors end in order.
TEST (SampleReactions, AutomationAcrossTheOtherCursorsWhileRendering)
{
    Bench b;
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < 400; ++i)
            setPlain (b.processor, SampleStart, (float) ((i * 37) % 101));

        setPlain (b.processor, SampleStart, 70.0f);
        done = true;
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (! done)
        {
            buffer.clear();
            b.processor.processBlock (buffer, midi);
        }
    });

    EXPECT_TRUE (dispatchMessagesUntil ([&] { return done.load(); }));
    host.join();
    audio.join();

    // Corrections queued during the storm may still arrive after the host's last move, so
    // the storm only has to end in order; a move after it keeps its value.
    const auto inOrder = [&] { return b.value (SampleStart) <= b.value (LoopStart) && b.value (LoopStart) <= b.value (SampleEnd); };
    EXPECT_TRUE (dispatchMessagesUntil (inOrder)) << b.value (SampleStart) << " " << b.value (SampleEnd) << " " << b.value (LoopStart);
    dispatchTimerTicks (60);

    std::thread ([&] { setPlain (b.processor, SampleStart, 70.0f); }).join();
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return b.value (SampleStart) == 70.0f && b.value (LoopStart) >= 70.0f && inOrder(); }))
        << b.value (SampleStart) << " " << b.value (SampleEnd) << " " << b.value (LoopStart);
}

TEST (SampleReactions, CropButtonKeepsTheSelectionOrNothing)
{
    Bench b;
    const auto length = b.sample().getLength();

    // Start and end together: refused, the sample and the cursors stay.
    b.settle (60.0f, 60.0f, 60.0f);
    b.click (CropSample);
    EXPECT_EQ (b.sample().getLength(), length);
    EXPECT_TRUE (b.cursorsAt (60.0f, 60.0f, 60.0f));

    // 20 to 80: the middle 60 percent, shown on the display; the cursors back at 0 and 100.
    b.settle (20.0f, 80.0f, 20.0f);
    b.click (CropSample);
    EXPECT_EQ (b.sample().getLength(), (int64_t) ((float) length * 0.8f) - (int64_t) ((float) length * 0.2f));
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return b.window().getWaveform (0).length == (uint64_t) b.sample().getLength(); }));
    EXPECT_EQ (b.value (SampleStart), 0.0f);
    EXPECT_EQ (b.value (SampleEnd), 100.0f);
}

// While a take runs the display shows the take, not the sample CROP would cut: CROP is dimmed
// as SOURCE is, and a click that reaches it all the same changes nothing (the sample, START, END
// and the undo history stay as they were). Once the take is the sample, CROP crops that.
TEST (SampleReactions, CropIsRefusedWhileATakeRuns)
{
    const TemporaryTree takes;
    const TemporaryFolderVariable tmpdir (takes.root.getFullPathName().toRawUTF8());
    Bench b;
    const auto length = b.sample().getLength();
    b.settle (20.0f, 80.0f, 20.0f);
    ASSERT_TRUE (b.cursorsAt (20.0f, 80.0f, 20.0f));
    ASSERT_TRUE (b.processor.canUndo());
    EXPECT_FALSE (b.button (CropSample).dimmed);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&] (int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, 0.5f * std::sin (0.1f * (float) (block * buffer.getNumSamples() + i)));

            b.processor.processBlock (buffer, midi);
        }
    };

    setPlain (b.processor, Record, 1.0f);
    play (8);
    dispatchTimerTicks (4);
    EXPECT_TRUE (b.button (CropSample).dimmed);
    EXPECT_TRUE (b.editor->getContainer (RecordingSource)->dimmed);

    b.click (CropSample);
    dispatchTimerTicks (4);
    EXPECT_EQ (b.sample().getLength(), length);
    EXPECT_TRUE (b.cursorsAt (20.0f, 80.0f, 20.0f));
    EXPECT_TRUE (b.processor.canUndo());

    setPlain (b.processor, Record, 0.0f);
    play (1);
    const int64_t take = 8 * buffer.getNumSamples();
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return b.sample().getLength() == take; }));
    dispatchTimerTicks (4);
    EXPECT_FALSE (b.button (CropSample).dimmed);

    b.click (CropSample);
    EXPECT_EQ (b.sample().getLength(), (int64_t) ((float) take * 0.8f) - (int64_t) ((float) take * 0.2f));
    EXPECT_TRUE (b.cursorsAt (0.0f, 100.0f, 20.0f)) << b.value (SampleStart) << " " << b.value (SampleEnd);
}

// LOAD opens one chooser however often it is pressed; an editor closed while it is open
// takes the chooser with it.
TEST (SampleReactions, LoadButtonOpensOneChooser)
{
    TindrelProcessor processor;
    {
        auto editor = openEditor (processor);
        auto& load = dynamic_cast<SimpleButtonContainer&> (*editor->getContainer (LoadSample));
        EXPECT_EQ (load.buttonDelegate, editor.get());

        load.button->triggerClick();
        load.button->triggerClick();
        pumpMessages();
        EXPECT_EQ (modalCount(), 1);
        EXPECT_TRUE (editor->getSampleContainer()->isChoosingFile());
    }

    pumpMessages();
    EXPECT_EQ (modalCount(), 0);
}

// Notes played: their read heads reach the display on the editor's ticks, and leave it
// once the voices are silent.
TEST (SampleReactions, PlayHeadsFollowTheSoundingVoices)
{
    Bench b;
    auto& heads = b.window().getReadHeadsView();
    juce::AudioBuffer<float> buffer (2, 512);

    const auto render = [&] (juce::MidiBuffer midi)
    {
        for (int i = 0; i < 8; ++i)
        {
            buffer.clear();
            b.processor.processBlock (buffer, midi);
            midi.clear();
        }
    };

    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
    render (notes);

    b.editor->updateReadHeads();
    EXPECT_GE (heads.readHeads.size(), 2u);

    for (const auto& head : heads.readHeads)
    {
        EXPECT_GT (head.position, 0.0f);
        EXPECT_LT (head.position, 1.0f);
    }

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    off.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    render (off);

    EXPECT_TRUE (dispatchMessagesUntil ([&]
    {
        render ({});
        return heads.readHeads.empty();
    }));
}
