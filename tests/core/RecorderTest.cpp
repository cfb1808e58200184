#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "presets/TemporaryTree.h"
#include "engine/SignalTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/AssertionRecorder.h"
#include "support/HostParameter.h"
#include "support/LockCounter.h"
#include "support/MessageLoop.h"
#include "support/PageFaults.h"
#include "support/TemporaryFolderVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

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

namespace
{
    // A display that keeps the channel it was last shown.
    struct ShownSample : SampleDisplay
    {
        void setSampleBuffer (float* const* c, int, int64_t) override { channel = c[0]; }
        std::atomic<const float*> channel { nullptr };
    };
}

// The editor reads a growing take without waiting. While it reads, the take it reads is never
// rewritten: a take armed meanwhile records beside it from its first block, and only once the
// reader has let go may a later take record over it.
TEST_F (RecordingFixture, ATakeBeingReadIsNotRewrittenWhileTheNextRecordsBesideIt)
{
    auto& recorder = processor.getRecorder();
    ShownSample shown;
    processor.sampleViewContainer.set (&shown);
    setPlain (processor, "Record", 1.0f);

    for (int block = 0; block < 4; ++block)
        renderBlock (512);

    const auto* read = shown.channel.load();
    ASSERT_TRUE (recorder.isTakeChannel (read));
    auto reader = std::make_unique<SampleRecorder::TakeReadScope> (recorder, read);
    ASSERT_EQ (reader->getReadableFrames(), 2048);
    const std::vector<float> frames (read, read + 2048);

    // The take ends and is made the sample, but the reader keeps its frames.
    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    ASSERT_TRUE (eventually ([&] { return processor.getTindrelKernel().sampleBuffer.getLength() == 2048; }));

    setPlain (processor, "Record", 1.0f);

    for (int block = 0; block < 20; ++block)
        renderBlock (512);

    EXPECT_TRUE (recorder.isRecording()) << "the next take starts at once";
    EXPECT_EQ (recorder.getRecordedSamples(), 20 * 512);
    EXPECT_NE (shown.channel.load(), read) << "beside the take being read";
    EXPECT_EQ (reader->getReadableFrames(), 2048);
    EXPECT_TRUE (std::equal (frames.begin(), frames.end(), read)) << "the frames read stay as they were";

    // A second reader meanwhile is refused rather than kept waiting.
    std::thread other ([&] { EXPECT_EQ (SampleRecorder::TakeReadScope (recorder, read).getReadableFrames(), 0); });
    other.join();

    // With the reader still there, the take after that records beside it too.
    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    ASSERT_TRUE (eventually ([&] { return processor.getTindrelKernel().sampleBuffer.getLength() == 20 * 512; }));
    setPlain (processor, "Record", 1.0f);
    renderBlock (512);
    renderBlock (512);
    EXPECT_NE (shown.channel.load(), read);
    EXPECT_TRUE (std::equal (frames.begin(), frames.end(), read));

    reader.reset();
    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    recorder.finishPendingWork();

    setPlain (processor, "Record", 1.0f);
    renderBlock (512);
    renderBlock (512);
    EXPECT_EQ (shown.channel.load(), read) << "once the reader let go, a take may record over its frames";
    EXPECT_EQ (SampleRecorder::TakeReadScope (recorder, read).getReadableFrames(), recorder.getRecordedSamples());

    setPlain (processor, "Record", 0.0f);
    renderBlock (512);
    recorder.finishPendingWork();
    EXPECT_EQ (SampleRecorder::TakeReadScope (recorder, read).getReadableFrames(), 0) << "no take, nothing to read";
    processor.sampleViewContainer.clearAndWait();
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

// The recorder's thread goes by its own name in the system's tools (top -H, perf, a debugger):
// Linux keeps at most 15 bytes of a thread's name and refuses a longer one, and the thread then
// shows under the host's name.
TEST (Recorder, ItsThreadGoesByItsName)
{
    const auto threadsNamed = [] (const std::string& name)
    {
        int count = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            count += task.getChildFile ("comm").loadFileAsString().trimEnd() == juce::String (name) ? 1 : 0;

        return count;
    };

    TindrelProcessor processor;
    EXPECT_TRUE (eventually ([&] { return threadsNamed ("Sample recorder") == 1; }));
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

// A take's file is made in the system's temporary folder, where every user of the machine may
// put files and links. Whatever is at the name the take would have (another user's link to one
// of this user's files, or to where a file would be made; a file) stays as it was, and the take
// goes into a new file that only its owner may read.
TEST_F (RecordingFixture, TheTakeGoesIntoANewFileOnlyItsOwnerReads)
{
    const struct { const char* what; std::function<void (const juce::File& name, const juce::File& usersFile)> plant; } cases[] {
        { "a link to a file", [] (const juce::File& name, const juce::File& usersFile)
          {
              usersFile.replaceWithText ("the user's");
              usersFile.createSymbolicLink (name, false);
          } },
        { "a link to nothing", [] (const juce::File& name, const juce::File& usersFile) { usersFile.createSymbolicLink (name, false); } },
        { "a file", [] (const juce::File& name, const juce::File&) { name.replaceWithText ("the user's"); } },
    };

    auto& recorder = processor.getRecorder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryTree tree;
        recorder.setTakeFolder (tree.root);
        const auto name = recorder.getRecordingFile();
        const auto usersFile = tree.root.getChildFile ("user's file");
        ASSERT_EQ (name.getParentDirectory(), tree.root);
        c.plant (name, usersFile);
        const auto before = tree.listing();

        setPlain (processor, "Record", 1.0f);
        renderBlock (512);
        renderBlock (512);
        setPlain (processor, "Record", 0.0f);
        renderBlock (512);
        recorder.finishPendingWork();

        const auto take = recorder.getRecordingFile();
        auto expected = before;
        expected.add (take.getFileName());
        expected.sort (false);
        EXPECT_EQ (tree.listing().joinIntoString (" | "), expected.joinIntoString (" | "));

        EXPECT_EQ (name.isSymbolicLink(), juce::String (c.what).startsWith ("a link"));
        EXPECT_EQ (name.getLinkedTarget().loadFileAsString(), name.getLinkedTarget().exists() ? "the user's" : "");

        struct stat info {};
        ASSERT_EQ (::lstat (take.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISREG (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0600u);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (take));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 1024);
    }
}

namespace
{
    // A take of two blocks of the input, made the sample.
    void recordATake (TindrelProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        buffer.setSample (0, 3, 0.5f);

        setPlain (processor, "Record", 1.0f);
        processor.processBlock (buffer, midi);
        processor.processBlock (buffer, midi);
        setPlain (processor, "Record", 0.0f);
        processor.processBlock (buffer, midi);
        processor.getRecorder().finishPendingWork();
    }
}

// A take's file goes into the folder TMPDIR names only when it names it from the root; a relative
// one (or none) would put it wherever the host's working folder is at the time, so then the take
// goes into /tmp. JUCE asserts on a relative path made a file.
TEST (Recorder, TheTakesFileGoesWhereAnAbsoluteTMPDIRSaysElseIntoTmp)
{
    const TemporaryTree tree;
    const auto own = tree.root.getFullPathName().toStdString();

    const struct { const char* tmpdir; juce::File folder; } cases[] {
        { own.c_str(), tree.root },
        { "relative/folder", juce::File ("/tmp") },
        { "./folder", juce::File ("/tmp") },
        { "", juce::File ("/tmp") },
        { nullptr, juce::File ("/tmp") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tmpdir != nullptr ? c.tmpdir : "unset");
        const AssertionRecorder assertions;
        const TemporaryFolderVariable tmpdir (c.tmpdir);
        TindrelProcessor processor;
        processor.prepareToPlay (rate, 512);

        const auto file = processor.getRecorder().getRecordingFile();
        EXPECT_TRUE (file.getFullPathName().startsWithChar ('/')) << file.getFullPathName();
        EXPECT_EQ (file.getParentDirectory().getFullPathName(), c.folder.getFullPathName());

        // The take itself only into the test's own folder.
        if (c.folder == tree.root)
        {
            recordATake (processor);
            EXPECT_TRUE (processor.getRecorder().getRecordingFile().existsAsFile());
            EXPECT_EQ (processor.getRecorder().getRecordingFile().getParentDirectory().getFullPathName(), tree.root.getFullPathName());
        }

        EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();
    }
}

// Each take's file replaces the last one's: after every take the temporary folder holds this
// instance's latest take alone, and nothing once the instance is gone.
TEST (Recorder, OnlyTheLatestTakesFileStaysInTheTemporaryFolder)
{
    const TemporaryTree tree;
    const TemporaryFolderVariable tmpdir (tree.root.getFullPathName().toRawUTF8());

    {
        TindrelProcessor processor;
        processor.prepareToPlay (rate, 512);

        for (int take = 1; take <= 4; ++take)
        {
            SCOPED_TRACE (take);
            recordATake (processor);
            EXPECT_EQ (tree.listing().joinIntoString (" | "), processor.getRecorder().getRecordingFile().getFileName());
        }
    }

    EXPECT_TRUE (tree.listing().isEmpty()) << tree.listing().joinIntoString (" | ");
}

// Another program may rename a file of its own over the take's name while the take is there (an
// audio editor saving the take it opened does). That file is not the take's: it stays, when the
// next take's file is made and when the instance goes.
TEST (Recorder, AFileRenamedOverTheTakesNameStays)
{
    const struct { const char* when; bool nextTake; } cases[] {
        { "the next take's file is made", true },
        { "the instance goes", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);
        const TemporaryTree tree;
        const TemporaryFolderVariable tmpdir (tree.root.getFullPathName().toRawUTF8());
        const auto saved = tree.root.getChildFile ("saved.wav");
        juce::File take;

        {
            TindrelProcessor processor;
            processor.prepareToPlay (rate, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            buffer.clear();

            setPlain (processor, "Record", 1.0f);
            processor.processBlock (buffer, midi);
            processor.processBlock (buffer, midi);
            take = processor.getRecorder().getRecordingFile();
            ASSERT_TRUE (eventually ([&] { return take.existsAsFile(); }));

            ASSERT_TRUE (saved.replaceWithText ("another program's"));
            ASSERT_EQ (::rename (saved.getFullPathName().toRawUTF8(), take.getFullPathName().toRawUTF8()), 0);

            setPlain (processor, "Record", 0.0f);
            processor.processBlock (buffer, midi);
            processor.getRecorder().finishPendingWork();

            if (c.nextTake)
            {
                recordATake (processor);
                EXPECT_NE (processor.getRecorder().getRecordingFile().getFullPathName(), take.getFullPathName());
            }
        }

        EXPECT_EQ (take.loadFileAsString().toStdString(), "another program's");
    }
}

namespace
{
    // A host playing a sine into the processor's input in blocks of 512 (or another size), at
    // whatever rate it last prepared, with no gap in the sine across a change of rate or frequency.
    struct SineHost
    {
        SineHost (TindrelProcessor& p, double r, int block = 512) : blockSize (block), processor (p) { prepare (r); }

        void prepare (double r)
        {
            rate = r;
            processor.prepareToPlay (rate, blockSize);
        }

        void render (int blocks, double frequency)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * frequency / rate, 2.0 * juce::MathConstants<double>::pi);
                    buffer.setSample (0, i, amplitude * (float) std::sin (phase));
                    buffer.setSample (1, i, amplitude * (float) std::sin (phase));
                }

                processor.processBlock (buffer, midi);
            }
        }

        // How much of a second at the current rate `blocks` blocks are.
        int blocksFor (double seconds) const { return (int) std::ceil (seconds * rate / blockSize); }

        static constexpr float amplitude = 0.5f;
        const int blockSize;
        TindrelProcessor& processor;
        double rate = 0.0;
        double phase = 0.0;
    };

    // The sample as a listener would hear it played at its rate: frames, the rate it is labelled
    // with, and the pitch and level of its left channel, over the whole and over each half.
    struct Heard
    {
        int64_t frames = 0;
        double rate = 0.0;
        double pitch = 0.0, firstHalfPitch = 0.0, secondHalfPitch = 0.0;
        double rms = 0.0;
    };

    Heard hear (TindrelProcessor& processor)
    {
        const SampleBuffer::LockedReadScope read (processor.getTindrelKernel().sampleBuffer);
        const auto& view = read.getView();
        const std::vector<float> left (view.channels[0], view.channels[0] + view.length);
        const auto half = left.size() / 2;

        Heard heard;
        heard.frames = view.length;
        heard.rate = view.sampleRate;
        heard.pitch = testing_signals::zeroCrossingFrequency (left, view.sampleRate, 0, left.size());
        heard.firstHalfPitch = testing_signals::zeroCrossingFrequency (left, view.sampleRate, 0, half);
        heard.secondHalfPitch = testing_signals::zeroCrossingFrequency (left, view.sampleRate, half, left.size());
        heard.rms = testing_signals::rms (left, 0, left.size());
        return heard;
    }
}

// A take armed in the block after a long one ended records whole from that block, however long
// the recorder's thread takes to make the long one the sample meanwhile. The blocks come far
// faster than real time: the long take waits for the thread to have prepared its buffers.
TEST (Recorder, APunchInRightAfterALongTakeRecordsWhole)
{
    TindrelProcessor processor;
    SineHost host (processor, 48000.0);

    setPlain (processor, "Record", 1.0f);
    host.render (1, 440.0);
    ASSERT_TRUE (eventually ([&] { return processor.getRecorder().areBuffersPrepared(); }));
    host.render (host.blocksFor (50.0), 440.0);

    setPlain (processor, "Record", 0.0f);
    host.render (1, 440.0);
    setPlain (processor, "Record", 1.0f);
    const auto punchIn = host.blocksFor (0.5);
    host.render (punchIn, 1000.0);
    setPlain (processor, "Record", 0.0f);
    host.render (1, 1000.0);
    processor.getRecorder().finishPendingWork();

    const auto heard = hear (processor);
    EXPECT_EQ (heard.frames, punchIn * host.blockSize);
    EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
    EXPECT_NEAR (heard.rms, SineHost::amplitude / std::sqrt (2.0), 0.01);
}

// A take never holds two rates. Prepared again at another rate, the host's blocks mean another
// pitch for the same frames: the take ends there, whole, and becomes the sample at its own rate;
// "Record" goes off, as when a take ends by itself, and nothing records at the new rate until
// it is switched on again. Prepared again at the same rate, the take goes on through it.
TEST (Recorder, ATakeNeverHoldsTwoRates)
{
    for (const double preparedAgain : { 96000.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (preparedAgain);
        const bool sameRate = preparedAgain == 48000.0;
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);

        setPlain (processor, "Record", 1.0f);
        const auto before = host.blocksFor (0.5);
        host.render (before, 1000.0);
        host.prepare (preparedAgain);
        const auto after = host.blocksFor (0.5);
        host.render (after, 1000.0);

        EXPECT_EQ (processor.getRecorder().isRecording(), sameRate);

        if (! sameRate)
        {
            EXPECT_TRUE (dispatchMessagesUntil ([&] { return processor.getParameterValue (ParameterIndex::Record) == 0.0f; }));
        }

        setPlain (processor, "Record", 0.0f);
        host.render (1, 1000.0);
        processor.getRecorder().finishPendingWork();

        const auto heard = hear (processor);
        EXPECT_EQ (heard.frames, (sameRate ? before + after : before) * host.blockSize);
        EXPECT_EQ (heard.rate, 48000.0);
        EXPECT_NEAR (heard.firstHalfPitch, 1000.0, 2.0);
        EXPECT_NEAR (heard.secondHalfPitch, 1000.0, 2.0);
    }
}

// Armed while the recorder's thread has not yet closed the take before (held here, as a thread
// starved of the processor would be), a take records from the block in which it is armed, whether
// the take before was kept or dropped where it reached memory the thread had not prepared; or,
// should it reach such memory itself, or be armed while two takes wait to be closed, it is
// dropped whole, with the notice. Once the thread runs again, the sample is the latest take kept
// and the notice is about the latest take. Each take is a sine of its own; "Record" goes off for
// one block between takes.
TEST (Recorder, ATakeArmedBeforeTheOneBeforeIsClosedRecordsWholeOrIsDroppedWhole)
{
    constexpr int untilDropped = -1;

    struct Take
    {
        int blocks;   // or untilDropped: on until it reaches memory not prepared
        double frequency;
    };

    struct Case
    {
        const char* name;
        std::vector<Take> takes;
        int keptTake;          // the take the sample is, counted from 1
        int64_t notice;        // the take the notice is about, or 0
    };

    const Case cases[] = {
        { "after a kept take", { { 20, 440.0 }, { 30, 1000.0 } }, 2, 0 },
        { "after a dropped take", { { untilDropped, 440.0 }, { 30, 1000.0 } }, 2, 0 },
        { "running out of its lead", { { 20, 440.0 }, { untilDropped, 1000.0 } }, 1, 2 },
        { "after two takes", { { 20, 440.0 }, { 30, 660.0 }, { 10, 1000.0 } }, 2, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();
        recorder.holdThread (true);

        for (size_t i = 0; i < c.takes.size(); ++i)
        {
            const auto& take = c.takes[i];
            const bool dropsAtOnce = i == 2;
            setPlain (processor, "Record", 1.0f);
            host.render (1, take.frequency);
            ASSERT_EQ (recorder.isRecording(), ! dropsAtOnce) << "take " << i + 1;

            for (int block = 1; take.blocks == untilDropped ? recorder.isRecording() : block < take.blocks; ++block)
            {
                host.render (1, take.frequency);
                ASSERT_LT (block, 1000) << "a take held back by the thread runs out of its lead";
            }

            // A take that ends by itself turns "Record" off.
            if (take.blocks == untilDropped || dropsAtOnce)
            {
                EXPECT_TRUE (dispatchMessagesUntil ([&] { return processor.getParameterValue (ParameterIndex::Record) == 0.0f; }));
            }

            setPlain (processor, "Record", 0.0f);
            host.render (1, take.frequency);
        }

        recorder.holdThread (false);
        recorder.finishPendingWork();

        const auto& kept = c.takes[(size_t) c.keptTake - 1];
        const auto heard = hear (processor);
        EXPECT_EQ (heard.frames, kept.blocks * host.blockSize);
        EXPECT_NEAR (heard.pitch, kept.frequency, 1.0);
        EXPECT_NEAR (heard.rms, SineHost::amplitude / std::sqrt (2.0), 0.01);
        EXPECT_EQ (recorder.getTakeNotice(), c.notice);
    }
}

// The second slot serves a take armed while the first still holds the take before (kept here by
// a reader). Its memory past the lead goes back once its take is made the sample, and is faulted
// in again ahead of its next take: no block of a take there, past its lead too, touches memory
// not faulted in. The blocks come far faster than real time: at the end of the lead the host
// waits for the recorder's thread to have got ahead, as real time would give it time to. The
// first round brings the code and the stack into memory; the second is measured.
TEST (Recorder, TheSecondSlotGivesItsMemoryBackAndTakesItAgainBeforeATakeReachesIt)
{
    if (! PageFaultCounter::isAvailable())
        GTEST_SKIP() << "no page fault counting in sanitizer builds";

    TindrelProcessor processor;
    SineHost host (processor, 48000.0);
    auto& recorder = processor.getRecorder();
    ShownSample shown;
    processor.sampleViewContainer.set (&shown);

    const auto lead = (int64_t) (SampleRecorder::leadSeconds * 48000.0);
    const auto leadBlocks = (int) (lead / host.blockSize);
    long faults = 0;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        setPlain (processor, "Record", 1.0f);
        host.render (4, 440.0);
        const auto* first = shown.channel.load();
        auto reader = std::make_unique<SampleRecorder::TakeReadScope> (recorder, first);
        setPlain (processor, "Record", 0.0f);
        host.render (1, 440.0);

        setPlain (processor, "Record", 1.0f);
        host.render (2, 1000.0);
        const auto* second = shown.channel.load();
        ASSERT_NE (second, first);
        const auto given = recorder.getPreparedFrames (second);
        EXPECT_LT (given, 2 * lead) << "the lead alone, before its take";

        host.render (leadBlocks - 3, 1000.0);
        const auto target = recorder.getRecordedSamples() + lead;
        ASSERT_TRUE (eventually ([&] { return recorder.getPreparedFrames (second) >= target; }));

        for (int block = 0; block < leadBlocks; ++block)
        {
            const PageFaultCounter counter;
            host.render (1, 1000.0);
            faults += round > 0 ? counter.count() : 0;
        }

        EXPECT_TRUE (recorder.isRecording());
        setPlain (processor, "Record", 0.0f);
        host.render (1, 1000.0);
        ASSERT_TRUE (eventually ([&] { return processor.getTindrelKernel().sampleBuffer.getLength() == (2 * leadBlocks - 1) * host.blockSize; }));
        // The slot is given back once its take is the sample, and then freed.
        EXPECT_TRUE (eventually ([&] { return recorder.getPreparedFrames (second) == given; }))
            << "given back to its lead: " << recorder.getPreparedFrames (second) << " of " << given;

        reader.reset();
        recorder.finishPendingWork();
    }

    EXPECT_EQ (faults, 0);
    processor.sampleViewContainer.clearAndWait();
}

// A host may stop calling process with "Record" on (a stopped transport in a host that suspends
// processing): the take is held while nothing comes, and the recorder's thread, left with nothing
// to do, sleeps. Frames that come again wake it before they outrun the lead it faulted in ahead of
// the take, at every rate and block size, and the take records whole. The take is in the second
// slot, whose memory past the lead the thread faults in only ahead of the take. The blocks come
// far faster than real time: at the end of the memory faulted in when the thread fell asleep, the
// host waits for the thread to get a lead ahead, as real time would give it time to.
TEST (Recorder, ATakeThatNothingComesForLetsTheThreadSleepAndRecordsWholeOnceFramesComeAgain)
{
    const struct { double rate; int block; } cases[] {
        { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 4096 }, { 192000.0, 8192 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        TindrelProcessor processor;
        SineHost host (processor, c.rate, c.block);
        auto& recorder = processor.getRecorder();
        ShownSample shown;
        processor.sampleViewContainer.set (&shown);
        const auto lead = (int64_t) (SampleRecorder::leadSeconds * c.rate);

        // Armed while the thread has not yet closed the take before, the take goes into the
        // second slot.
        recorder.holdThread (true);
        setPlain (processor, "Record", 1.0f);
        host.render (2, 440.0);
        const auto* first = shown.channel.load();
        setPlain (processor, "Record", 0.0f);
        host.render (1, 440.0);
        setPlain (processor, "Record", 1.0f);
        host.render (2, 1000.0);
        const auto* second = shown.channel.load();
        ASSERT_NE (second, first);
        recorder.holdThread (false);
        int blocks = 2;

        // The thread makes the take before the sample (after it was woken), and sleeps.
        ASSERT_TRUE (eventually ([&] { return processor.getTindrelKernel().sampleBuffer.getLength() == 2 * c.block; }));

        for (int pause = 0; pause < 2; ++pause)
        {
            SCOPED_TRACE (pause);
            ASSERT_TRUE (eventually ([&] { return recorder.isThreadAsleep(); }));
            const auto faultedIn = recorder.getPreparedFrames (second);

            while (recorder.getRecordedSamples() + c.block <= faultedIn)
            {
                host.render (1, 1000.0);
                ++blocks;
            }

            ASSERT_TRUE (eventually ([&] { return recorder.getPreparedFrames (second) >= recorder.getRecordedSamples() + lead; }));
            ASSERT_TRUE (recorder.isRecording());
        }

        setPlain (processor, "Record", 0.0f);
        host.render (1, 1000.0);
        recorder.finishPendingWork();

        const auto heard = hear (processor);
        EXPECT_EQ (heard.frames, (int64_t) blocks * c.block);
        EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
        EXPECT_NEAR (heard.rms, SineHost::amplitude / std::sqrt (2.0), 0.01);
        EXPECT_EQ (recorder.getTakeNotice(), 0);
        processor.sampleViewContainer.clearAndWait();
    }
}

// A take armed right after a long one records into the second slot, which holds only its lead,
// while the recorder's thread makes the long take the sample: on a busy machine that takes longer
// than the lead lasts (held part-way here, past its first piece). The thread keeps the running
// take's memory ready ahead of it through the close, and the take records whole far past its lead.
// The blocks come far faster than real time: where the take has reached the memory made ready so
// far, the host waits for the thread to get ahead again, as real time would give it time to.
TEST (Recorder, ATakeArmedWhileALongOneClosesNeverOutrunsItsMemory)
{
    TindrelProcessor processor;
    SineHost host (processor, 48000.0);
    auto& recorder = processor.getRecorder();
    ShownSample shown;
    processor.sampleViewContainer.set (&shown);
    const auto lead = (int64_t) (SampleRecorder::leadSeconds * host.rate);

    setPlain (processor, "Record", 1.0f);
    host.render (1, 440.0);
    ASSERT_TRUE (eventually ([&] { return recorder.areBuffersPrepared(); }));
    host.render (host.blocksFor (5.0), 440.0);

    recorder.holdClose (true);
    setPlain (processor, "Record", 0.0f);
    host.render (1, 440.0);
    setPlain (processor, "Record", 1.0f);
    host.render (2, 1000.0);
    int blocks = 2;
    const auto* second = shown.channel.load();
    ASSERT_TRUE (eventually ([&] { return recorder.isCloseHeldPartWay(); }));

    while (recorder.getRecordedSamples() < 3 * lead)
    {
        const auto next = recorder.getRecordedSamples() + host.blockSize;

        if (recorder.getPreparedFrames (second) < next)
        {
            ASSERT_TRUE (eventually ([&] { return recorder.getPreparedFrames (second) >= next; }))
                << "the take reached " << recorder.getRecordedSamples() << " frames, ready " << recorder.getPreparedFrames (second);
        }

        host.render (1, 1000.0);
        ++blocks;
    }

    EXPECT_TRUE (recorder.isCloseHeldPartWay());
    EXPECT_TRUE (recorder.isRecording());
    recorder.holdClose (false);
    setPlain (processor, "Record", 0.0f);
    host.render (1, 1000.0);
    recorder.finishPendingWork();

    const auto heard = hear (processor);
    EXPECT_EQ (heard.frames, (int64_t) blocks * host.blockSize);
    EXPECT_EQ (heard.rate, host.rate);
    EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
    EXPECT_NEAR (heard.rms, SineHost::amplitude / std::sqrt (2.0), 0.01);
    EXPECT_EQ (recorder.getAbandonedTakes(), 0);
    EXPECT_EQ (recorder.getTakeNotice(), 0);
    processor.sampleViewContainer.clearAndWait();
}

// A recorder asleep while armed (a host that stopped calling process with "Record" on, a take
// held or not yet begun), or just disarmed (a take closed, and the thread asleep before the host's
// automation punches in again), frees a take's slot within milliseconds of the block that switches
// it off, with no wake from the audio thread: after the pause, one-block takes a block apart, set
// by the host's automation on its audio thread, each find a slot, and the last becomes the sample.
// The watch's ordinary looks are held, so that only what a recorder asks of it frees the slots;
// the host waits for that before the third take, as the milliseconds between its blocks give the
// thread time to.
TEST (Recorder, ThreeTakesInQuickSuccessionAfterThePauseAreAllKept)
{
    struct HeldIdleLooks
    {
        HeldIdleLooks() { IdleWatch::holdIdleLooks (true); }
        ~HeldIdleLooks() { IdleWatch::holdIdleLooks (false); }
    } held;

    enum class Pause { takeHeld, armedBeforeTheFirstBlock, afterATakeClosed };
    const std::pair<Pause, const char*> cases[] {
        { Pause::takeHeld, "a take held while nothing came" },
        { Pause::armedBeforeTheFirstBlock, "armed before the first block" },
        { Pause::afterATakeClosed, "the first take closed, the thread asleep before the second" },
    };

    for (const auto& [pause, name] : cases)
    {
        SCOPED_TRACE (name);
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();

        // One block, "Record" set in it as automation does, on a thread other than the message
        // thread (which would wake the recorder's thread).
        const auto hostBlock = [&] (float record, double frequency)
        {
            std::thread audio ([&] { setPlain (processor, "Record", record); host.render (1, frequency); });
            audio.join();
        };

        // Armed by the user, then the pause.
        setPlain (processor, "Record", 1.0f);

        if (pause == Pause::takeHeld)
            hostBlock (1.0f, 440.0);

        ASSERT_TRUE (eventually ([&] { return recorder.areBuffersPrepared(); }));
        ASSERT_TRUE (eventually ([&] { return recorder.isThreadAsleep(); }));

        if (pause != Pause::takeHeld)
            hostBlock (1.0f, 440.0);

        hostBlock (0.0f, 440.0);

        if (pause == Pause::afterATakeClosed)
        {
            ASSERT_TRUE (eventually ([&]
            {
                const auto heard = hear (processor);
                return heard.frames == host.blockSize && std::abs (heard.pitch - 440.0) < 1.0 && recorder.isThreadAsleep();
            }));

            // The watch goes on looking quickly at the disarmed recorder: a whole look since.
            const auto looks = IdleWatch::getLooksMade();
            ASSERT_TRUE (eventually ([&] { return IdleWatch::getLooksMade() >= looks + 2; }));
        }

        hostBlock (1.0f, 660.0);
        hostBlock (0.0f, 660.0);

        // Both slots free: the second take is the sample and the thread asleep after it.
        ASSERT_TRUE (eventually ([&]
        {
            const auto heard = hear (processor);
            return heard.frames == host.blockSize && std::abs (heard.pitch - 660.0) < 1.0 && recorder.isThreadAsleep();
        }));

        hostBlock (1.0f, 1000.0);
        EXPECT_TRUE (recorder.isRecording());
        hostBlock (0.0f, 1000.0);
        recorder.finishPendingWork();

        const auto heard = hear (processor);
        EXPECT_EQ (heard.frames, host.blockSize);
        EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
        EXPECT_EQ (recorder.getAbandonedTakes(), 0);
        EXPECT_EQ (recorder.getTakeNotice(), 0);
    }
}

namespace
{
    // A way for a take switched on to end by itself, leaving "Record" on until the plug-in's
    // request for it off is applied on the message thread.
    struct TakeEnd
    {
        const char* name;
        std::function<void (TindrelProcessor&, SineHost&)> endTake;
    };

    const TakeEnd preparedAtAnotherRate { "prepared again at another rate", [] (TindrelProcessor&, SineHost& host)
    {
        host.render (10, 440.0);
        host.prepare (96000.0);
    } };

    // Offline, where the blocks may outrun the recorder's thread.
    const TakeEnd filled { "full, rendered offline", [] (TindrelProcessor& processor, SineHost& host)
    {
        processor.setNonRealtime (true);

        for (int block = 0; block == 0 || processor.getRecorder().isRecording(); ++block)
        {
            ASSERT_LT (block, 6000);
            host.render (1, 440.0);
        }
    } };

    // Switches "Record" on and lets the take end as `end` makes it; whether it did.
    bool takeEndsByItself (TindrelProcessor& processor, SineHost& host, const TakeEnd& end)
    {
        setPlain (processor, "Record", 1.0f);
        end.endTake (processor, host);
        return ! ::testing::Test::HasFatalFailure() && ! processor.getRecorder().isRecording();
    }
}

// A take that ends by itself asks for "Record" off, and the host hears of it from the message
// thread later. By then the host may have switched "Record" off and on again and a new take
// started: the request was for the take that ended, and leaves the new one recording and
// "Record" on. A take ends by itself when the host prepares again at another rate, when it is
// full, and when it is dropped at once (armed while two takes wait for the recorder's thread).
TEST (Recorder, ARecordOffAskedByATakeLeavesTheNextTakeRecording)
{
    const auto switchRecord = [] (TindrelProcessor& processor, SineHost& host, float value, int blocks)
    {
        setPlain (processor, "Record", value);
        host.render (blocks, 440.0);
    };

    const TakeEnd cases[] = {
        preparedAtAnotherRate,
        filled,
        { "dropped while two takes wait", [&switchRecord] (TindrelProcessor& processor, SineHost& host)
          {
              auto& recorder = processor.getRecorder();
              recorder.holdThread (true);
              host.render (4, 440.0);
              switchRecord (processor, host, 0.0f, 1);
              switchRecord (processor, host, 1.0f, 4);
              switchRecord (processor, host, 0.0f, 1);
              switchRecord (processor, host, 1.0f, 1);
              ASSERT_FALSE (recorder.isRecording());

              // Both slots free again, so that the next take has one.
              recorder.holdThread (false);
              recorder.finishPendingWork();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();
        ASSERT_TRUE (takeEndsByItself (processor, host, c));

        // The host's automation, before the message thread has run.
        switchRecord (processor, host, 0.0f, 1);
        switchRecord (processor, host, 1.0f, 1);
        ASSERT_TRUE (recorder.isRecording()) << "the new take starts at once";

        // The processor's timer hands the host the values asked of it together: once a value
        // asked after the take's request shows, the request has been dealt with.
        const auto volume = processor.getParameterValue (ParameterIndex::Volume);
        processor.queueEditorParameterChange (ParameterIndex::Volume, -6.0f);
        EXPECT_TRUE (dispatchMessagesUntil ([&]
        {
            host.render (1, 440.0);
            return processor.getParameterValue (ParameterIndex::Volume) != volume;
        }));

        host.render (1, 440.0);
        EXPECT_TRUE (recorder.isRecording());
        EXPECT_EQ (processor.getParameterValue (ParameterIndex::Record), 1.0f);
    }
}

namespace
{
    struct Bystander : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override {}
    };
}

// Host automation reaches the parameters' listeners on the audio thread, here a thread that is not
// the message thread. Switching "Record" on and off there locks no more than JUCE does for a toggle
// with a listener besides the processor's that does nothing, and allocates nothing: the recorder's
// listener takes no lock.
TEST (Recorder, RecordSwitchedOffTheMessageThreadTakesNoLock)
{
    if (! LockCounter::isAvailable() || ! AllocationCounter::isAvailable())
        GTEST_SKIP() << "no lock or allocation counting in sanitizer builds";

    TindrelProcessor processor;
    Bystander bystander;
    processor.getParameterState().addParameterListener ("Reverse", &bystander);

    std::thread automation ([&]
    {
        // Locks taken switching the parameter on, then off; and the allocations.
        const auto switching = [&] (const char* id)
        {
            auto* parameter = processor.getParameterState().getParameter (id);
            std::array<size_t, 3> counts {};
            const AllocationCounter allocations;

            for (int i = 0; i < 2; ++i)
            {
                const LockCounter locks;
                parameter->setValueNotifyingHost (i == 0 ? 1.0f : 0.0f);
                counts[(size_t) i] = locks.count();
            }

            counts[2] = allocations.count();
            return counts;
        };

        const auto reverse = switching ("Reverse");
        const auto record = switching ("Record");
        EXPECT_EQ (record, reverse);
        EXPECT_EQ (record[2], 0u);
    });

    automation.join();
    processor.getParameterState().removeParameterListener ("Reverse", &bystander);
}

// A take that ends by itself turns "Record" off, and the user may switch it on again before the
// audio thread has seen it off: a host that stops calling process while its transport is stopped
// hands the plug-in only the latest value in the first block after play. Whether the off and the
// on reach the audio thread in one block or in two, the block that sees "Record" on starts a take,
// which records whole while "Record" stays on.
TEST (Recorder, RecordOnAgainAfterATakeEndedByItselfStartsATakeAtTheNextBlock)
{
    for (const auto* end : { &filled, &preparedAtAnotherRate })
    {
        for (const bool oneBlock : { true, false })
        {
            SCOPED_TRACE (juce::String (end->name) + (oneBlock ? ", off and on in one block" : ", in two"));
            TindrelProcessor processor;
            SineHost host (processor, 48000.0);
            auto& recorder = processor.getRecorder();
            ASSERT_TRUE (takeEndsByItself (processor, host, *end));

            // The plug-in's own "Record" off, set from the message thread.
            ASSERT_TRUE (dispatchMessagesUntil ([&] { return processor.getParameterValue (ParameterIndex::Record) == 0.0f; }));

            if (! oneBlock)
                host.render (1, 440.0);

            setPlain (processor, "Record", 1.0f);
            host.render (1, 1000.0);
            EXPECT_TRUE (recorder.isRecording());
            host.render (9, 1000.0);
            pumpMessages();
            EXPECT_EQ (processor.getParameterValue (ParameterIndex::Record), 1.0f);

            setPlain (processor, "Record", 0.0f);
            host.render (1, 1000.0);
            recorder.finishPendingWork();

            const auto heard = hear (processor);
            EXPECT_EQ (heard.frames, 10 * host.blockSize);
            EXPECT_EQ (heard.rate, host.rate);
            EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
        }
    }
}
