#include "support/HostParameter.h"
#include "presets/SampleFixtures.h"
#include "support/MessageLoop.h"
#include "tests/ui/views/SampleDisplayRig.h"
#include "ui/views/SampleHandOver.h"
#include "ui/views/SampleReadHeadsView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// How samples reach the display from other threads: the single-slot hand-over, hammered
// by a recorder-like thread while the editor timer refreshes (run it under the thread
// sanitizer), the real recorder, and the voices' read heads and grains.
TEST (SampleHandOver, TakesOnlyNewSettledDescriptions)
{
    SampleHandOver slot;
    SampleHandOver::Description d;
    EXPECT_FALSE (slot.takeNewer (d)) << "nothing published yet";

    std::vector<float> a (10), b (10);
    const float* channels[] = { a.data(), b.data(), a.data() };

    EXPECT_TRUE (slot.publish (const_cast<float* const*> (channels), 5, 10));
    ASSERT_TRUE (slot.takeNewer (d));
    EXPECT_EQ (d.numChannels, 2) << "clamped to the rows there are";
    EXPECT_EQ (d.channels[0], a.data());
    EXPECT_EQ (d.channels[1], b.data());
    EXPECT_EQ (d.length, 10);
    EXPECT_EQ (d.generation, 1u);
    EXPECT_FALSE (slot.takeNewer (d)) << "taken once";

    slot.publish (const_cast<float* const*> (channels), 1, -3);
    slot.publish (const_cast<float* const*> (channels), -1, 4);
    ASSERT_TRUE (slot.takeNewer (d));
    EXPECT_EQ (d.numChannels, 0);
    EXPECT_EQ (d.channels[0], nullptr);
    EXPECT_EQ (d.length, 4);
    EXPECT_EQ (d.generation, 3u) << "only the newest";

    slot.publish (nullptr, 2, 4);
    ASSERT_TRUE (slot.takeNewer (d));
    EXPECT_EQ (d.numChannels, 0);
}

namespace
{
    // A stereo buffer holding one value.
    struct Constant
    {
        Constant (size_t length, float value) : left (length, value), right (length, value) {}
        std::vector<float> left, right;
        float* channels[2] { left.data(), right.data() };
    };
}

// A thread records a full-length take block by block, publishing the frames so far after
// each block as the recorder does, and between blocks also publishes two other samples;
// meanwhile the editor timer refreshes. Every tick shows one complete description: a
// channel pointer with its own length, peaks of that sample only.
TEST (SampleHandOver, HammeredWhileTheTimerRefreshes)
{
    SampleDisplayRig rig (590.0f, false);
    Constant shortSample (3000, -0.75f), longSample (40000, 0.25f);
    constexpr int64_t takeFrames = 2646000;
    constexpr int block = 4096;
    std::vector<float> take ((size_t) takeFrames + block, 0.0f), takeRight (take.size(), 0.0f);
    float* takeChannels[] = { take.data(), takeRight.data() };

    std::atomic<bool> done { false }, ticking { true };
    std::atomic<int64_t> recorded { 0 };
    std::atomic<int> ticks { 0 };

    std::thread recorder ([&]
    {
        for (int64_t position = 0; position < takeFrames; position += block)
        {
            std::fill_n (take.data() + position, block, 0.5f);
            std::fill_n (takeRight.data() + position, block, -0.5f);
            rig.container->setSampleBuffer (takeChannels, 2, position);
            recorded.store (position);
            rig.container->setSampleBuffer ((position / block) % 2 == 0 ? shortSample.channels : longSample.channels, 2,
                                            (position / block) % 2 == 0 ? 3000 : 40000);
            rig.container->setSampleBuffer (takeChannels, 2, position);
            std::this_thread::sleep_for (std::chrono::microseconds (200));

            // Now and then the hand-overs wait for a tick, so that ticks meet them however
            // the threads are scheduled.
            if ((position / block) % 100 == 50)
                for (const auto seen = ticks.load(); ticking && ticks == seen;)
                    std::this_thread::yield();
        }

        done = true;
    });

    int takeTicks = 0;

    auto checkTick = [&]
    {
        rig.tick();
        ++ticks;
        const auto& row = rig.row (0);

        if (row.data == shortSample.left.data())
        {
            ASSERT_EQ (row.length, 3000u);
            ASSERT_EQ (row.upperPeaks[400], -0.75f);
        }
        else if (row.data == longSample.left.data())
        {
            ASSERT_EQ (row.length, 40000u);
            ASSERT_EQ (row.upperPeaks[400], 0.25f);
        }
        else if (row.data == take.data())
        {
            ++takeTicks;
            ASSERT_LE ((int64_t) row.length, recorded.load());
            ASSERT_EQ (row.length % block, 0u);

            if (row.length > 0)
            {
                ASSERT_EQ (row.upperPeaks[799], 0.5f) << "only recorded frames are read";
                ASSERT_EQ (rig.row (1).lowerPeaks[0], -0.5f);
            }
        }

        ASSERT_EQ (rig.view().zoom.x, 1.0f);
    };

    while (! done)
    {
        checkTick();

        if (testing::Test::HasFatalFailure())
            break;
    }

    ticking = false;
    recorder.join();
    checkTick();

    EXPECT_GT (ticks.load(), 5);
    EXPECT_GT (takeTicks, 0);
    EXPECT_EQ (rig.row (0).data, take.data());
    EXPECT_EQ ((int64_t) rig.row (0).length, recorded.load()) << "the last publish shows";
}

// The real recorder draws into the display from the audio thread while the editor timer
// runs; the finished take is then shown from the sample itself.
TEST (SampleHandOver, ARecordingShowsAsItGrows)
{
    SampleDisplayRig rig;
    auto& processor = rig.processor;
    setPlain (processor, "Record", 1.0f);

    // The blocks come faster than real time: the recorder's thread prepares the buffers first.
    ASSERT_TRUE (eventually ([&] { return processor.getRecorder().areBuffersPrepared(); }));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, 512);

            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    uint64_t shown = 0;
    bool grew = false;

    // 400 blocks at least, and on until a tick has shown the take growing (for at most a
    // take's length).
    while ((blocks < 400 || ! grew) && blocks < 5000)
    {
        rig.tick();
        grew = grew || rig.row (0).length > shown;
        shown = std::max (shown, rig.row (0).length);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    setPlain (processor, "Record", 0.0f);
    const auto before = blocks.load();

    while (blocks < before + 4)
        std::this_thread::yield();

    stop = true;
    audio.join();
    processor.getRecorder().finishPendingWork();
    rig.tick();

    EXPECT_TRUE (grew);
    EXPECT_EQ (rig.row (0).data, rig.sample().getChannelArrays()[0]) << "the take is the sample now";
    EXPECT_EQ ((int64_t) rig.row (0).length, rig.sample().getLength());
    EXPECT_GE (rig.sample().getLength(), 400 * 512);
}

// A take ends and the next begins over the same buffers before the editor's timer ticked:
// the rows still describe the first take, whose frames the new one is rewriting, so a
// resize in between reads none of them; the next tick shows the new take.
TEST (SampleHandOver, RowsOfAnEndedTakeAreNotReadOnceANewTakeRewritesThem)
{
    SampleDisplayRig rig;
    auto& processor = rig.processor;
    auto render = [&] (float value, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, SampleDisplayRig::blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, SampleDisplayRig::blockSize);

            processor.processBlock (buffer, midi);
        }
    };

    setPlain (processor, "Record", 1.0f);
    render (0.3f, 8);
    rig.tick();
    ASSERT_TRUE (processor.getRecorder().isTakeChannel (rig.row (0).data));
    ASSERT_EQ (rig.row (0).length, 7u * SampleDisplayRig::blockSize);
    ASSERT_EQ (rig.row (0).upperPeaks[0], 0.3f);

    setPlain (processor, "Record", 0.0f);
    render (0.0f, 1);
    processor.getRecorder().finishPendingWork();
    setPlain (processor, "Record", 1.0f);
    render (-0.6f, 2);
    ASSERT_TRUE (processor.getRecorder().isRecording());

    rig.view().recomputeRows();
    EXPECT_TRUE (rig.view().peaksPending);
    EXPECT_EQ (rig.row (0).upperPeaks[0], 0.3f) << "the first take's peaks stay";

    rig.tick();
    EXPECT_FALSE (rig.view().peaksPending);
    EXPECT_EQ (rig.row (0).length, (uint64_t) SampleDisplayRig::blockSize);
    EXPECT_EQ (rig.row (0).upperPeaks[0], -0.6f) << "the new take shows";

    setPlain (processor, "Record", 0.0f);
    render (0.0f, 1);
    processor.getRecorder().finishPendingWork();
}

// Takes come and go while the audio renders on its own thread and the editor ticks and
// recomputes its peaks (as a resize does) as fast as it can. Every take records one value
// throughout, the next take another, so peaks read while a new take rewrites the buffers
// under an older description would show both. Run it under the thread sanitizer too.
TEST (SampleHandOver, TakesComingAndGoingNeverMixInTheRows)
{
    SampleDisplayRig rig;
    auto& processor = rig.processor;
    auto& recorder = processor.getRecorder();

    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float value = 0.25f;

        while (! stop)
        {
            // A block that may start a take records a value no earlier take had.
            if (! recorder.isRecording())
                value = value > 0.9f ? 0.25f : value + 0.125f;

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());

            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    int takeRows = 0;

    const auto readRows = [&]
    {
        rig.view().recomputeRows();
        const auto& row = rig.row (0);

        if (! recorder.isTakeChannel (row.data) || rig.view().peaksPending || row.length == 0)
            return;

        ++takeRows;
        const auto first = row.upperPeaks[0];

        for (size_t i = 0; i < row.upperPeaks.size(); ++i)
            ASSERT_EQ (row.upperPeaks[i], first) << "point " << i << " of a row " << row.length << " frames long";
    };

    rig.set ("Record", 1.0f);

    // 150 rounds at least, and on until a take's rows have been read (against a hang, a few
    // thousand rounds at most).
    for (int round = 0; (round < 150 || takeRows == 0) && round < 5000 && ! testing::Test::HasFailure(); ++round)
    {
        rig.tick();
        readRows();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        // A take ends and the next begins between two ticks.
        if (round % 3 == 2)
        {
            rig.set ("Record", 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
            rig.set ("Record", 1.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            readRows();
        }
    }

    stop = true;
    audio.join();
    rig.set ("Record", 0.0f);
    recorder.finishPendingWork();

    EXPECT_GT (takeRows, 0);
}

// A take whose memory the recorder's thread can't prepare in time (held here, as a thread
// starved of the processor would be) is dropped where it would reach memory not faulted in,
// never cut short into the sample: the sample before it stays and is shown again, the display
// says why, "Record" goes off, and no take starts again until it has. Its lead lasts a second.
// Once the thread runs again, the next take is whole.
TEST (SampleHandOver, ATakeWhoseMemoryIsNotPreparedInTimeLeavesTheSampleAndSaysWhy)
{
    constexpr int blockSize = SampleDisplayRig::blockSize;
    SampleDisplayRig rig;
    auto& processor = rig.processor;
    auto& recorder = processor.getRecorder();
    const auto before = fingerprintOf (rig.sample());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    const auto render = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, blockSize);

            processor.processBlock (buffer, midi);
        }
    };

    recorder.holdPreparation (true);
    setPlain (processor, "Record", 1.0f);
    render (1);
    ASSERT_TRUE (recorder.isRecording());

    int blocks = 1;

    for (; recorder.isRecording() && blocks < 6000; ++blocks)
        render (1);

    EXPECT_FALSE (recorder.isRecording());
    EXPECT_GE (blocks * blockSize, 44100) << "the lead, a second at the prepared rate";

    render (8);
    EXPECT_FALSE (recorder.isRecording()) << "no take starts while \"Record\" is still on";

    EXPECT_TRUE (dispatchMessagesUntil ([&] { return processor.getParameterValue (ParameterIndex::Record) == 0.0f; }));
    EXPECT_TRUE (eventually ([&] { return recorder.getAbandonedTakes() == 1; }));
    rig.tick();

    EXPECT_EQ (fingerprintOf (rig.sample()), before);
    EXPECT_EQ (rig.row (0).data, rig.sample().getChannelArrays()[0]) << "the sample is shown again";
    EXPECT_EQ ((int64_t) rig.row (0).length, before.length);
    EXPECT_TRUE (rig.view().getNotice().isVisible());
    EXPECT_EQ (rig.view().getNotice().getText(), SampleViewContainer::abandonedTakeNotice);

    recorder.holdPreparation (false);
    render (1);
    setPlain (processor, "Record", 1.0f);
    ASSERT_TRUE (eventually ([&] { return recorder.areBuffersPrepared(); }));
    render (blocks + 100);
    setPlain (processor, "Record", 0.0f);
    render (1);
    recorder.finishPendingWork();
    EXPECT_EQ (rig.sample().getLength(), (blocks + 100) * blockSize);
    EXPECT_EQ (recorder.getAbandonedTakes(), 1);
}

// The notice is the latest take's, whichever editor is open: a take dropped while no editor is
// open is told by the one opened afterwards, until the user closes it by a press (after which no
// later editor tells it again), and a take kept after a dropped one takes its notice away. A take
// that finds no slot to record into is told with its own reason.
TEST (SampleHandOver, TheNoticeIsTheLatestTakesInWhicheverEditorIsOpen)
{
    SampleDisplayRig rig (590.0f, false);
    auto& processor = rig.processor;
    auto& recorder = processor.getRecorder();
    const auto& notice = rig.view().getNotice();
    juce::AudioBuffer<float> buffer (2, SampleDisplayRig::blockSize);
    juce::MidiBuffer midi;

    const auto render = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, SampleDisplayRig::blockSize);

            processor.processBlock (buffer, midi);
        }
    };

    // Dropped where it reaches memory the held thread did not prepare.
    const auto dropATake = [&]
    {
        const auto dropped = recorder.getAbandonedTakes();
        recorder.holdPreparation (true);
        setPlain (processor, "Record", 1.0f);
        render (1);

        for (int blocks = 0; recorder.isRecording() && blocks < 6000; ++blocks)
            render (1);

        setPlain (processor, "Record", 0.0f);
        render (1);
        recorder.holdPreparation (false);
        return eventually ([&] { return recorder.getAbandonedTakes() == dropped + 1; });
    };

    ASSERT_TRUE (dropATake());
    rig.tick();
    rig.container->bindTo (processor);
    rig.tick();
    EXPECT_TRUE (notice.isVisible()) << "told in the editor opened after the take";
    EXPECT_EQ (notice.getText(), SampleViewContainer::abandonedTakeNotice);

    rig.view().hideNotice();   // as a press on the display does
    rig.tick();
    rig.container->unbind();
    rig.container->bindTo (processor);
    rig.tick();
    EXPECT_FALSE (notice.isVisible()) << "closed once, it stays closed";

    ASSERT_TRUE (dropATake());
    rig.tick();
    EXPECT_TRUE (notice.isVisible()) << "a later take dropped is told again";

    setPlain (processor, "Record", 1.0f);
    render (20);
    setPlain (processor, "Record", 0.0f);
    render (1);
    recorder.finishPendingWork();
    rig.tick();
    EXPECT_EQ (rig.sample().getLength(), 20 * SampleDisplayRig::blockSize);
    EXPECT_FALSE (notice.isVisible()) << "the latest take was kept";

    // Armed while the two takes before wait for the held thread, each with a reader inside, a take
    // finds no slot: the notice says so.
    recorder.holdThread (true);
    std::vector<std::unique_ptr<SampleRecorder::TakeReadScope>> readers;

    for (int take = 0; take < 2; ++take)
    {
        setPlain (processor, "Record", 1.0f);
        render (2);
        rig.tick();
        ASSERT_TRUE (recorder.isTakeChannel (rig.row (0).data));
        readers.push_back (std::make_unique<SampleRecorder::TakeReadScope> (recorder, rig.row (0).data));
        setPlain (processor, "Record", 0.0f);
        render (1);
    }

    setPlain (processor, "Record", 1.0f);
    render (1);
    EXPECT_FALSE (recorder.isRecording());
    rig.tick();
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getText(), SampleViewContainer::takeNotStartedNotice);

    readers.clear();
    recorder.holdThread (false);
    recorder.finishPendingWork();
}

// The gathering the editor's tick does: every sounding voice's read heads, its grains in
// the granular modes, nothing once the voices are silent.
TEST (SampleHandOver, VoicesHandTheirReadHeadsAndGrainsToTheDisplay)
{
    SampleDisplayRig rig;
    auto& heads = rig.window().getReadHeadsView();
    const auto notes = SampleDisplayRig::notesOn ({ 60, 67 });
    rig.play (notes, 20);

    ASSERT_GE (heads.readHeads.size(), 2u);
    EXPECT_TRUE (heads.grains.empty()) << "no grains in Normal mode";

    for (const auto& head : heads.readHeads)
    {
        EXPECT_GT (head.position, 0.0f);
        EXPECT_LT (head.position, 1.0f);
        EXPECT_GT (head.alpha, 0.0f);
    }

    rig.set ("SamplerMode", 1.0f);
    rig.play (notes, 20);
    EXPECT_FALSE (heads.grains.empty()) << "grains in Granular mode";

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    rig.play (off, 400);
    EXPECT_TRUE (heads.readHeads.empty());
    EXPECT_TRUE (heads.grains.empty());
}
