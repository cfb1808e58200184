// Parameter values the editor computes for the host (a cursor kept in order behind another)
// are queued from any thread without a lock or an allocation and reach the host from the
// processor's timer, inside a change gesture; only the newest value of each parameter goes.

#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/ParameterActivity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ParameterIndex;

TEST (EditorParameterChanges, QueuedFromAnyThreadReachTheHostOnTheTimer)
{
    TindrelProcessor processor;
    auto& sampleEnd = *processor.getParameterState().getParameter ("SampleEnd");
    auto& loopStart = *processor.getParameterState().getParameter ("LoopStart");

    ParameterActivity host (processor, sampleEnd);

    std::atomic<size_t> allocations { 0 };

    std::thread listenerThread ([&]
    {
        AllocationCounter counter;

        for (int i = 0; i <= 1000; ++i)
            processor.queueEditorParameterChange (SampleEnd, (float) (i % 100));

        processor.queueEditorParameterChange (SampleEnd, 40.0f);
        processor.queueEditorParameterChange (LoopStart, 30.0f);
        allocations = counter.count();
    });

    listenerThread.join();

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations.load(), 0u);
    }

    EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (sampleEnd.convertFrom0to1 (sampleEnd.getValue()) - 40.0f) < 0.2f; }));
    EXPECT_NEAR (loopStart.convertFrom0to1 (loopStart.getValue()), 30.0f, 0.2f);

    // One value, one gesture: the intermediate values never reached the host, not even on a
    // later tick (the one that takes a later change).
    processor.queueEditorParameterChange (LoopStart, 35.0f);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (loopStart.convertFrom0to1 (loopStart.getValue()) - 35.0f) < 0.2f; }));
    EXPECT_EQ (host.gestureBegins.load(), 1);
    EXPECT_EQ (host.gestureEnds.load(), 1);
    EXPECT_EQ (host.changes.load(), 1);
}

// While the processor replaces its whole state (a preset or the host's state), the
// editor's corrections of that state are not sent back to the host.
TEST (EditorParameterChanges, IgnoredWhileForwardingIsOff)
{
    TindrelProcessor processor;
    auto& sampleEnd = *processor.getParameterState().getParameter ("SampleEnd");
    auto& loopStart = *processor.getParameterState().getParameter ("LoopStart");
    const auto before = sampleEnd.getValue();

    processor.forwardEditorChanges = false;
    processor.queueEditorParameterChange (SampleEnd, 10.0f);
    processor.forwardEditorChanges = true;
    processor.queueEditorParameterChange (LoopStart, 30.0f);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (loopStart.convertFrom0to1 (loopStart.getValue()) - 30.0f) < 0.2f; }));
    EXPECT_EQ (sampleEnd.getValue(), before);

    processor.forwardEditorChanges = true;
    processor.queueEditorParameterChange (SampleEnd, 10.0f);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (sampleEnd.convertFrom0to1 (sampleEnd.getValue()) - 10.0f) < 0.2f; }));
}
