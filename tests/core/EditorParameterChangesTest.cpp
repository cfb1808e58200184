// Parameter values the editor computes for the host (a cursor kept in order behind another)
// are queued from any thread without a lock or an allocation and reach the host from the
// processor's timer, inside a change gesture; only the newest value of each parameter goes.

#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ParameterIndex;

namespace
{
    class GestureLog : public juce::AudioProcessorListener
    {
    public:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (index == watched)
                ++changes;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (index == watched)
                ++begins;
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index == watched)
                ++ends;
        }

        int watched = -1;
        std::atomic<int> changes { 0 }, begins { 0 }, ends { 0 };
    };
}

TEST (EditorParameterChanges, QueuedFromAnyThreadReachTheHostOnTheTimer)
{
    TindrelProcessor processor;
    auto& sampleEnd = *processor.getParameterState().getParameter ("SampleEnd");
    auto& loopStart = *processor.getParameterState().getParameter ("LoopStart");

    GestureLog log;
    log.watched = sampleEnd.getParameterIndex();
    processor.addListener (&log);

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

    // One value, one gesture: the intermediate values never reached the host.
    pumpMessagesFor (50);
    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_EQ (log.ends.load(), 1);
    EXPECT_EQ (log.changes.load(), 1);

    processor.removeListener (&log);
}

// While the processor replaces its whole state (a preset or the host's state), the
// editor's corrections of that state are not sent back to the host.
TEST (EditorParameterChanges, IgnoredWhileForwardingIsOff)
{
    TindrelProcessor processor;
    auto& sampleEnd = *processor.getParameterState().getParameter ("SampleEnd");
    const auto before = sampleEnd.getValue();

    processor.forwardEditorChanges = false;
    processor.queueEditorParameterChange (SampleEnd, 10.0f);
    pumpMessagesFor (60);
    EXPECT_EQ (sampleEnd.getValue(), before);

    processor.forwardEditorChanges = true;
    processor.queueEditorParameterChange (SampleEnd, 10.0f);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (sampleEnd.convertFrom0to1 (sampleEnd.getValue()) - 10.0f) < 0.2f; }));
}
