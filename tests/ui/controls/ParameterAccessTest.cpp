/*
 * Tests the ParameterAccess helpers against the processor's host parameters. writePlainValue and
 * getPlainValue are checked for every kind of parameter, and writeAsNewTransaction is checked as a
 * separate undo step for each edit. ParameterInbox is checked as a reader that keeps only the
 * newest value written from any thread. ParameterActivity counts the changes each write sends to
 * the host.
 */
#include "core/TindrelProcessor.h"
#include "support/ParameterActivity.h"
#include "ui/controls/ParameterAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
    juce::RangedAudioParameter& hostParameter (TindrelProcessor& p, const char* id)
    {
        // Dereferenced unchecked, so every id passed must exist in the state.
        return *p.getParameterState().getParameter (id);
    }
}

// Toggles are AudioParameterBool, stepped values AudioParameterInt, the rest float: one
// write path serves them all, and an unchanged value reaches no host.
TEST (ParameterWrites, EveryKindTakesPlainValuesOnce)
{
    TindrelProcessor processor;

    struct Case { const char* id; float value; };
    const Case cases[] = {
        { "DelayState", 1.0f },        // bool
        { "LoopMode", 2.0f },          // int
        { "Octave", -2.0f },           // int with a negative minimum
        { "FilterCutoff", 440.0f },    // float, note-space mapping
        { "Volume", -6.0f },           // float
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& parameter = hostParameter (processor, c.id);
        ParameterActivity activity (processor, parameter);

        // The host grid: what the parameter makes of the value.
        const auto expected = parameter.convertFrom0to1 (parameter.convertTo0to1 (c.value));
        // Allows 1 percent of the value's size between grid and requested value.
        EXPECT_NEAR (expected, c.value, std::abs (c.value) * 0.01f);

        // Returns true when the stored value changes.
        EXPECT_TRUE (writePlainValue (parameter, c.value));
        EXPECT_FLOAT_EQ (getPlainValue (parameter), expected);
        EXPECT_FLOAT_EQ (processor.getParameterState().getRawParameterValue (c.id)->load(), expected);

        // Writing the current value returns false and counts no change, which leaves one change in
        // total.
        EXPECT_FALSE (writePlainValue (parameter, getPlainValue (parameter)));
        EXPECT_EQ (activity.changes, 1);
    }
}

TEST (ParameterWrites, EachEditIsItsOwnUndoStep)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    auto& undo = processor.getUndoManager();
    auto& a = hostParameter (processor, "DelayState");
    auto& b = hostParameter (processor, "LoopMode");
    // Cleared so the two undo steps below come from these edits only.
    undo.clearUndoHistory();

    // Two quick edits of two controls, before the state's own timer runs.
    EXPECT_TRUE (writeAsNewTransaction (state, a, 1.0f));
    EXPECT_TRUE (writeAsNewTransaction (state, b, 2.0f));
    EXPECT_FALSE (writeAsNewTransaction (state, b, 2.0f));

    // The first undo takes back only the second edit.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (getPlainValue (b), 0.0f);
    EXPECT_EQ (getPlainValue (a), 1.0f);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (getPlainValue (a), 0.0f);
    EXPECT_FALSE (undo.canUndo());
}

TEST (ParameterInbox, KeepsTheNewestValueFromAnyThread)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();

    ParameterInbox inbox;
    // An unknown id gives nullptr and leaves the inbox detached.
    EXPECT_EQ (inbox.attach (state, "NoSuchParameter"), nullptr);
    EXPECT_FALSE (inbox.isAttached());

    auto* parameter = inbox.attach (state, "LoopMode");
    ASSERT_NE (parameter, nullptr);

    float value = -1.0f;
    // The first take after attaching gives the current value, and a second take gives nothing new.
    ASSERT_TRUE (inbox.take (value));
    EXPECT_EQ (value, 0.0f);
    EXPECT_FALSE (inbox.take (value));

    // Three writes from another thread before any take; only the last, 2, is kept.
    std::thread automation ([parameter]
    {
        for (int i = 0; i <= 2; ++i)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) i));
    });
    automation.join();

    ASSERT_TRUE (inbox.take (value));
    EXPECT_EQ (value, 2.0f);

    // After detaching, later writes are not taken.
    inbox.detach();
    writePlainValue (*parameter, 1.0f);
    EXPECT_FALSE (inbox.take (value));
}
