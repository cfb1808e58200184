#include "core/ParameterIndex.h"
#include "core/SampleBuffer.h"
#include "core/TindrelDSPKernel.h"
#include "support/PageFaults.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

TEST (SampleBuffer, AFreshKernelHoldsAnEmptySample)
{
    TindrelDSPKernel kernel;
    auto& buffer = kernel.sampleBuffer;

    EXPECT_EQ (buffer.getLength(), 0);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getSampleRate(), 44100.0);
    EXPECT_FALSE (buffer.isReversed());

    kernel.setParameter (ParameterIndex::Reverse, 1.0f, 0);
    EXPECT_TRUE (buffer.isReversed());
    kernel.setParameter (ParameterIndex::Reverse, 0.0f, 0);
    EXPECT_FALSE (buffer.isReversed());
}

TEST (SampleBuffer, AWriteIsPublishedWhenItsScopeCloses)
{
    auto buffer = std::make_unique<SampleBuffer>();

    {
        SampleBuffer::WriteScope write (*buffer);
        std::fill (write.getChannel (0), write.getChannel (0) + 1000, 0.25f);
        write.setNumChannels (1);
        write.setSampleRate (48000.0);
        write.setLength (1000);

        EXPECT_EQ (buffer->getLength(), 0) << "visible before the write ends";
    }

    EXPECT_EQ (buffer->getLength(), 1000);

    {
        SampleBuffer::ReadScope read (*buffer);
        const auto& view = read.getView();
        EXPECT_EQ (view.length, 1000);
        EXPECT_EQ (view.numChannels, 1);
        EXPECT_EQ (view.sampleRate, 48000.0);
        EXPECT_EQ (view.channels[0][999], 0.25f);
        EXPECT_EQ (buffer->getAudioView().length, 1000);
    }

    EXPECT_EQ (buffer->getAudioView().length, 0) << "outside a read scope nothing may be read";

    {
        // A write that changes nothing restores what was there.
        SampleBuffer::WriteScope write (*buffer);
        EXPECT_EQ (write.getLength(), 1000);
        EXPECT_EQ (write.getNumChannels(), 1);
    }

    EXPECT_EQ (buffer->getLength(), 1000);

    {
        SampleBuffer::WriteScope write (*buffer);
        write.setLength (SampleBuffer::capacity + 1);
    }

    EXPECT_EQ (buffer->getLength(), SampleBuffer::capacity);
}

// The capacity of 60 seconds costs nothing until a sample is written: only the frames (and
// channels) a load writes take memory.
TEST (SampleBuffer, OnlyTheFramesWrittenTakeMemory)
{
    const auto capacityBytes = (size_t) SampleBuffer::capacity * sizeof (float);
    auto buffer = std::make_unique<SampleBuffer>();

    for (int c = 0; c < SampleBuffer::maxChannels; ++c)
        EXPECT_EQ (residentBytes (buffer->getChannelArrays()[c], capacityBytes), 0u) << c;

    {
        SampleBuffer::WriteScope write (*buffer);
        write.prepareFrames (1, 0, 100000);
        std::fill (write.getChannel (0), write.getChannel (0) + 100000, 0.25f);
        write.setNumChannels (1);
        write.setLength (100000);
    }

    const auto written = residentBytes (buffer->getChannelArrays()[0], capacityBytes);
    EXPECT_GE (written, 100000 * sizeof (float));
    EXPECT_LE (written, 100000 * sizeof (float) + 64 * 1024);
    EXPECT_EQ (residentBytes (buffer->getChannelArrays()[1], capacityBytes), 0u);
}

// A voice renders a block from one view of the sample while loads and crops rewrite it
// from another thread. Every load writes frames id * 65536 + i (channel 1 negated) and
// stores id as the rate; a crop moves a middle part to the front. A block that saw a mix
// of two writes, moving data, or frames of an older write beyond the current length
// breaks the pattern.
TEST (SampleBuffer, ReadersNeverSeeAWriteInProgress)
{
    constexpr int64_t maxFrames = 40000;
    constexpr float idStep = 65536.0f;
    auto buffer = std::make_unique<SampleBuffer>();

    std::atomic<bool> writing { true };
    std::atomic<int> blocksRead { 0 };
    bool consistent = true;

    const auto checkBlock = [] (const SampleBuffer::View& view)
    {
        const float first = view.channels[0][0];

        if (std::floor (first / idStep) != (float) view.sampleRate || view.numChannels != 2)
            return false;

        for (int64_t i = 0; i < view.length; ++i)
            if (view.channels[0][i] != first + (float) i || view.channels[1][i] != -view.channels[0][i])
                return false;

        return true;
    };

    std::thread audio ([&]
    {
        while (writing.load())
        {
            {
                SampleBuffer::ReadScope block (*buffer);
                const auto& view = block.getView();

                if (view.length > 0)
                {
                    // Read the block twice, as a voice reads across its render.
                    consistent = consistent && checkBlock (view);
                    std::this_thread::yield();
                    consistent = consistent && checkBlock (view);
                    ++blocksRead;
                }
            }

            std::this_thread::yield();
        }
    });

    for (int write = 1; write <= 150 || blocksRead.load() < 150; ++write)
    {
        // The reader sees every write before the next one starts: on a busy machine it could
        // otherwise find a write under way (the length at 0) whenever it got to run.
        for (const auto seen = blocksRead.load(); write > 1 && blocksRead.load() == seen;)
            std::this_thread::yield();

        const int id = 1 + write % 200;
        SampleBuffer::WriteScope scope (*buffer);

        if (write % 3 == 0 && scope.getLength() > 4)
        {
            const auto kept = scope.getLength() / 2;
            const auto start = scope.getLength() / 4;

            for (int c = 0; c < SampleBuffer::maxChannels; ++c)
                std::memmove (scope.getChannel (c), scope.getChannel (c) + start, (size_t) kept * sizeof (float));

            scope.setLength (kept);
        }
        else
        {
            const auto frames = 1 + (int64_t) write * 7919 % maxFrames;

            for (int64_t i = 0; i < frames; ++i)
            {
                scope.getChannel (0)[i] = (float) id * idStep + (float) i;
                scope.getChannel (1)[i] = -scope.getChannel (0)[i];
            }

            scope.setNumChannels (2);
            scope.setSampleRate ((double) id);
            scope.setLength (frames);
        }
    }

    writing = false;
    audio.join();

    EXPECT_TRUE (consistent);
}
