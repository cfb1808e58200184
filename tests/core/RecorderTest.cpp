#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "presets/SampleFixtures.h"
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
#include <optional>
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

    // A second reader meanwhile reads the same frames, without waiting.
    std::thread other ([&] { EXPECT_EQ (SampleRecorder::TakeReadScope (recorder, read).getReadableFrames(), 2048); });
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
// the take before was kept or dropped where it reached memory the thread had not prepared; armed
// while two takes wait to be closed, it takes over the slot of the older, which it would replace
// as the sample anyway, and never the newer's, the sample should it be dropped itself. It is
// dropped whole, with the notice saying why, should it reach memory not prepared itself, or be
// armed while a reader is inside each of the two takes before. Once the thread runs again, the
// sample is the latest take kept and the notice is about the latest take. Each take is a sine of
// its own; "Record" goes off for one block between takes.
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
        bool readersInside;    // a reader stays inside each take once it has begun
        int keptTake;          // the take the sample is, counted from 1
        int64_t notice;        // the take the notice is about, or 0
        SampleRecorder::DropReason reason;
    };

    using Reason = SampleRecorder::DropReason;
    const Case cases[] = {
        { "after a kept take", { { 20, 440.0 }, { 30, 1000.0 } }, false, 2, 0, {} },
        { "after a dropped take", { { untilDropped, 440.0 }, { 30, 1000.0 } }, false, 2, 0, {} },
        { "running out of its lead", { { 20, 440.0 }, { untilDropped, 1000.0 } }, false, 1, 2, Reason::memoryNotReady },
        { "after two takes", { { 20, 440.0 }, { 30, 660.0 }, { 10, 1000.0 } }, false, 3, 0, {} },
        { "after two takes, running out of its lead", { { 20, 440.0 }, { 30, 660.0 }, { untilDropped, 1000.0 } }, false, 2, 3, Reason::memoryNotReady },
        { "after two takes being read", { { 20, 440.0 }, { 30, 660.0 }, { 10, 1000.0 } }, true, 2, 3, Reason::slotsBusy },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();
        ShownSample shown;
        processor.sampleViewContainer.set (&shown);
        std::vector<std::unique_ptr<SampleRecorder::TakeReadScope>> readers;
        recorder.holdThread (true);

        for (size_t i = 0; i < c.takes.size(); ++i)
        {
            const auto& take = c.takes[i];
            const bool dropsAtOnce = c.readersInside && i == 2;
            setPlain (processor, "Record", 1.0f);
            host.render (2, take.frequency);
            ASSERT_EQ (recorder.isRecording(), ! dropsAtOnce) << "take " << i + 1;

            if (c.readersInside && ! dropsAtOnce)
                readers.push_back (std::make_unique<SampleRecorder::TakeReadScope> (recorder, shown.channel.load()));

            for (int block = 2; take.blocks == untilDropped ? recorder.isRecording() : block < take.blocks; ++block)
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

        readers.clear();
        recorder.holdThread (false);
        recorder.finishPendingWork();
        processor.sampleViewContainer.clearAndWait();

        const auto& kept = c.takes[(size_t) c.keptTake - 1];
        const auto heard = hear (processor);
        EXPECT_EQ (heard.frames, kept.blocks * host.blockSize);
        EXPECT_NEAR (heard.pitch, kept.frequency, 1.0);
        EXPECT_NEAR (heard.rms, SineHost::amplitude / std::sqrt (2.0), 0.01);
        EXPECT_EQ (recorder.getTakeNotice(), c.notice);

        if (c.notice != 0)
        {
            EXPECT_EQ (recorder.getTakeNoticeReason(), c.reason);
        }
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
// than the lead lasts. Here the close is held at the end of each piece, as a piece that takes long
// would hold it, and let go one piece at a time, each time the running take has reached the memory
// made ready so far: between two pieces the thread gets a lead ahead of the running take again,
// and the take records whole far past its lead. The blocks come far faster than real time.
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
    host.render (host.blocksFor (20.0), 440.0);

    recorder.holdClose (true);
    setPlain (processor, "Record", 0.0f);
    host.render (1, 440.0);
    setPlain (processor, "Record", 1.0f);
    host.render (2, 1000.0);
    int blocks = 2;
    const auto* second = shown.channel.load();
    ASSERT_TRUE (eventually ([&] { return recorder.isCloseHeldPartWay(); }));
    int steps = 0;

    while (recorder.getRecordedSamples() < 3 * lead)
    {
        const auto next = recorder.getRecordedSamples() + host.blockSize;

        if (recorder.getPreparedFrames (second) < next)
        {
            const auto holds = recorder.getCloseHolds();
            recorder.stepClose();
            ++steps;
            ASSERT_TRUE (eventually ([&] { return recorder.getCloseHolds() > holds; })) << "held again after one piece";
            ASSERT_GE (recorder.getPreparedFrames (second), next + lead - host.blockSize)
                << "a lead ahead between the pieces, at " << recorder.getRecordedSamples() << " frames";
        }

        host.render (1, 1000.0);
        ++blocks;
    }

    EXPECT_GE (steps, 2);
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

namespace
{
    // The watch makes only the looks its sleepers ask for (quick ones, or one asked for by a test).
    struct HeldIdleLooks
    {
        HeldIdleLooks() { IdleWatch::holdIdleLooks (true); }
        ~HeldIdleLooks() { IdleWatch::holdIdleLooks (false); }

        // The wait the watch chooses after a look made from now on.
        static int waitAfterALook()
        {
            // Asked twice: the first look may have begun before the question.
            for (int i = 0; i < 2; ++i)
            {
                const auto looks = IdleWatch::getLooksMade();
                IdleWatch::holdIdleLooks (true);
                EXPECT_TRUE (eventually ([&] { return IdleWatch::getLooksMade() > looks; }));
            }

            return IdleWatch::getLatestWaitMs();
        }
    };

    // The clock sleepers time themselves by stands still until moved, however long the test
    // takes on a busy machine.
    struct StoppedClock
    {
        StoppedClock() { IdleWatch::setClockForTests (now); }
        ~StoppedClock() { IdleWatch::setClockForTests (-1); }

        void advance (int64_t milliseconds)
        {
            now += milliseconds;
            IdleWatch::setClockForTests (now);
        }

        int64_t now = 1000000;
    };

    // Once every take is closed, the sample is the last of one-block takes (a 1 kHz sine), and no
    // take was dropped.
    void expectTheLastTakeKept (TindrelProcessor& processor, const SineHost& host)
    {
        auto& recorder = processor.getRecorder();
        recorder.finishPendingWork();

        const auto heard = hear (processor);
        EXPECT_EQ (heard.frames, host.blockSize);
        EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
        EXPECT_EQ (recorder.getAbandonedTakes(), 0);
        EXPECT_EQ (recorder.getTakeNotice(), 0);
    }

    // One block, "Record" set in it as the host's automation does, on a thread other than the
    // message thread (which would wake the recorder's thread).
    void automatedBlock (TindrelProcessor& processor, SineHost& host, float record, double frequency)
    {
        std::thread audio ([&] { setPlain (processor, "Record", record); host.render (1, frequency); });
        audio.join();
    }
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
    const HeldIdleLooks held;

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

        const auto hostBlock = [&] (float record, double frequency) { automatedBlock (processor, host, record, frequency); };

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
        expectTheLastTakeKept (processor, host);
    }
}

// Punch-ins one block apart, set by the host's automation on its audio thread, are all kept and the
// last is the sample, however long the recorder's thread takes to come round: after the recorder
// was disarmed for over two seconds (the watch back to its slow looks, held here), or while the
// thread spends over two seconds making a long take the sample (held part-way). Each punch-in
// takes over the slot of a take still waiting to be made the sample, which it replaces anyway.
TEST (Recorder, PunchInsOneBlockApartAreAllKeptHoweverLongTheThreadTakes)
{
    const HeldIdleLooks held;
    enum class Before { disarmedLong, longClose };

    for (const auto before : { Before::disarmedLong, Before::longClose })
    {
        SCOPED_TRACE (before == Before::disarmedLong ? "disarmed for over two seconds" : "a close held for over two seconds");
        StoppedClock clock;
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();

        setPlain (processor, "Record", 1.0f);
        host.render (1, 220.0);
        ASSERT_TRUE (eventually ([&] { return recorder.areBuffersPrepared(); }));

        if (before == Before::longClose)
        {
            host.render (host.blocksFor (5.0), 220.0);
            recorder.holdClose (true);
            automatedBlock (processor, host, 0.0f, 220.0);
            ASSERT_TRUE (eventually ([&] { return recorder.isCloseHeldPartWay(); }));
        }
        else
        {
            automatedBlock (processor, host, 0.0f, 220.0);
            ASSERT_TRUE (eventually ([&] { return hear (processor).frames == host.blockSize && recorder.isThreadAsleep(); }));
        }

        // The watch no longer looks of its own accord.
        clock.advance (3000);
        ASSERT_EQ (HeldIdleLooks::waitAfterALook(), -1);

        for (const double frequency : { 440.0, 660.0, 1000.0 })
        {
            automatedBlock (processor, host, 1.0f, frequency);
            EXPECT_TRUE (recorder.isRecording()) << frequency;
            automatedBlock (processor, host, 0.0f, frequency);
        }

        recorder.holdClose (false);
        expectTheLastTakeKept (processor, host);
    }
}

// While a recorder sleeps armed ("Record" on, no take yet), the watch looks at it within about a
// block (512 frames at 44.1 kHz last 11.6 ms), so a take the host's automation switches off
// becomes the sample at once. It goes on looking so for two seconds after the recorder was last
// armed, also where the recorder's thread never slept while armed since: it followed a take whose
// frames kept coming, or spent the time making a long take the sample. Then it goes back to its
// slow looks (held here).
TEST (Recorder, TheWatchLooksQuicklyWhileARecorderSleepsArmedAndForTwoSecondsAfter)
{
    enum class Awake { followingATake, makingALongTakeTheSample };

    for (const auto awake : { Awake::followingATake, Awake::makingALongTakeTheSample })
    {
        SCOPED_TRACE (awake == Awake::followingATake ? "following a take" : "making a long take the sample");
        const HeldIdleLooks held;
        StoppedClock clock;
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();

        setPlain (processor, "Record", 1.0f);
        ASSERT_TRUE (eventually ([&] { return recorder.areBuffersPrepared() && recorder.isThreadAsleep(); }));
        const auto quick = HeldIdleLooks::waitAfterALook();
        EXPECT_TRUE (quick > 0 && quick <= 12) << quick;

        if (awake == Awake::followingATake)
        {
            // A host's audio thread, a block every millisecond: each of the thread's looks finds
            // new frames.
            std::atomic<bool> playing { true };
            std::atomic<int> blocks { 0 };
            std::thread audio ([&]
            {
                while (playing.load())
                {
                    host.render (1, 440.0);
                    blocks.fetch_add (1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                setPlain (processor, "Record", 0.0f);
                host.render (1, 440.0);
            });

            EXPECT_TRUE (eventually ([&] { return blocks.load() >= 10; }));
            clock.advance (3000);
            const auto later = blocks.load() + 30;
            EXPECT_TRUE (eventually ([&] { return blocks.load() >= later; }));
            playing.store (false);
            audio.join();
        }
        else
        {
            host.render (host.blocksFor (5.0), 440.0);
            recorder.holdClose (true);
            setPlain (processor, "Record", 0.0f);
            ASSERT_TRUE (eventually ([&] { return recorder.isCloseHeldPartWay(); }));
            clock.advance (3000);
            recorder.holdClose (false);
        }

        ASSERT_TRUE (eventually ([&] { return processor.getTindrelKernel().sampleBuffer.getSampleRate() == 48000.0 && recorder.isThreadAsleep(); }));
        EXPECT_EQ (HeldIdleLooks::waitAfterALook(), IdleWatch::quickPeriodMs) << "just disarmed";
        clock.advance (SampleRecorder::quickLooksAfterArmedMs - 1);
        EXPECT_EQ (HeldIdleLooks::waitAfterALook(), IdleWatch::quickPeriodMs) << "two seconds after, less a millisecond";
        clock.advance (2);
        EXPECT_EQ (HeldIdleLooks::waitAfterALook(), -1) << "past two seconds";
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
// full, and when it is dropped at once (armed while readers are inside the two takes that wait
// for the recorder's thread).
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
              ShownSample shown;
              processor.sampleViewContainer.set (&shown);
              recorder.holdThread (true);
              host.render (4, 440.0);
              const SampleRecorder::TakeReadScope first (recorder, shown.channel.load());
              switchRecord (processor, host, 0.0f, 1);
              switchRecord (processor, host, 1.0f, 4);
              const SampleRecorder::TakeReadScope second (recorder, shown.channel.load());
              switchRecord (processor, host, 0.0f, 1);
              switchRecord (processor, host, 1.0f, 1);
              EXPECT_FALSE (recorder.isRecording());
              processor.sampleViewContainer.clearAndWait();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();
        ASSERT_TRUE (takeEndsByItself (processor, host, c));

        // Both slots free again, so that the next take has one.
        recorder.holdThread (false);
        recorder.finishPendingWork();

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

// A take that ended by itself asks for "Record" off. The user switches "Record" off and on again
// before the message thread applies that, and before any block (a host that stopped calling
// process): the request lapses, "Record" stays on, and the next block starts a take.
TEST (Recorder, ARecordOffAskedByATakeLapsesOnceTheUserSwitchedRecordOffAndOnAgain)
{
    for (const auto* end : { &filled, &preparedAtAnotherRate })
    {
        SCOPED_TRACE (end->name);
        TindrelProcessor processor;
        SineHost host (processor, 48000.0);
        ASSERT_TRUE (takeEndsByItself (processor, host, *end));

        setPlain (processor, "Record", 0.0f);
        setPlain (processor, "Record", 1.0f);

        // The processor's timer hands the host the values asked of it together: once a value
        // asked after the take's request shows, the request has been dealt with.
        const auto volume = processor.getParameterValue (ParameterIndex::Volume);
        processor.queueEditorParameterChange (ParameterIndex::Volume, -6.0f);
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return processor.getParameterValue (ParameterIndex::Volume) != volume; }));
        EXPECT_EQ (processor.getParameterValue (ParameterIndex::Record), 1.0f);

        host.render (1, 440.0);
        EXPECT_TRUE (processor.getRecorder().isRecording());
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

namespace
{
    // A session (the processor's state) with its "Record" changed by edit, given the session's
    // element and Record's.
    juce::MemoryBlock withRecordEdited (const juce::MemoryBlock& state, const std::function<void (juce::XmlElement&, juce::XmlElement&)>& edit)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        auto* record = xml != nullptr ? xml->getChildByAttribute ("id", "Record") : nullptr;

        if (record == nullptr)
            return {};

        edit (*xml, *record);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        return edited;
    }

    // A session whose "Record" reads on, as the builds before this one saved it during a take.
    juce::MemoryBlock withRecordOn (const juce::MemoryBlock& state)
    {
        return withRecordEdited (state, [] (juce::XmlElement&, juce::XmlElement& record) { record.setAttribute ("value", "1"); });
    }

    // The "Record" a saved session or preset file holds (-1: none).
    double savedRecord (const juce::MemoryBlock& session)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize());
        const auto* record = xml != nullptr ? xml->getChildByAttribute ("id", "Record") : nullptr;
        return record != nullptr ? record->getDoubleAttribute ("value", -1.0) : -1.0;
    }

    double savedRecord (const juce::File& preset)
    {
        const auto plist = juce::parseXML (preset.loadFileAsString());
        const auto* dict = plist != nullptr ? plist->getChildByName ("dict") : nullptr;

        for (int i = 0; dict != nullptr && i + 1 < dict->getNumChildElements(); ++i)
            if (dict->getChildElement (i)->hasTagName ("key") && dict->getChildElement (i)->getAllSubText() == "Record")
                return dict->getChildElement (i + 1)->getAllSubText().getDoubleValue();

        return -1.0;
    }
}

// "Record" acts, as a transport button does: it is no setting. A session saved during a take (a
// host's autosave, Ctrl+S) or a user preset saved then holds it off and the sample as it was;
// reopened in another instance, or loaded, nothing records: "Record" reads off and the blocks
// that follow leave that sample as it is. A session saved so by an earlier build, holding
// "Record" on, reopens the same way.
TEST (Recorder, ASessionOrPresetSavedDuringATakeReopensWithoutRecording)
{
    enum class Saved { session, preset, earlierSession };
    const std::pair<Saved, const char*> cases[] {
        { Saved::session, "a session" },
        { Saved::preset, "a user preset" },
        { Saved::earlierSession, "an earlier build's session that holds Record on" },
    };

    for (const auto& [saved, name] : cases)
    {
        SCOPED_TRACE (name);
        const TemporaryTree tree;
        juce::MemoryBlock session;
        constexpr int takeBlocks = 10;

        {
            TindrelProcessor author (tree.folders());
            SineHost host (author, 48000.0);
            setPlain (author, "Record", 1.0f);
            host.render (takeBlocks, 1000.0);
            setPlain (author, "Record", 0.0f);
            host.render (1, 1000.0);
            ASSERT_TRUE (eventually ([&] { return hear (author).frames == takeBlocks * host.blockSize; }));

            // The next take runs as the session or the preset is saved.
            setPlain (author, "Record", 1.0f);
            host.render (4, 440.0);
            ASSERT_TRUE (author.getRecorder().isRecording());

            // What is saved holds "Record" off: a build that restores "Record" from a session or a
            // preset records nothing from it either.
            if (saved == Saved::preset)
            {
                Preset* preset = nullptr;
                ASSERT_TRUE (author.getPresetManager().saveUserPreset ("Mid take", {}, &preset).wasOk());
                ASSERT_NE (preset, nullptr);
                EXPECT_EQ (savedRecord (juce::File (preset->path)), 0.0);
            }
            else
            {
                author.getStateInformation (session);
                EXPECT_EQ (savedRecord (session), 0.0);
            }
        }

        TindrelProcessor player (tree.folders());
        SineHost host (player, 48000.0);

        if (saved == Saved::preset)
        {
            ASSERT_TRUE (player.getPresetManager().selectPresetByName ("Mid take", true));
        }
        else
        {
            const auto state = saved == Saved::earlierSession ? withRecordOn (session) : session;
            ASSERT_FALSE (state.isEmpty());
            player.setStateInformation (state.getData(), (int) state.getSize());
        }

        host.render (host.blocksFor (1.0), 660.0);
        pumpMessages();
        EXPECT_FALSE (player.getRecorder().isRecording());
        EXPECT_EQ (player.getParameterValue (ParameterIndex::Record), 0.0f);

        // What the player saves in turn holds "Record" off too.
        juce::MemoryBlock resaved;
        player.getStateInformation (resaved);
        EXPECT_EQ (savedRecord (resaved), 0.0);

        player.getRecorder().finishPendingWork();
        const auto heard = hear (player);
        EXPECT_EQ (heard.frames, takeBlocks * host.blockSize);
        EXPECT_NEAR (heard.pitch, 1000.0, 2.0);
    }
}

namespace
{
    // Counts the changes of a parameter its listeners hear (as the host and the editor do), on
    // any thread.
    struct ChangesHeard : juce::AudioProcessorValueTreeState::Listener
    {
        ChangesHeard (PluginProcessor& p, const juce::String& parameterId) : processor (p), id (parameterId)
        {
            processor.getParameterState().addParameterListener (id, this);
        }

        ~ChangesHeard() override { processor.getParameterState().removeParameterListener (id, this); }

        void parameterChanged (const juce::String&, float) override { count.fetch_add (1); }

        PluginProcessor& processor;
        const juce::String id;
        std::atomic<int> count { 0 };
    };

    // A short sample, which sessions and presets saved then carry: a restore or a load takes a
    // few milliseconds.
    bool loadShortSample (TindrelProcessor& processor)
    {
        auto& adapter = processor.getTindrelPresetManager().getTindrelParser().getAdapter();
        return adapter.loadFromReader (std::make_unique<SyntheticReader> (1, 4800, 48000.0));
    }

    // The ids and values of a saved session's parameters, in its order.
    juce::StringArray savedParameters (const juce::MemoryBlock& session)
    {
        juce::StringArray parameters;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize());

        if (xml != nullptr)
            for (const auto* child : xml->getChildIterator())
                parameters.add (child->getStringAttribute ("id") + "=" + child->getStringAttribute ("value"));

        return parameters;
    }
}

// "Record" acts, and no restored session or loaded preset switches it, whatever it holds: a
// session saved with "Record" off or without it leaves a take running, and a switch of "Record"
// made on another thread while a restore or a preset load is under way (here as the restore
// applies a parameter that comes before "Record") stands. The host and the editor hear of no
// change of "Record" but the switch, a take runs from the next block whenever "Record" is on and
// none when it is off, and a session saved afterwards holds the parameters in their order, with
// "Record" in its place (or added, for the session without it) at its default.
TEST (Recorder, ARestoreOrAPresetLoadNeverSwitchesRecord)
{
    enum class Replace { session, sessionWithoutRecord, preset };

    const struct Case
    {
        const char* name;
        Replace replace;
        bool recordBefore;
        std::optional<bool> switchedTo;   // on another thread, during the restore
    } cases[] {
        { "a session holding Record off, restored during a take", Replace::session, true, {} },
        { "a session without Record, restored during a take", Replace::sessionWithoutRecord, true, {} },
        { "a session restored as Record is switched on", Replace::session, false, true },
        { "a session restored as Record is switched off", Replace::session, true, false },
        { "a preset loaded during a take", Replace::preset, true, {} },
        { "a preset loaded as Record is switched on", Replace::preset, false, true },
        { "a preset loaded as Record is switched off", Replace::preset, true, false },
    };

    // Switches "Record" on another thread, once, as the restore sets the parameter listened to.
    struct SwitchDuringRestore : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override
        {
            if (processor != nullptr && ! switched.exchange (true))
                std::thread ([this] { setPlain (*processor, "Record", value ? 1.0f : 0.0f); }).join();
        }

        PluginProcessor* processor = nullptr;
        bool value = false;
        std::atomic<bool> switched { false };
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TemporaryTree tree;
        TindrelProcessor processor (tree.folders());
        SineHost host (processor, 48000.0);
        auto& recorder = processor.getRecorder();
        ASSERT_TRUE (loadShortSample (processor));

        // A session and a preset that set "AmpAttack", which a restore applies before "Record".
        const auto attack = processor.getParameterValue (ParameterIndex::AmpAttack);
        setPlain (processor, "AmpAttack", 300.0f);
        const auto slowAttack = processor.getParameterValue (ParameterIndex::AmpAttack);
        juce::MemoryBlock session;
        processor.getStateInformation (session);
        ASSERT_TRUE (processor.getPresetManager().saveUserPreset ("Slow", {}).wasOk());
        setPlain (processor, "AmpAttack", attack);
        ASSERT_NE (attack, slowAttack);

        juce::StringArray order;

        for (const auto& parameter : savedParameters (session))
            order.add (parameter.upToFirstOccurrenceOf ("=", false, false));

        ASSERT_GE (order.indexOf ("AmpAttack"), 0);
        ASSERT_LT (order.indexOf ("AmpAttack"), order.indexOf ("Record"));

        if (c.replace == Replace::sessionWithoutRecord)
            session = withRecordEdited (session, [] (juce::XmlElement& state, juce::XmlElement& record) { state.removeChildElement (&record, true); });

        if (c.recordBefore)
        {
            setPlain (processor, "Record", 1.0f);
            host.render (4, 1000.0);
            ASSERT_TRUE (recorder.isRecording());
        }

        SwitchDuringRestore switcher;
        switcher.value = c.switchedTo.value_or (false);
        switcher.processor = c.switchedTo.has_value() ? &processor : nullptr;
        processor.getParameterState().addParameterListener ("AmpAttack", &switcher);
        const ChangesHeard heard (processor, "Record");

        if (c.replace == Replace::preset)
            ASSERT_TRUE (processor.getPresetManager().selectPresetByName ("Slow", true));
        else
            processor.setStateInformation (session.getData(), (int) session.getSize());

        processor.getParameterState().removeParameterListener ("AmpAttack", &switcher);
        EXPECT_EQ (processor.getParameterValue (ParameterIndex::AmpAttack), slowAttack);
        EXPECT_EQ (switcher.switched.load(), c.switchedTo.has_value());

        const bool on = c.switchedTo.value_or (c.recordBefore);
        EXPECT_EQ (processor.getParameterValue (ParameterIndex::Record), on ? 1.0f : 0.0f);
        EXPECT_EQ (heard.count.load(), c.switchedTo.has_value() ? 1 : 0);

        host.render (2, 1000.0);
        EXPECT_EQ (recorder.isRecording(), on);

        if (on)
        {
            EXPECT_EQ (recorder.getRecordedSamples(), (c.recordBefore ? 6 : 2) * host.blockSize) << "one take, running on";
        }

        if (c.replace != Replace::preset)
        {
            juce::MemoryBlock resaved;
            processor.getStateInformation (resaved);
            auto expected = savedParameters (session);

            if (c.replace == Replace::sessionWithoutRecord)
                expected.add ("Record=0");

            EXPECT_EQ (savedParameters (resaved).joinIntoString (" "), expected.joinIntoString (" "));
        }
    }
}

// A host restores its session again and again, or the user loads preset after preset, while the
// host's automation switches "Record" on and off. No restore or load switches it back, whenever
// the switch comes: once the restores under way at a switch have ended, "Record" holds the value
// switched, and no take runs after an off.
TEST (RecorderThreads, RecordSwitchedWhileStatesAreRestoredHoldsTheValueSwitched)
{
    constexpr int switches = 200;

    for (const bool presets : { false, true })
    {
        SCOPED_TRACE (presets ? "presets loaded" : "sessions restored");
        const TemporaryTree tree;
        TindrelProcessor processor (tree.folders());
        SineHost host (processor, 48000.0);

        ASSERT_TRUE (loadShortSample (processor));
        juce::MemoryBlock session;
        processor.getStateInformation (session);
        ASSERT_TRUE (processor.getPresetManager().saveUserPreset ("One", {}).wasOk());
        ASSERT_TRUE (processor.getPresetManager().saveUserPreset ("Other", {}).wasOk());

        std::atomic<bool> restoring { true };
        std::atomic<int64_t> restores { 0 };

        std::thread restorer ([&, presets = presets]
        {
            for (int64_t i = 0; restoring.load(); ++i)
            {
                if (presets)
                    processor.getPresetManager().selectPresetByName (i % 2 == 0 ? "One" : "Other", true);
                else
                    processor.setStateInformation (session.getData(), (int) session.getSize());

                restores.fetch_add (1);
            }
        });

        int offsFollowedByATake = 0, onsFollowedByRecordOff = 0;
        bool restoresEnded = true;

        for (int i = 0; i < switches && restoresEnded; ++i)
        {
            const bool on = i % 2 == 0;
            setPlain (processor, "Record", on ? 1.0f : 0.0f);
            host.render (1 + i % 3, 440.0);

            // The restore under way at the switch has ended (or one begun after it).
            const auto target = restores.load() + 1;
            restoresEnded = eventually ([&] { return restores.load() >= target; });
            host.render (1, 440.0);

            if (on)
                onsFollowedByRecordOff += processor.getParameterValue (ParameterIndex::Record) != 1.0f ? 1 : 0;
            else
                offsFollowedByATake += processor.getRecorder().isRecording() ? 1 : 0;
        }

        restoring.store (false);
        restorer.join();

        ASSERT_TRUE (restoresEnded);
        EXPECT_EQ (offsFollowedByATake, 0) << "of " << switches / 2;
        EXPECT_EQ (onsFollowedByRecordOff, 0) << "of " << switches / 2;
    }
}

// A host may stop calling process while its transport is stopped, with a take held. The user
// switches "Record" off there (the editor's button, or the host's, on the message thread): the
// take becomes the sample without waiting for a block, and a session saved then holds it. Blocks
// that come afterwards append nothing to it, and the next take starts at the next "Record" on.
TEST (Recorder, ATakeSwitchedOffWhileNoBlocksComeBecomesTheSampleAtOnce)
{
    TindrelProcessor processor;
    SineHost host (processor, 48000.0);
    auto& recorder = processor.getRecorder();
    constexpr int takeBlocks = 10;

    setPlain (processor, "Record", 1.0f);
    host.render (takeBlocks, 1000.0);
    setPlain (processor, "Record", 0.0f);
    EXPECT_FALSE (recorder.isRecording());
    ASSERT_TRUE (eventually ([&] { return hear (processor).frames == takeBlocks * host.blockSize; }));

    juce::MemoryBlock session;
    processor.getStateInformation (session);
    TindrelProcessor reopened;
    reopened.setStateInformation (session.getData(), (int) session.getSize());
    const auto reopenedHeard = hear (reopened);
    EXPECT_EQ (reopenedHeard.frames, takeBlocks * host.blockSize);
    EXPECT_NEAR (reopenedHeard.pitch, 1000.0, 2.0);

    // The host goes on: nothing joins the take that ended.
    host.render (5, 440.0);
    EXPECT_FALSE (recorder.isRecording());
    recorder.finishPendingWork();
    auto heard = hear (processor);
    EXPECT_EQ (heard.frames, takeBlocks * host.blockSize);
    EXPECT_NEAR (heard.pitch, 1000.0, 2.0);

    setPlain (processor, "Record", 1.0f);
    host.render (4, 440.0);
    EXPECT_TRUE (recorder.isRecording());
    setPlain (processor, "Record", 0.0f);
    host.render (1, 440.0);
    recorder.finishPendingWork();
    heard = hear (processor);
    EXPECT_EQ (heard.frames, 4 * host.blockSize);
    EXPECT_NEAR (heard.pitch, 440.0, 2.0);
}

// The user's "Record" off may come while the audio thread is inside a block, between its segments
// or while one is appended (here the display, which the audio thread shows each segment on, sets
// it there). The segment on its way goes into the take whole, and no take starts in the rest of
// the block, though the kernel sees "Record" off only at the next: the take the user ended is the
// sample.
TEST (Recorder, RecordOffInsideABlockEndsTheTakeThereAndStartsNoOther)
{
    TindrelProcessor processor;
    SineHost host (processor, 48000.0);
    auto& recorder = processor.getRecorder();

    struct SwitchingOff : SampleDisplay
    {
        SwitchingOff (TindrelProcessor& p, int64_t at) : processor (p), switchAt (at) {}

        void setSampleBuffer (float* const*, int, int64_t frames) override
        {
            if (frames >= switchAt && ! switched.exchange (true))
                setPlain (processor, "Record", 0.0f);
        }

        TindrelProcessor& processor;
        int64_t switchAt;
        std::atomic<bool> switched { false };
    } display { processor, 4 * host.blockSize };

    processor.sampleViewContainer.set (&display);
    setPlain (processor, "Record", 1.0f);
    host.render (4, 1000.0);

    // A block in two segments (a note starts half-way); "Record" goes off as its first is appended.
    juce::AudioBuffer<float> buffer (2, host.blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), host.blockSize / 2);
    processor.processBlock (buffer, midi);
    ASSERT_TRUE (display.switched.load());
    EXPECT_FALSE (recorder.isRecording());

    host.render (2, 1000.0);
    processor.sampleViewContainer.clearAndWait();
    recorder.finishPendingWork();
    EXPECT_EQ (hear (processor).frames, 4 * host.blockSize + host.blockSize / 2);
    EXPECT_EQ (recorder.getRecordedSamples(), 4 * host.blockSize + host.blockSize / 2);
}

// The user switches "Record" off on the message thread just as the audio thread, appending a
// segment, has found the take still recording (held there, as a thread preempted there would be).
// The segment goes into the take whole: the recorder's thread, which sees the take ended at once,
// makes it the sample only once the segment is in.
TEST (Recorder, ASegmentOnItsWayAsTheTakeIsSwitchedOffGoesInWhole)
{
    TindrelProcessor processor;
    SineHost host (processor, 48000.0);
    auto& recorder = processor.getRecorder();
    const auto sampleLength = [&] { return processor.getTindrelKernel().sampleBuffer.getLength(); };
    const auto before = sampleLength();

    setPlain (processor, "Record", 1.0f);
    host.render (4, 1000.0);

    recorder.holdAppend (true);
    std::thread audio ([&] { host.render (1, 1000.0); });
    const bool held = eventually ([&] { return recorder.isAppendHeldPartWay(); });
    bool looked = false;

    if (held)
    {
        setPlain (processor, "Record", 0.0f);

        // The recorder's thread has looked at the take ended (a whole look since), or made it the
        // sample.
        const auto looks = recorder.getLooksMade();
        looked = eventually ([&] { return recorder.getLooksMade() >= looks + 2 || sampleLength() != before; });
    }

    recorder.holdAppend (false);
    audio.join();
    ASSERT_TRUE (held);
    ASSERT_TRUE (looked);

    host.render (1, 1000.0);
    recorder.finishPendingWork();
    const auto heard = hear (processor);
    EXPECT_EQ (heard.frames, 5 * host.blockSize);
    EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
    EXPECT_NEAR (heard.rms, SineHost::amplitude / std::sqrt (2.0), 0.01);
}

// Offline (a host's export, which has no deadline), a take armed while neither slot can be had
// (the editor's waveform reads each of the two takes before) waits for one rather than being
// dropped: once a reader lets go, it records whole from the block in which it was armed.
TEST (Recorder, OfflineATakeArmedWhileNoSlotIsFreeWaitsForOne)
{
    TindrelProcessor processor;
    processor.setNonRealtime (true);
    SineHost host (processor, 48000.0);
    auto& recorder = processor.getRecorder();
    ShownSample shown;
    processor.sampleViewContainer.set (&shown);
    std::vector<std::unique_ptr<SampleRecorder::TakeReadScope>> readers;

    for (const double frequency : { 440.0, 660.0 })
    {
        setPlain (processor, "Record", 1.0f);
        host.render (4, frequency);
        readers.push_back (std::make_unique<SampleRecorder::TakeReadScope> (recorder, shown.channel.load()));
        setPlain (processor, "Record", 0.0f);
        host.render (1, frequency);
    }

    ASSERT_NEAR (hear (processor).pitch, 660.0, 1.0);

    const auto waits = recorder.getOfflineWaits();
    std::atomic<bool> rendered { false };
    std::thread audio ([&]
    {
        setPlain (processor, "Record", 1.0f);
        host.render (1, 1000.0);
        rendered.store (true);
    });

    const bool waited = eventually ([&] { return recorder.getOfflineWaits() > waits || rendered.load(); });
    readers.clear();
    audio.join();
    ASSERT_TRUE (waited);
    EXPECT_TRUE (recorder.isRecording());

    host.render (3, 1000.0);
    setPlain (processor, "Record", 0.0f);
    host.render (1, 1000.0);
    recorder.finishPendingWork();
    processor.sampleViewContainer.clearAndWait();

    const auto heard = hear (processor);
    EXPECT_EQ (heard.frames, 4 * host.blockSize);
    EXPECT_NEAR (heard.pitch, 1000.0, 1.0);
    EXPECT_EQ (recorder.getAbandonedTakes(), 0);
    EXPECT_EQ (recorder.getTakeNotice(), 0);
}

// The user switches "Record" on and off on the message thread while the host renders on its audio
// thread. Each take ends whole: a block on its way as the take ends is in it or in none, and never
// in part. The input counts frames, so the sample shows any frame lost, doubled or torn.
TEST (RecorderThreads, RecordSwitchedOffWhileBlocksRenderEndsEachTakeWhole)
{
    TindrelProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    constexpr float step = 1.0f / 65536.0f;

    struct AudioThread
    {
        explicit AudioThread (TindrelProcessor& p) : processor (p), thread ([this] { run(); }) {}
        ~AudioThread() { running.store (false); thread.join(); }

        void run()
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            int64_t frame = 1;   // the default sample starts at 0

            while (running.load())
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i, ++frame)
                {
                    buffer.setSample (0, i, (float) (frame % 65536) * step);
                    buffer.setSample (1, i, (float) (frame / 65536) * step);
                }

                processor.processBlock (buffer, midi);
                blocks.fetch_add (1);

                // Near real time (a block lasts 5.3 ms), so that a take stays within the memory
                // made ready for it.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        bool blocksFromNow (int64_t n)
        {
            const auto target = blocks.load() + n;
            return eventually ([&] { return blocks.load() >= target; });
        }

        TindrelProcessor& processor;
        std::atomic<bool> running { true };
        std::atomic<int64_t> blocks { 0 };
        std::thread thread;
    } audio (processor);

    // Where the sample starts in the input, which no two takes share.
    const auto firstFrame = [&]
    {
        const SampleBuffer::LockedReadScope read (processor.getTindrelKernel().sampleBuffer);
        const auto& view = read.getView();
        return view.length > 0 && view.numChannels == 2 ? std::pair (view.channels[0][0], view.channels[1][0]) : std::pair (-1.0f, -1.0f);
    };

    for (int take = 0; take < 20; ++take)
    {
        SCOPED_TRACE (take);
        const auto before = firstFrame();
        setPlain (processor, "Record", 1.0f);
        ASSERT_TRUE (audio.blocksFromNow (2 + take % 3));
        setPlain (processor, "Record", 0.0f);
        ASSERT_TRUE (eventually ([&] { return firstFrame() != before; }));

        const SampleBuffer::LockedReadScope read (processor.getTindrelKernel().sampleBuffer);
        const auto& view = read.getView();
        EXPECT_EQ (view.length % 256, 0) << "whole blocks only";

        for (int64_t i = 1; i < view.length; ++i)
        {
            const auto advance = std::fmod (view.channels[0][i] - view.channels[0][i - 1] + 1.0f, 1.0f);
            ASSERT_NEAR (advance, step, 1.0e-6f) << "frame " << i << " of " << view.length;
        }
    }
}

namespace
{
    // Offline: a note held from the first block, and a take of the input switched on in the
    // fourth, left to fill. Each block's output, and the block in which the take ended.
    struct OfflineRender
    {
        std::vector<std::vector<float>> blocks;
        int takeEnded = -1;
    };

    OfflineRender renderOfflineWithAFullTake()
    {
        TindrelProcessor processor;
        processor.setNonRealtime (true);
        SineHost host (processor, 44100.0);
        setPlain (processor, "LoopMode", 1.0f);
        OfflineRender result;
        juce::AudioBuffer<float> buffer (2, host.blockSize);
        double phase = 0.0;

        for (int block = 0; result.takeEnded < 0 || block < result.takeEnded + 40; ++block)
        {
            if (block == 3)
                setPlain (processor, "Record", 1.0f);

            for (int i = 0; i < host.blockSize; ++i)
            {
                phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 1000.0 / 44100.0, 2.0 * juce::MathConstants<double>::pi);
                buffer.setSample (0, i, 0.5f * (float) std::sin (phase));
                buffer.setSample (1, i, 0.5f * (float) std::sin (phase));
            }

            juce::MidiBuffer midi;

            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            processor.processBlock (buffer, midi);
            result.blocks.emplace_back (buffer.getReadPointer (0), buffer.getReadPointer (0) + host.blockSize);

            if (block > 3 && result.takeEnded < 0 && ! processor.getRecorder().isRecording())
                result.takeEnded = block;

            if (block > 10000)
                break;
        }

        return result;
    }
}

// Offline (a host's export), a take starts at the block in which "Record" goes on and ends at the
// block in which it fills, and it is the sample from the next block on: two renders of one
// session are the same, sample for sample, and a note held through the end of the take plays
// the take (a 1 kHz sine, the note at the sample's own pitch) from the block after.
TEST (Recorder, AnOfflineRenderWithATakeIsTheSameEveryTime)
{
    const auto first = renderOfflineWithAFullTake();
    const auto second = renderOfflineWithAFullTake();

    ASSERT_GT (first.takeEnded, 0);
    EXPECT_EQ (first.takeEnded, second.takeEnded);
    EXPECT_EQ (first.takeEnded, 3 + (int) (SampleBuffer::capacity / 512)) << "full at the block that passes the capacity";
    ASSERT_EQ (first.blocks.size(), second.blocks.size());

    for (size_t block = 0; block < first.blocks.size(); ++block)
        ASSERT_EQ (first.blocks[block], second.blocks[block]) << "block " << block;

    std::vector<float> after;

    for (auto block = (size_t) first.takeEnded + 1; block < first.blocks.size(); ++block)
        after.insert (after.end(), first.blocks[block].begin(), first.blocks[block].end());

    EXPECT_NEAR (testing_signals::zeroCrossingFrequency (after, 44100.0, 0, after.size()), 1000.0, 5.0);
    EXPECT_GT (testing_signals::rms (after, 0, after.size()), 0.05);
}
