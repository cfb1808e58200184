// Where the product editor's undo steps begin and end, as a user meets them: a change that
// the undo history has not taken yet (host automation, a value typed into the value editor)
// never becomes part of the next click's step, so one Undo puts back only what the click
// changed; an edit that pushes other sample cursors along is one step with the pushes, and
// its Undo and Redo land whole whatever the host sends back meanwhile; an Undo or a Redo sets
// each parameter it changes once, to where it lands, however many changes its step holds;
// RECORD is no step, and CROP starts the history afresh, so every Undo lands on a state the
// user saw.

#include "core/ParameterIndex.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/views/SampleViewContainer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace ParameterIndex;

namespace
{
    struct Bench
    {
        explicit Bench (int page = 2) : editor (openEditor (processor)), mouse (*editor)
        {
            editor->setSize (1400, 590);
            mouse.click (on (*editor->getPageSelector().buttons.at ((size_t) page), 0.5f, 0.5f));    // FILTER/ADSR by default
            dispatchTimerTicks (3);
            recordPendingUndo (processor.getParameterState());
            processor.getUndoManager().clearUndoHistory();
        }

        juce::RangedAudioParameter& host (int index)
        {
            return *processor.getParameterState().getParameter (juce::String (processor.getKernel().getParameterList().getEntry (index).id));
        }

        // A point of a parameter's control, as fractions of its size, in the editor.
        juce::Point<float> on (int index, float fx, float fy)
        {
            auto& c = *editor->getContainer (index);
            return editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getRelativePoint (fx, fy);
        }

        juce::Point<float> on (juce::Component& c, float fx, float fy)
        {
            return editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getRelativePoint (fx, fy);
        }

        // Types a plain value into the value editor of a control, as the user does: a right
        // click on the control, the text, return (which JUCE's text editor hands on as a
        // message: the value is written once the messages are handled).
        void type (int index, const juce::String& text)
        {
            mouse.click (on (index, 0.5f, 0.6f), true);
            auto& overlay = editor->getControlEditorOverlay();
            ASSERT_TRUE (overlay.isVisible());
            ASSERT_EQ (overlay.targets.at (0).parameter, &host (index));
            auto& entry = *overlay.rows[0]->valueEntry;
            entry.setText (text, true);
            entry.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            pumpMessages();
        }

        // Clicks the header's Undo or Redo once the button shows what the history holds, as the
        // user sees it: the editor's tick enables or disables it after the edit that changed
        // the history, however late that tick comes.
        void clickHeader (juce::Component& button)
        {
            auto& header = editor->getHeader();
            const auto shown = [&]
            {
                return button.isEnabled() == (&button == header.undoButton.get() ? processor.canUndo() : processor.canRedo());
            };

            ASSERT_TRUE (shown() || dispatchMessagesUntil (shown));
            mouse.click (on (button, 0.5f, 0.5f));
        }

        // Drags a sample cursor (SampleStart, SampleEnd or LoopStart) on the display to a percent.
        void dragCursor (int index, float toPercent)
        {
            auto& cursor = cursorOf (index);
            ASSERT_TRUE (cursor.isShowing());
            mouse.drag (on (cursor, 0.5f, 0.5f), on (cursorLayer(), toPercent / 100.0f, 0.5f));
        }

        // Drags a sample cursor through each of the percents in turn, held at each while the
        // editor and the processor tick: the processor records each place (and whatever it
        // pushed along) into the drag's step, as it does on a slow drag.
        void dragCursorSlowly (int index, const std::vector<float>& throughPercents)
        {
            auto& cursor = cursorOf (index);
            ASSERT_TRUE (cursor.isShowing());
            mouse.moveTo (on (cursor, 0.5f, 0.5f));
            mouse.press (on (cursor, 0.5f, 0.5f), false);

            for (auto percent : throughPercents)
            {
                mouse.dragTo (on (cursorLayer(), percent / 100.0f, 0.5f));
                dispatchTimerTicks (2);
            }

            mouse.release (on (cursorLayer(), throughPercents.back() / 100.0f, 0.5f));
        }

        SampleControlView& cursorLayer()
        {
            return editor->getSampleContainer()->getSampleView().getWindow().getControlView();
        }

        SampleCursor& cursorOf (int index)
        {
            return cursorLayer().getCursor (index == SampleStart ? SampleControlView::startCursor
                                            : index == SampleEnd ? SampleControlView::endCursor
                                                                 : SampleControlView::loopStartCursor);
        }

        // One block on the audio thread's behalf, a tone on the input.
        void render (int samples)
        {
            juce::AudioBuffer<float> buffer (2, samples);

            for (int i = 0; i < samples; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, 0.25f * (float) std::sin (0.05 * (double) (rendered + i)));

            rendered += samples;
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        TindrelProcessor processor;
        OpenEditor editor;
        SyntheticMouse mouse;
        int64_t rendered = 0;
    };

    // Sample start, end and loop start, plain percent.
    using Cursors = std::array<float, 3>;

    Cursors cursorsOf (Bench& b)
    {
        return { hostValue (b.processor, SampleStart), hostValue (b.processor, SampleEnd), hostValue (b.processor, LoopStart) };
    }

    bool near (const Cursors& a, const Cursors& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (! (std::abs (a[i] - b[i]) < 0.01f))
                return false;

        return true;
    }

    std::string describe (const Cursors& c)
    {
        return "start " + std::to_string (c[0]) + ", end " + std::to_string (c[1]) + ", loop start " + std::to_string (c[2]);
    }

    // A loop on and the cursors set, in an order in which none pushes another from the
    // defaults (0, 100, 0), then the history started there: the cursors as the host reads them.
    Cursors startWithCursors (Bench& b, const Cursors& c)
    {
        for (auto [index, v] : { std::pair { LoopMode, 1.0f }, { SampleEnd, c[1] }, { LoopStart, c[2] }, { SampleStart, c[0] } })
            setPlain (b.processor, index, v);

        dispatchTimerTicks (4);
        recordPendingUndo (b.processor.getParameterState());
        b.processor.getUndoManager().clearUndoHistory();
        return cursorsOf (b);
    }

    // The first normalised value of the list that the parameter does not hold.
    float anotherValue (juce::RangedAudioParameter& parameter)
    {
        for (auto v : { 0.8f, 0.2f })
            if (std::abs (parameter.getValue() - v) > 0.1f)
                return v;

        return 0.5f;
    }
}

TEST (UndoSteps, AnEarlierChangeNeverJoinsTheNextClicksStep)
{
    // The change made before the click, on a parameter the click does not touch.
    struct Earlier
    {
        const char* name;
        std::function<void (Bench&, juce::RangedAudioParameter&, float)> write;
    };

    const Earlier earlier[] {
        { "host automation", [] (Bench&, juce::RangedAudioParameter& p, float v)
          {
              std::thread ([&] { p.setValueNotifyingHost (v); }).join();
          } },
        { "a value typed into the value editor", [] (Bench& b, juce::RangedAudioParameter& p, float v)
          {
              b.mouse.click (b.on (FilterKeyboard, 0.5f, 0.6f), true);
              auto& overlay = b.editor->getControlEditorOverlay();
              ASSERT_TRUE (overlay.isVisible());
              ASSERT_EQ (overlay.targets.at (0).parameter, &p);
              auto& entry = *overlay.rows[0]->valueEntry;
              entry.setText (juce::String (p.convertFrom0to1 (v)), true);
              entry.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
              pumpMessages();
          } },
    };

    // The click: what the user does to another control, and that control's parameter.
    struct Click
    {
        const char* name;
        int index;
        std::function<void (Bench&)> act;
    };

    const Click clicks[] {
        { "a slider dragged", PreFilterDrive, [] (Bench& b) { b.mouse.drag (b.on (PreFilterDrive, 0.5f, 0.5f), b.on (PreFilterDrive, 0.5f, 0.2f)); } },
        { "a knob dragged", PreFilterStrength, [] (Bench& b)
          {
              b.mouse.drag (b.on (PreFilterStrength, 0.5f, 0.6f), b.on (PreFilterStrength, 0.5f, 0.6f) + juce::Point<float> (0.0f, -40.0f));
          } },
        { "a switch clicked", FilterState, [] (Bench& b) { b.mouse.click (b.on (FilterState, 0.5f, 0.7f)); } },
        { "a radio button clicked", FilterType, [] (Bench& b)
          {
              auto& radio = dynamic_cast<RadioContainer&> (*b.editor->getContainer (FilterType));
              b.mouse.click (b.on (*radio.buttons.at (2), 0.5f, 0.5f));
          } },
        { "a dropdown stepped on", PreFilterShape, [] (Bench& b)
          {
              auto& dropdown = dynamic_cast<DropdownListContainer&> (*b.editor->getContainer (PreFilterShape));
              b.mouse.click (b.on (dropdown.nextButton, 0.5f, 0.5f));
          } },
        { "the filter pad dragged", FilterCutoff, [] (Bench& b) { b.mouse.drag (b.on (FilterCutoff, 0.3f, 0.5f), b.on (FilterCutoff, 0.7f, 0.5f)); } },
    };

    for (const auto& e : earlier)
    {
        for (const auto& c : clicks)
        {
            SCOPED_TRACE (juce::String (e.name) + ", then " + c.name);
            Bench b;
            auto& changed = b.host (FilterKeyboard);
            auto& clicked = b.host (c.index);
            const auto clickedBefore = clicked.getValue();
            const auto written = anotherValue (changed);

            e.write (b, changed, written);
            const auto changedTo = changed.getValue();
            ASSERT_NEAR (changedTo, written, 0.01f) << "the earlier change is made";

            c.act (b);
            const auto clickedTo = clicked.getValue();
            ASSERT_NE (clickedTo, clickedBefore) << "the click changes its control";

            // The state takes the changes into the history (as its own timer does), and the
            // editor's tick enables the undo button.
            pumpMessages();
            recordPendingUndo (b.processor.getParameterState());
            b.editor->timerCallback();
            ASSERT_TRUE (b.editor->getHeader().undoButton->isEnabled());

            // One Undo, from the header's button: the click's control goes back, the earlier
            // change stays.
            b.mouse.click (b.on (*b.editor->getHeader().undoButton, 0.5f, 0.5f));
            EXPECT_EQ (clicked.getValue(), clickedBefore);
            EXPECT_EQ (changed.getValue(), changedTo);
        }
    }
}

// The user moves one sample cursor past another, which pushes that one along (start <= loop
// start <= end), by dragging it on the sample display or by typing its value. One Undo puts
// back the state before that edit, the pushed cursors with it, and nothing pushes again on
// the way there; a second Undo takes back the edit before; two Redos make both again.
TEST (UndoSteps, AnEditAndTheCursorsItPushesAreOneStep)
{
    struct Case
    {
        const char* what;
        Cursors initial;                   // start, end, loop start before both steps
        int earlierIndex;                  // the earlier step: a value typed into this control
        const char* earlierText;
        int movedIndex;                    // the edit: this cursor moved to `to` percent
        float to;
        bool typed;                        // typed into its control, else dragged on the display
        Cursors after;                     // NaN: where the moved cursor went
    };

    const auto moved = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] {
        { "loop start dragged past end",          { 0, 100, 30 },  SampleEnd,   "60", LoopStart,   67, false, { 0, moved, moved } },
        { "loop start dragged below start",       { 0, 100, 50 },  SampleStart, "40", LoopStart,   20, false, { moved, 100, moved } },
        { "start dragged past loop start and end", { 10, 100, 30 }, SampleEnd,   "60", SampleStart, 80, false, { moved, moved, moved } },
        { "end dragged below loop start and start", { 20, 100, 50 }, SampleStart, "30", SampleEnd,  10, false, { moved, moved, moved } },
        { "end dragged below loop start only",    { 20, 100, 50 }, LoopStart,   "60", SampleEnd,   40, false, { 20, moved, moved } },
        { "loop start typed past end",            { 0, 100, 30 },  SampleEnd,   "60", LoopStart,   67, true,  { 0, 67, 67 } },
        { "start typed past loop start and end",  { 10, 100, 30 }, SampleEnd,   "60", SampleStart, 80, true,  { 80, 80, 80 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Bench b (1);   // SAMPLE

        const auto initial = startWithCursors (b, c.initial);
        ASSERT_TRUE (near (initial, c.initial)) << describe (initial);

        b.type (c.earlierIndex, c.earlierText);
        const auto earlier = cursorsOf (b);

        if (c.typed)
        {
            b.type (c.movedIndex, juce::String (c.to));
        }
        else
        {
            b.dragCursor (c.movedIndex, c.to);
        }

        // Pushed along as the edit ends, not on some later tick.
        auto after = cursorsOf (b);
        const auto movedTo = after[c.movedIndex == SampleStart ? 0 : c.movedIndex == SampleEnd ? 1 : 2];
        ASSERT_NEAR (movedTo, c.to, 1.0f) << describe (after);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (after[i], std::isnan (c.after[i]) ? movedTo : c.after[i], 0.01f) << describe (after);

        // Each Undo and Redo from the header's buttons, then the editor and the processor
        // tick a while: whatever they would push after it has been pushed by then.
        auto& header = b.editor->getHeader();
        const auto step = [&] (juce::Component& button, const Cursors& expected, const char* which)
        {
            b.clickHeader (button);
            dispatchTimerTicks (4);
            const auto now = cursorsOf (b);
            EXPECT_EQ (now, expected) << which << ": " << describe (now) << ", expected " << describe (expected);
        };

        step (*header.undoButton, earlier, "first undo");
        step (*header.undoButton, initial, "second undo");
        step (*header.redoButton, earlier, "first redo");
        step (*header.redoButton, after, "second redo");
        EXPECT_FALSE (b.processor.canRedo());
    }
}

namespace
{
    // Every value the host hears of each parameter, in order, as the plain values of the
    // parameters by their list index.
    class HeardValues : private juce::AudioProcessorListener
    {
    public:
        explicit HeardValues (Bench& b) : bench (b) { bench.processor.addListener (this); }
        ~HeardValues() override { bench.processor.removeListener (this); }

        // What was heard since the last call, by parameter.
        std::map<int, std::vector<float>> take()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::map<int, std::vector<float>> byIndex;
            auto& list = bench.processor.getKernel().getParameterList();

            for (auto [hostIndex, value] : std::exchange (heard, {}))
                for (int index = 0; index < list.getNumSlots(); ++index)
                    if (auto* entry = list.findEntry (index))
                        if (auto* p = bench.processor.getParameterState().getParameter (juce::String (entry->id));
                            p != nullptr && p->getParameterIndex() == hostIndex)
                            byIndex[index].push_back (p->convertFrom0to1 (value));

            return byIndex;
        }

    private:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            heard.emplace_back (index, value);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        Bench& bench;
        std::mutex mutex;
        std::vector<std::pair<int, float>> heard;
    };

    std::string describe (const std::map<int, std::vector<float>>& heard)
    {
        std::string text;

        for (const auto& [index, values] : heard)
        {
            text += "\n  parameter " + std::to_string (index) + ":";

            for (auto v : values)
                text += " " + std::to_string (v);
        }

        return text.empty() ? "nothing" : text;
    }
}

// A slow drag of the end cursor below the others: the processor records each place it is held
// at, and the cursors it pushes along there, into the drag's one step, so the undo manager
// walks that step back and forth change by change, through every place. The host hears none of
// them: an Undo or a Redo sets each cursor once, to where the step lands, and nothing else.
TEST (UndoSteps, AnUndoOrRedoSetsEachParameterItChangesOnceToWhereItLands)
{
    Bench b (1);   // SAMPLE

    const auto before = startWithCursors (b, { 40, 90, 60 });
    ASSERT_TRUE (near (before, { 40, 90, 60 })) << describe (before);

    // Above the loop start, past it, past the start too, and below where the start was.
    b.dragCursorSlowly (SampleEnd, { 70.0f, 50.0f, 30.0f, 10.0f });
    dispatchTimerTicks (4);
    const auto after = cursorsOf (b);
    ASSERT_TRUE (std::abs (after[1] - 10.0f) < 1.0f && near (after, { after[1], after[1], after[1] })) << describe (after);

    HeardValues heard (b);
    auto& header = b.editor->getHeader();

    struct Step
    {
        const char* name;
        juce::Component& button;
        Cursors lands;
    };

    for (const auto& step : { Step { "undo", *header.undoButton, before }, Step { "redo", *header.redoButton, after } })
    {
        SCOPED_TRACE (step.name);
        b.clickHeader (step.button);
        dispatchTimerTicks (4);
        ASSERT_EQ (cursorsOf (b), step.lands) << describe (cursorsOf (b));

        const auto values = heard.take();
        const std::map<int, float> landing { { SampleStart, step.lands[0] }, { SampleEnd, step.lands[1] }, { LoopStart, step.lands[2] } };
        bool once = values.size() == landing.size();

        for (const auto& [index, value] : landing)
            once = once && values.count (index) == 1 && values.at (index).size() == 1 && std::abs (values.at (index)[0] - value) < 0.01f;

        EXPECT_TRUE (once) << "the host heard " << describe (values) << "\nexpected the start (" << SampleStart
                           << "), the end (" << SampleEnd << ") and the loop start (" << LoopStart << ") once each, "
                           << describe (step.lands);
    }
}

// The host automates the sample start past the other cursors, and before the editor's next
// tick the user clicks a switch: the cursors that start pushed along belong with the
// automation, so one Undo takes back only the click and leaves the cursors in order.
TEST (UndoSteps, CursorsPushedByAutomationNeverJoinTheNextClicksStep)
{
    Bench b;
    setPlain (b.processor, SampleEnd, 60.0f);
    setPlain (b.processor, LoopStart, 30.0f);
    dispatchTimerTicks (4);
    recordPendingUndo (b.processor.getParameterState());
    b.processor.getUndoManager().clearUndoHistory();
    ASSERT_TRUE (near (cursorsOf (b), { 0, 60, 30 })) << describe (cursorsOf (b));

    std::thread ([&] { setPlain (b.processor, SampleStart, 85.0f); }).join();

    auto& clicked = b.host (FilterState);
    const auto clickedBefore = clicked.getValue();
    b.mouse.click (b.on (FilterState, 0.5f, 0.7f));
    ASSERT_NE (clicked.getValue(), clickedBefore);
    dispatchTimerTicks (4);
    const auto automated = cursorsOf (b);
    ASSERT_TRUE (near (automated, { 85, 85, 85 })) << describe (automated);

    b.clickHeader (*b.editor->getHeader().undoButton);
    dispatchTimerTicks (4);
    EXPECT_EQ (clicked.getValue(), clickedBefore);
    EXPECT_EQ (cursorsOf (b), automated) << describe (cursorsOf (b));
}

namespace
{
    // What the user sees of the SAMPLE page that an Undo could change: GAIN, the cursors and
    // RECORD.
    struct Seen
    {
        float gain = 0.0f, start = 0.0f, end = 0.0f, loop = 0.0f;
        bool record = false;

        bool operator== (const Seen& other) const
        {
            return gain == other.gain && start == other.start && end == other.end && loop == other.loop
                && record == other.record;
        }
    };

    std::ostream& operator<< (std::ostream& out, const Seen& s)
    {
        return out << "gain " << s.gain << " dB, start " << s.start << ", end " << s.end << ", loop start " << s.loop
                   << ", record " << (s.record ? "on" : "off");
    }

    Seen seenOn (Bench& b)
    {
        const auto v = [&b] (int index) { return hostValue (b.processor, index); };
        return { v (SampleGain), v (SampleStart), v (SampleEnd), v (LoopStart), v (Record) >= 0.5f };
    }

    void dragGain (Bench& b)
    {
        b.mouse.drag (b.on (SampleGain, 0.5f, 0.6f), b.on (SampleGain, 0.5f, 0.6f) + juce::Point<float> (0.0f, -40.0f));
    }

    void clickRecord (Bench& b)
    {
        const auto wasOn = seenOn (b).record;
        b.mouse.click (b.on (Record, 0.5f, 0.5f));
        ASSERT_NE (seenOn (b).record, wasOn) << "RECORD switches";
    }

    // RECORD on, and the blocks that start the take once the recorder's thread has its memory.
    void startTake (Bench& b)
    {
        clickRecord (b);
        ASSERT_TRUE (eventually ([&] { return b.processor.getRecorder().areBuffersPrepared(); }));

        for (int i = 0; i < 4; ++i)
            b.render (4096);

        ASSERT_TRUE (b.processor.getRecorder().isRecording());
    }

    // A take started, and GAIN dragged while it runs: the states the user sees.
    void dragGainWhileATakeRuns (Bench& b, std::vector<Seen>& seen)
    {
        startTake (b);
        seen.push_back (seenOn (b));
        dragGain (b);
        seen.push_back (seenOn (b));
    }

    // The host hears "Record" go off after a take ended by itself.
    void awaitRecordOff (Bench& b)
    {
        ASSERT_FALSE (b.processor.getRecorder().isRecording());
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return ! seenOn (b).record; }));
    }
}

// Undo and Redo after a take that ended by itself, after clicks on RECORD and after CROP.
// RECORD acts, as a transport button does: no Undo or Redo switches it, so none starts or ends
// a take (a take started so would replace the one the user recorded). And every Undo lands on
// a state the user saw: CROP changes the sample, which no Undo gives back, so the history
// starts afresh there rather than take back a cursor into the sample as it was.
TEST (UndoSteps, RecordNeverSwitchesAndEachUndoLandsOnAStateTheUserSaw)
{
    struct Click
    {
        bool undo;
        size_t lands;    // the state the user saw that it lands on
    };

    struct Case
    {
        const char* what;
        std::function<void (Bench&, std::vector<Seen>&)> act;   // adds each state the user sees
        std::vector<Click> clicks;
    };

    const Case cases[] {
        { "GAIN dragged while a take runs, which fills", [] (Bench& b, std::vector<Seen>& seen)
          {
              dragGainWhileATakeRuns (b, seen);

              for (int blocks = 0; b.processor.getRecorder().isRecording(); ++blocks)
              {
                  ASSERT_LT (blocks, 700);
                  b.render (4096);
              }

              awaitRecordOff (b);
          },
          { { true, 0 }, { false, 3 } } },
        { "GAIN dragged while a take runs, which a prepare at another rate ends", [] (Bench& b, std::vector<Seen>& seen)
          {
              dragGainWhileATakeRuns (b, seen);
              b.processor.prepareToPlay (48000.0, 4096);
              b.render (4096);
              awaitRecordOff (b);
          },
          { { true, 0 }, { false, 3 } } },
        { "GAIN dragged, then RECORD clicked on and off", [] (Bench& b, std::vector<Seen>& seen)
          {
              dragGain (b);
              seen.push_back (seenOn (b));
              startTake (b);
              seen.push_back (seenOn (b));
              clickRecord (b);
              b.render (4096);
          },
          { { true, 0 }, { false, 3 }, { true, 0 } } },
        { "START and END dragged, CROP, then GAIN dragged", [] (Bench& b, std::vector<Seen>& seen)
          {
              b.dragCursor (SampleStart, 25.0f);
              seen.push_back (seenOn (b));
              b.dragCursor (SampleEnd, 75.0f);
              seen.push_back (seenOn (b));
              b.mouse.click (b.on (CropSample, 0.5f, 0.5f));
              dispatchTimerTicks (4);
              ASSERT_EQ (seenOn (b).start, 0.0f) << "CROP resets the cursors";
              seen.push_back (seenOn (b));
              dragGain (b);
          },
          { { true, 3 }, { true, 3 }, { false, 4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Bench b (1);   // SAMPLE
        b.processor.prepareToPlay (44100.0, 4096);

        std::vector<Seen> seen { seenOn (b) };
        c.act (b, seen);

        if (::testing::Test::HasFatalFailure())
            return;

        dispatchTimerTicks (4);
        seen.push_back (seenOn (b));

        auto& header = b.editor->getHeader();

        for (const auto& click : c.clicks)
        {
            const auto record = seenOn (b).record;
            b.clickHeader (click.undo ? *header.undoButton : *header.redoButton);

            // Whatever the step leads to has happened once the processor and the editor have
            // ticked and the audio thread has seen "Record" as it is.
            dispatchTimerTicks (4);
            b.render (4096);
            b.render (4096);

            const auto now = seenOn (b);
            EXPECT_EQ (now.record, record) << (click.undo ? "Undo" : "Redo") << " switched RECORD";
            EXPECT_FALSE (b.processor.getRecorder().isRecording()) << (click.undo ? "Undo" : "Redo") << " started a take";
            EXPECT_EQ (now, seen.at (click.lands)) << (click.undo ? "Undo" : "Redo");
        }
    }
}

namespace
{
    // A host as JUCE's VST3 hosting is one: it keeps the last value the plug-in reported of each
    // parameter, and before each block its audio thread sends the values reported since the
    // block before back to the plug-in, which takes one only where it differs from its own (as
    // JUCE's VST3 wrapper does) and doesn't report it again.
    //
    // It starts paused, its blocks waiting. The worst moment for a step of the history is held by
    // a hook, not found by chance: a block has taken the last value of each watched parameter just
    // as the user clicks Undo or Redo, and sends them back once the step has set every watched
    // parameter to where it lands, before the step is over. The block after waits for play(), so
    // the processor's timer can run with those values in place.
    class EchoingHost : private juce::AudioProcessorListener
    {
    public:
        EchoingHost (PluginProcessor& p, std::vector<int> watchedIndices)
            : processor (p),
              count ((size_t) p.getParameters().size()),
              values (std::make_unique<std::atomic<float>[]> (count)),
              flags (std::make_unique<std::atomic<bool>[]> (count))
        {
            for (size_t i = 0; i < count; ++i)
            {
                values[i] = processor.getParameters()[(int) i]->getValue();
                flags[i] = false;
            }

            auto& parameters = processor.getKernel().getParameterList();

            for (auto index : watchedIndices)
                watched.push_back (processor.getParameterState().getParameter (juce::String (parameters.getEntry (index).id)));

            processor.addListener (this);
            audio = std::thread ([this] { run(); });
        }

        ~EchoingHost() override
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                quit = true;
            }

            changed.notify_all();
            audio.join();
            processor.removeListener (this);
        }

        void play()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                phase = Phase::playing;   // a hold that never found its moment lets its values go
            }

            changed.notify_all();
        }

        // Returns once no block runs.
        void pause()
        {
            std::unique_lock<std::mutex> lock (mutex);
            phase = Phase::paused;
            changed.wait (lock, [this] { return parked; });
        }

        // Paused: the next block takes the last value of each watched parameter and holds them
        // until the plug-in reports, on another thread, a value that leaves every watched
        // parameter at its plain value in `lands`; returns once the block holds them.
        void holdNextBlock (std::vector<float> lands)
        {
            std::unique_lock<std::mutex> lock (mutex);
            target = std::move (lands);
            sentBackDuringAStep = false;
            phase = Phase::holding;
            changed.notify_all();
            changed.wait (lock, [this] { return phase == Phase::held; });
        }

        bool wasSentBackDuringAStep()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return sentBackDuringAStep;
        }

        // Playing: blocks run until every value the plug-in reported has been sent back, and
        // one more after that. False if that takes over a minute.
        bool sendBackEverything()
        {
            const auto from = blocks.load();
            return dispatchMessagesUntil ([&]
            {
                for (size_t i = 0; i < count; ++i)
                    if (flags[i])
                        return false;

                return blocks >= from + 2;
            });
        }

    private:
        enum class Phase { paused, playing, holding, held, sendingBack, sentBack };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (echoing || index < 0 || (size_t) index >= count)
                return;

            values[(size_t) index] = value;
            flags[(size_t) index] = true;

            std::unique_lock<std::mutex> lock (mutex);

            if (phase != Phase::held || ! watchedAtTarget())
                return;

            // This parameter's lock is held by this thread until the report returns: its own
            // value is not sent back now.
            skipped = index;
            phase = Phase::sendingBack;
            changed.notify_all();
            changed.wait (lock, [this] { return phase != Phase::sendingBack || quit; });
            sentBackDuringAStep = true;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        bool watchedAtTarget() const
        {
            for (size_t i = 0; i < watched.size(); ++i)
                if (! (std::abs (watched[i]->convertFrom0to1 (watched[i]->getValue()) - target[i]) < 0.01f))
                    return false;

            return true;
        }

        void sendBack (int index, float value)
        {
            auto* parameter = processor.getParameters()[index];

            if (parameter->getValue() == value)
                return;

            echoing = true;
            parameter->setValueNotifyingHost (value);
            echoing = false;
        }

        void run()
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            std::vector<std::pair<int, float>> held;

            for (;;)
            {
                auto now = Phase::playing;

                {
                    std::unique_lock<std::mutex> lock (mutex);
                    parked = true;
                    changed.notify_all();
                    changed.wait (lock, [this] { return quit || phase == Phase::playing || phase == Phase::holding
                                                        || phase == Phase::sendingBack; });
                    parked = false;

                    if (quit)
                        return;

                    if (phase == Phase::holding)
                    {
                        held.clear();

                        for (auto* parameter : watched)
                        {
                            const auto index = parameter->getParameterIndex();
                            flags[(size_t) index] = false;
                            held.push_back ({ index, values[(size_t) index].load() });
                        }

                        phase = Phase::held;
                        changed.notify_all();
                        continue;
                    }

                    now = phase;
                }

                if (now == Phase::sendingBack)
                {
                    for (auto [index, value] : held)
                        if (index != skipped)
                            sendBack (index, value);

                    held.clear();

                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        phase = Phase::sentBack;
                    }

                    changed.notify_all();
                    continue;
                }

                for (size_t i = 0; i < count; ++i)
                    if (flags[i].exchange (false))
                        sendBack ((int) i, values[i].load());

                buffer.clear();
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        }

        PluginProcessor& processor;
        const size_t count;
        std::unique_ptr<std::atomic<float>[]> values;   // the last value reported of each parameter
        std::unique_ptr<std::atomic<bool>[]> flags;     // reported since the last block took it
        std::vector<juce::RangedAudioParameter*> watched;
        std::atomic<int> blocks { 0 };

        std::mutex mutex;
        std::condition_variable changed;
        Phase phase = Phase::paused;
        bool parked = false;
        bool quit = false;
        std::vector<float> target;
        int skipped = -1;
        bool sentBackDuringAStep = false;

        static thread_local bool echoing;
        std::thread audio;
    };

    thread_local bool EchoingHost::echoing = false;
}

// The end cursor dragged below the others pushes both along, one step. The host sends back
// every value the plug-in reports, in a later block on its audio thread, and at the worst
// moment of each Undo and Redo a block sends back the values from before it. Each lands
// exactly on the state before or after the drag, and the history keeps both steps: what came
// back while the step ran asked for no correction and made no step of its own.
TEST (UndoSteps, AnUndoAndARedoOfACursorPushLandWholeWhateverTheHostSendsBack)
{
    Bench b (1);   // SAMPLE
    b.processor.prepareToPlay (44100.0, 256);

    const auto before = startWithCursors (b, { 10, 60, 30 });
    ASSERT_TRUE (near (before, { 10, 60, 30 })) << describe (before);

    EchoingHost host (b.processor, { SampleStart, SampleEnd, LoopStart });
    b.dragCursor (SampleEnd, 8.0f);
    dispatchTimerTicks (4);
    const auto after = cursorsOf (b);
    ASSERT_TRUE (after[1] < 10.0f && near (after, { after[1], after[1], after[1] })) << describe (after);

    host.play();
    ASSERT_TRUE (host.sendBackEverything());
    dispatchTimerTicks (4);
    ASSERT_EQ (cursorsOf (b), after);

    struct Step
    {
        const char* name;
        bool undo;
        Cursors lands;
    };

    auto& header = b.editor->getHeader();

    for (const auto& step : { Step { "undo", true, before }, Step { "redo", false, after }, Step { "undo again", true, before } })
    {
        SCOPED_TRACE (step.name);
        host.pause();
        host.holdNextBlock ({ step.lands.begin(), step.lands.end() });
        b.clickHeader (step.undo ? *header.undoButton : *header.redoButton);
        EXPECT_TRUE (host.wasSentBackDuringAStep());

        // The processor's timer runs before the host's next block.
        dispatchTimerTicks (4);
        host.play();
        ASSERT_TRUE (host.sendBackEverything());
        dispatchTimerTicks (4);

        EXPECT_EQ (cursorsOf (b), step.lands) << describe (cursorsOf (b));
        EXPECT_EQ (b.processor.canUndo(), ! step.undo);
        EXPECT_EQ (b.processor.canRedo(), step.undo);
    }
}
