#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/HostParameter.h"
#include "support/MessageLoop.h"
#include "support/PageFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace
{
    constexpr double rate = 44100.0;

    struct RecordingFixture : public ::testing::Test
    {
        RecordingFixture() { processor.prepareToPlay (rate, 512); }

        // One block with a 1 kHz sine on the input (left) and its negation (right);
        // returns what the plug-in put out.
        juce::AudioBuffer<float> renderBlock (int n)
        {
            juce::AudioBuffer<float> buffer (2, n);

            for (int i = 0; i < n; ++i)
            {
                const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (position + i) / rate);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, -v);
            }

            position += n;
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            return buffer;
        }

        SampleBuffer::View sampleView()
        {
            lockedScope = std::make_unique<SampleBuffer::LockedReadScope> (processor.getTindrelKernel().sampleBuffer);
            return lockedScope->getView();
        }

        TindrelProcessor processor;
        int64_t position = 0;
        std::unique_ptr<SampleBuffer::LockedReadScope> lockedScope;
    };
}

TEST_F (RecordingFixture, InputTakeBecomesTheSample)
{
    setPlain (processor, "Record", 1.0f);

    for (int block = 0; block < 10; ++block)
        renderBlock (512);

    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    processor.getRecorder().finishPendingWork();

    const auto view = sampleView();
    ASSERT_EQ (view.length, 5120);
    EXPECT_EQ (view.numChannels, 2);
    EXPECT_EQ (view.sampleRate, rate);

    for (int i = 0; i < 5120; ++i)
    {
        const auto expected = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
        ASSERT_NEAR (view.channels[0][i], expected, 1.0f / 32768.0f) << i;
        ASSERT_NEAR (view.channels[1][i], -expected, 1.0f / 32768.0f) << i;
    }

    // The temporary file is a 16-bit WAV of the take.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (processor.getRecorder().getRecordingFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->lengthInSamples, 5120);
    EXPECT_EQ (reader->sampleRate, rate);
}

TEST_F (RecordingFixture, OutputTakeIsWhatThePluginPlayed)
{
    setPlain (processor, "RecordingSource", 1.0f);
    setPlain (processor, "Record", 1.0f);

    std::vector<float> played;

    for (int block = 0; block < 4; ++block)
    {
        const auto out = renderBlock (300);
        played.insert (played.end(), out.getReadPointer (0), out.getReadPointer (0) + 300);
    }

    setPlain (processor, "Record", 0.0f);
    renderBlock (300);
    processor.getRecorder().finishPendingWork();

    const auto view = sampleView();
    ASSERT_EQ (view.length, 1200);

    for (int i = 0; i < 1200; ++i)
        ASSERT_EQ (view.channels[0][i], played[(size_t) i]) << i;
}

TEST_F (RecordingFixture, SourceChangesTakeEffectAtTheNextRecordChange)
{
    setPlain (processor, "Record", 1.0f);
    renderBlock (256);
    setPlain (processor, "RecordingSource", 1.0f);
    renderBlock (256);
    EXPECT_EQ (processor.getTindrelKernel().recordingSource, 0);

    setPlain (processor, "Record", 0.0f);
    renderBlock (256);
    setPlain (processor, "Record", 1.0f);
    renderBlock (256);
    EXPECT_EQ (processor.getTindrelKernel().recordingSource, 1);
}

TEST_F (RecordingFixture, AFullTakeStopsByItselfAndTurnsRecordOff)
{
    processor.prepareToPlay (rate, 4096);
    setPlain (processor, "Record", 1.0f);

    // Rendered far faster than real time: the recorder's thread prepares the whole buffers first.
    ASSERT_TRUE (eventually ([&] { return processor.getRecorder().areBuffersPrepared(); }));

    int blocks = 0;
    while (processor.getRecorder().isRecording() || blocks == 0)
    {
        renderBlock (4096);
        ++blocks;
        ASSERT_LT (blocks, 700);
    }

    EXPECT_EQ (blocks, 646);

    // The host hears of it from the message thread.
    dispatchMessagesUntil ([&] { return processor.getParameterValue (ParameterIndex::Record) == 0.0f; });
    EXPECT_EQ (processor.getParameterValue (ParameterIndex::Record), 0.0f);

    processor.getRecorder().finishPendingWork();
    EXPECT_EQ (sampleView().length, 2646000);

    // "Record" reaches the kernel at the next block, and nothing restarts.
    lockedScope.reset();
    renderBlock (4096);
    EXPECT_FALSE (processor.getTindrelKernel().recordEnabled);
    EXPECT_FALSE (processor.getRecorder().isRecording());
}

TEST_F (RecordingFixture, ATakeWithoutInputKeepsTheSample)
{
    const auto before = sampleView().length;
    lockedScope.reset();

    setPlain (processor, "Record", 1.0f);
    for (int block = 0; block < 3; ++block)
        processor.getRecorder().appendRecording (nullptr, 0, 256, 0);

    setPlain (processor, "Record", 0.0f);
    renderBlock (256);
    processor.getRecorder().finishPendingWork();
    EXPECT_EQ (sampleView().length, before);
}

// The editor reads a growing take without waiting. While it reads, the take it reads cannot
// give way to a new one that rewrites the buffers from the start.
TEST_F (RecordingFixture, ATakeBeingReadIsNotRewrittenUntilTheReaderLetsGo)
{
    auto& recorder = processor.getRecorder();
    setPlain (processor, "Record", 1.0f);

    for (int block = 0; block < 4; ++block)
        renderBlock (512);

    auto reader = std::make_unique<SampleRecorder::TakeReadScope> (recorder);
    ASSERT_EQ (reader->getReadableFrames(), 2048);

    // The take ends and is made the sample, but the recorder keeps the session open.
    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    dispatchMessagesUntil ([&] { return processor.getTindrelKernel().sampleBuffer.getLength() == 2048; });
    ASSERT_EQ (processor.getTindrelKernel().sampleBuffer.getLength(), 2048);

    setPlain (processor, "Record", 1.0f);
    for (int block = 0; block < 20; ++block)
    {
        renderBlock (512);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    EXPECT_FALSE (recorder.isRecording()) << "no take starts over the one being read";
    EXPECT_EQ (recorder.getRecordedSamples(), 2048);
    EXPECT_EQ (reader->getReadableFrames(), 2048);

    // A second reader meanwhile is refused rather than kept waiting.
    std::thread other ([&] { EXPECT_EQ (SampleRecorder::TakeReadScope (recorder).getReadableFrames(), 0); });
    other.join();

    reader.reset();

    ASSERT_TRUE (eventually ([&]
    {
        renderBlock (512);
        return recorder.isRecording();
    })) << "the next take starts once the reader let go";
    renderBlock (512);
    EXPECT_EQ (SampleRecorder::TakeReadScope (recorder).getReadableFrames(), recorder.getRecordedSamples());
    EXPECT_LT (recorder.getRecordedSamples(), 2048);

    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    recorder.finishPendingWork();
    EXPECT_EQ (SampleRecorder::TakeReadScope (recorder).getReadableFrames(), 0) << "no take, nothing to read";
}

// Armed on any thread (here host automation, on the audio thread), a take starts at once in
// the lead that prepare faulted in, and the recorder's own thread prepares the rest.
TEST_F (RecordingFixture, ATakeArmedOnAnyThreadHasItsBuffersPreparedByTheRecordersThread)
{
    auto& recorder = processor.getRecorder();
    EXPECT_FALSE (recorder.areBuffersPrepared());

    std::thread audio ([this]
    {
        setPlain (processor, "Record", 1.0f);
        renderBlock (512);
    });

    audio.join();
    EXPECT_TRUE (recorder.isRecording());
    EXPECT_TRUE (eventually ([&] { return recorder.areBuffersPrepared(); }));

    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    recorder.finishPendingWork();
    EXPECT_EQ (sampleView().length, 512);
}

// The record buffers are faulted in before a take reaches them: not one copy of a full take of
// 60 seconds touches new memory on the audio thread. The blocks come far faster than real time,
// so the recorder's thread is given time to prepare the buffers first. A first processor
// records a full take beforehand, so that the code and the stack are in memory.
TEST (Recorder, AFullTakeTakesNoPageFaultOnTheAudioThread)
{
    if (! PageFaultCounter::isAvailable())
        GTEST_SKIP() << "no page fault counting in sanitizer builds";

    const auto recordFullTake = [] (TindrelProcessor& processor)
    {
        processor.prepareToPlay (rate, 4096);
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        setPlain (processor, "Record", 1.0f);
        EXPECT_TRUE (eventually ([&] { return processor.getRecorder().areBuffersPrepared(); }));
        long faults = 0;
        int blocks = 0;

        while ((blocks == 0 || processor.getRecorder().isRecording()) && blocks < 700)
        {
            for (int i = 0; i < 4096; ++i)
                buffer.setSample (0, i, 0.5f * (float) std::sin (0.01 * (blocks * 4096 + i)));

            buffer.copyFrom (1, 0, buffer, 0, 0, 4096);

            const PageFaultCounter counter;
            processor.processBlock (buffer, midi);
            faults += counter.count();
            ++blocks;
        }

        EXPECT_EQ (blocks, 646);
        processor.getRecorder().finishPendingWork();
        return faults;
    };

    TindrelProcessor warmUp;
    recordFullTake (warmUp);

    TindrelProcessor processor;
    EXPECT_EQ (recordFullTake (processor), 0);
    EXPECT_EQ (processor.getTindrelKernel().sampleBuffer.getLength(), SampleBuffer::capacity);
}

TEST (Recorder, DestroyingTheProcessorMidTakeLeavesNoTemporaryFile)
{
    juce::File file;
    {
        TindrelProcessor processor;
        processor.prepareToPlay (rate, 512);
        auto* record = processor.getParameterState().getParameter ("Record");
        record->setValueNotifyingHost (1.0f);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            buffer.setSample (0, 3, 0.5f);
            processor.processBlock (buffer, midi);
        }

        file = processor.getRecorder().getRecordingFile();
        ASSERT_TRUE (processor.getRecorder().isRecording());
    }

    EXPECT_FALSE (file.exists());
}
