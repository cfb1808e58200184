/*
 * Tests a SampleBufferAdapter wired to a TindrelDSPKernel by feeding it synthetic readers and
 * encoded WAV/AIFF bytes, then inspecting the kernel's sample buffer through fingerprints and
 * per-channel frame copies. The fixture attaches the kernel before any test body runs, and
 * buffer() reads kernel.sampleBuffer directly, so every check observes what the adapter wrote.
 * Cases cover channel and length limits, refused readers that must leave the buffer untouched,
 * cropping by fraction, 24-bit WAV export, an adapter with no kernel, view notification, and files
 * whose audio data is cut short. RecordingDisplay counts and records each buffer the adapter
 * pushes to its view.
 */
#include "core/TindrelDSPKernel.h"
#include "presets/Base64.h"
#include "presets/SampleBufferAdapter.h"
#include "presets/SampleFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Records what the adapter shows.
    class RecordingDisplay : public SampleDisplay
    {
    public:
        // Overwrites the last pointer, channel count and length on each call, so tests can check
        // both the running count and the most recent buffer shown.
        void setSampleBuffer (float* const* data, int channels, int64_t frames) override
        {
            ++calls;
            channelData = data;
            numChannels = channels;
            length = frames;
        }

        int calls = 0;
        float* const* channelData = nullptr;
        int numChannels = 0;
        // Starts at -1 so that a call reporting zero frames can be told apart from no call at all.
        int64_t length = -1;
    };

    struct SampleBufferAdapterTest : public ::testing::Test
    {
        // The kernel is attached here, so every test except the detached one loads into
        // kernel.sampleBuffer.
        SampleBufferAdapterTest() { adapter.setKernel (&kernel); }

        // Wraps a SyntheticReader of the given shape and returns loadFromReader's result
        // unchanged, so a refused load shows up as false.
        bool load (int channels, juce::int64 frames, double rate = 44100.0,
                   SyntheticReader::ValueFunction f = SyntheticReader::defaultValue)
        {
            return adapter.loadFromReader (std::make_unique<SyntheticReader> (channels, frames, rate, std::move (f)));
        }

        SampleBuffer& buffer() { return kernel.sampleBuffer; }

        TindrelDSPKernel kernel;
        SampleBufferAdapter adapter;
    };
}

TEST_F (SampleBufferAdapterTest, KeepsAtMostTwoChannelsAndSixtySeconds)
{
    // In the first case, 70 s at 44100 Hz is 3,087,000 frames, and the expected length is
    // SampleBuffer::capacity. The 22050.9 case expects 22050 back.
    const struct { int channels; juce::int64 frames; double rate; int64_t length; int keptChannels; double keptRate; } cases[] {
        { 2, 70 * 44100, 44100.0, SampleBuffer::capacity, 2, 44100.0 },   // 70 s keeps the first 60 s
        { 1, 1000, 44100.0, 1000, 1, 44100.0 },
        { 6, 1000, 44100.0, 1000, 2, 44100.0 },                           // the first two of six
        { 2, 1000, 48000.0, 1000, 2, 48000.0 },
        { 2, 1000, 22050.9, 1000, 2, 22050.0 },                           // whole hertz, truncated
        { 2, 0, 96000.0, 0, 2, 96000.0 },                                 // no frames: an empty sample
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (load (c.channels, c.frames, c.rate)) << c.channels << " x " << c.frames;
        const auto f = fingerprintOf (buffer());
        EXPECT_EQ (f.length, c.length);
        EXPECT_EQ (f.numChannels, c.keptChannels);
        EXPECT_EQ (f.sampleRate, c.keptRate);
    }

    // Frame 2999 of kept channels 0 and 1 must equal the reader's own channels 0 and 1, so the
    // first two of six channels are copied as they are.
    load (6, 3000);
    const auto frames = framesOf (buffer());
    EXPECT_EQ (frames[0][2999], SyntheticReader::defaultValue (0, 2999));
    EXPECT_EQ (frames[1][2999], SyntheticReader::defaultValue (1, 2999));
}

TEST_F (SampleBufferAdapterTest, AReaderThatCannotDeliverChangesNothing)
{
    // This load sets a known state; every refused attempt below must leave this fingerprint
    // intact, which is checked once at the end.
    ASSERT_TRUE (load (2, 5000));
    const auto before = fingerprintOf (buffer());

    auto failing = std::make_unique<SyntheticReader> (2, 8000, 48000.0);
    failing->fails = true;
    // With fails set, the reader cannot deliver its frames and the adapter reports false.
    EXPECT_FALSE (adapter.loadFromReader (std::move (failing)));

    // Unusable rates and channel counts are refused before anything is read.
    EXPECT_FALSE (load (2, 100, 0.0));
    EXPECT_FALSE (load (2, 100, 0.5));
    EXPECT_FALSE (load (2, 100, std::nan ("")));
    EXPECT_FALSE (load (0, 100));
    EXPECT_FALSE (load (SampleBufferAdapter::maxReaderChannels + 1, 100));
    // A null reader is refused as well.
    EXPECT_FALSE (adapter.loadFromReader (nullptr));

    EXPECT_EQ (fingerprintOf (buffer()), before);
}

TEST_F (SampleBufferAdapterTest, NonFiniteFramesBecomeSilence)
{
    const float bad[] { std::nanf (""), INFINITY, -INFINITY };
    // Frames 0, 1 and 2 return NaN, +inf and -inf, and every later frame returns 0.5.
    ASSERT_TRUE (load (1, 6, 44100.0, [&bad] (int, juce::int64 i) { return i < 3 ? bad[i] : 0.5f; }));

    const auto frames = framesOf (buffer());
    EXPECT_EQ (frames[0], (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f }));
}

TEST_F (SampleBufferAdapterTest, TakesEveryReaderItIsGiven)
{
    // A null reader cannot be loaded, and asking about it must not crash.
    EXPECT_FALSE (adapter.canLoadSample (nullptr));

    bool destroyed = false;
    auto reader = std::make_unique<SyntheticReader> (2, 100, 44100.0);
    reader->destroyed = &destroyed;
    // canLoadSample takes ownership and destroys the reader before it returns, yet the buffer
    // stays at length 0.
    EXPECT_TRUE (adapter.canLoadSample (std::move (reader)));
    EXPECT_TRUE (destroyed);
    EXPECT_EQ (buffer().getLength(), 0) << "asking loads nothing";

    destroyed = false;
    reader = std::make_unique<SyntheticReader> (2, 100, 44100.0);
    reader->destroyed = &destroyed;
    // loadSample also consumes and destroys its reader, but this time the 100 frames do load.
    adapter.loadSample (std::move (reader));
    EXPECT_TRUE (destroyed);
    EXPECT_EQ (buffer().getLength(), 100);
}

TEST_F (SampleBufferAdapterTest, CropsBetweenFractionsOfTheLength)
{
    // Frame i holds i; a reversed sample counts the fractions from its end. A crop that
    // would keep nothing is refused and leaves the whole sample.
    const struct { float start, end; bool reversed; bool crops; int first, length; } cases[] {
        { 0.25f, 0.75f, false, true, 250, 500 },
        { 0.25f, 0.75f, true, true, 250, 500 },
        { 0.0f, 0.5f, false, true, 0, 500 },
        { 0.0f, 0.5f, true, true, 500, 500 },
        { -0.5f, 1.5f, false, true, 0, 1000 },        // clamped into the sample
        { std::nanf (""), 0.5f, false, true, 0, 500 },
        { 0.1f, 0.1f, false, false, 0, 1000 },        // empty
        { 0.8f, 0.2f, false, false, 0, 1000 },        // start after end
        { 0.8f, 0.2f, true, false, 0, 1000 },
        { 0.5f, std::nanf (""), false, false, 0, 1000 },
        { 0.1f, 0.1005f, false, false, 0, 1000 },     // too short for one frame
        { 1.0f, 1.0f, false, false, 0, 1000 },
    };

    for (const auto& c : cases)
    {
        // Reloaded on every pass so each case crops a fresh 1000-frame sample. Channel 1 holds -i,
        // so the values themselves show which frames survived.
        load (2, 1000, 44100.0, [] (int channel, juce::int64 i) { return (float) (channel == 0 ? i : -i); });
        kernel.sampleBuffer.setReversed (c.reversed);

        // Worked example: reversed 0.0..0.5 keeps frames 500..999 (first 500, length 500). A NaN
        // start acts as 0 here, while a NaN end is refused. The range 0.1..0.1005 spans only half
        // a frame of 1000, so it is refused.
        EXPECT_EQ (adapter.cropSample (c.start, c.end), c.crops) << c.start << ".." << c.end;

        const auto frames = framesOf (buffer());
        // ASSERT rather than EXPECT, so front() and back() are never read from an empty vector.
        ASSERT_EQ ((int) frames[0].size(), c.length) << c.start << ".." << c.end << (c.reversed ? " reversed" : "");
        EXPECT_EQ (frames[0].front(), (float) c.first);
        EXPECT_EQ (frames[0].back(), (float) (c.first + c.length - 1));
        // The negated last value on channel 1 shows that both channels are cut at the same frames.
        EXPECT_EQ (frames[1].back(), (float) -(c.first + c.length - 1));
        EXPECT_EQ (buffer().getNumChannels(), 2);
        // A crop keeps the reversed flag as it was.
        EXPECT_EQ (buffer().isReversed(), c.reversed);
    }
}

TEST_F (SampleBufferAdapterTest, ExportsA24BitWav)
{
    load (2, 3000, 48000.0, [] (int c, juce::int64 i) { return std::sin ((float) i * 0.01f + (float) c) * 0.9f; });

    // The export is base64 text. Decoding it and reopening it with JUCE's WAV reader checks the
    // format from the bytes themselves. The stream only references bytes, which is declared before
    // reader and so outlives it.
    const auto bytes = base64Decode (adapter.exportBase64Wav());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));

    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 3000);
    // The exported file carries no metadata entries.
    EXPECT_TRUE (reader->metadataValues.getAllKeys().isEmpty());
}

TEST_F (SampleBufferAdapterTest, WithoutAKernelNothingHappens)
{
    // This adapter never gets a kernel, so loads and crops return false and the export is an empty
    // string.
    SampleBufferAdapter detached;
    EXPECT_FALSE (detached.loadFromReader (std::make_unique<SyntheticReader> (2, 100, 44100.0)));
    EXPECT_FALSE (detached.cropSample (0.0f, 0.5f));
    EXPECT_TRUE (detached.exportBase64Wav().empty());
}

TEST_F (SampleBufferAdapterTest, ShowsEveryLoadAndCropOnTheAttachedDisplay)
{
    load (2, 1000);

    RecordingDisplay display;
    // Attaching pushes the current buffer at once. The pointer is the buffer's own channel arrays,
    // not a copy.
    adapter.attachView (&display);
    EXPECT_EQ (display.calls, 1) << "attaching shows the current sample";
    EXPECT_EQ (display.length, 1000);
    EXPECT_EQ (display.channelData, buffer().getChannelArrays());

    load (1, 800);
    EXPECT_EQ (display.calls, 2);
    EXPECT_EQ (display.numChannels, 1);
    EXPECT_EQ (display.length, 800);

    adapter.cropSample (0.5f, 1.0f);
    EXPECT_EQ (display.calls, 3);
    // Cropping 0.5..1.0 of the 800-frame sample leaves 400 frames.
    EXPECT_EQ (display.length, 400);

    {
        // A load that changes nothing shows nothing.
        auto failing = std::make_unique<SyntheticReader> (2, 100, 44100.0);
        failing->fails = true;
        adapter.loadFromReader (std::move (failing));
        EXPECT_EQ (display.calls, 3);
    }

    // Nor does a refused crop.
    adapter.cropSample (0.6f, 0.6f);
    EXPECT_EQ (display.calls, 3);

    adapter.detachView (&display);
    // After detaching, loads no longer reach the display.
    load (2, 500);
    EXPECT_EQ (display.calls, 3);
}

//==============================================================================
namespace
{
    // Channel c of frame i: a tone, different per channel.
    std::vector<std::vector<float>> tone (int channels, int frames)
    {
        // Channel c advances 0.03 + 0.01c radians per frame at amplitude 0.7, so channels differ
        // and any channel swap would be caught.
        std::vector<std::vector<float>> audio ((size_t) channels, std::vector<float> ((size_t) frames));

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio[(size_t) c][(size_t) i] = 0.7f * std::sin ((float) i * (0.03f + 0.01f * (float) c));

        return audio;
    }

    std::unique_ptr<juce::AudioFormatReader> readerOf (juce::AudioFormat& format, const juce::MemoryBlock& bytes)
    {
        // This stream copies the block, and the reader deletes the stream even if opening fails.
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    }

    // The first size bytes of a file.
    juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, size_t size)
    {
        // Clamped to the file's size, so a request past the end returns the whole file.
        return { bytes.getData(), std::min (size, bytes.getSize()) };
    }
}

// A damaged file announces more frames than it holds; JUCE's readers make up the rest as
// silence. Only the frames the file holds load (a long silence would replace the sample),
// exactly as they load from the whole file; a file that holds none of them is refused.
TEST_F (SampleBufferAdapterTest, AFileCutShortLoadsOnlyTheFramesItHolds)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    constexpr int frames = 5000;

    const struct { const char* what; juce::AudioFormat* format; int channels, bits; } files[] {
        { "16-bit stereo WAV", &wav, 2, 16 },
        { "24-bit mono WAV", &wav, 1, 24 },
        { "32-bit float stereo WAV", &wav, 2, 32 },
        { "16-bit stereo AIFF", &aiff, 2, 16 },
        { "24-bit mono AIFF", &aiff, 1, 24 },
    };

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.what);
        const auto bytes = makeAudioFile (*f.format, tone (f.channels, frames), 48000.0, f.bits);
        // For example, 16-bit stereo gives 4 bytes per frame, 24-bit mono 3, and 32-bit float
        // stereo 8.
        const auto bytesPerFrame = (size_t) (f.channels * f.bits / 8);
        // Header size follows from the total length. For 16-bit stereo with 5000 frames, 20000
        // audio bytes are subtracted.
        const auto audioStart = bytes.getSize() - frames * bytesPerFrame;   // the audio comes last

        // The whole file loads first, giving the reference frames that each cut load is compared
        // against.
        ASSERT_TRUE (adapter.loadFromReader (readerOf (*f.format, bytes)));
        const auto whole = framesOf (buffer());
        ASSERT_EQ (whole[0].size(), (size_t) frames);

        // Cut after a number of whole frames, plus part of the next one.
        const struct { int framesHeld; size_t partOfNext; } cuts[] {
            { 1200, 0 }, { 1200, bytesPerFrame - 1 }, { 1, 0 }, { frames - 1, 1 },
        };

        for (const auto& cut : cuts)
        {
            SCOPED_TRACE (testing::Message() << cut.framesHeld << " frames and " << cut.partOfNext << " bytes");
            // Example: 1200 frames of 16-bit stereo plus 3 bytes keeps audioStart + 4803 bytes,
            // and exactly 1200 frames must load; the partial frame is dropped.
            ASSERT_TRUE (adapter.loadFromReader (readerOf (*f.format, firstBytes (bytes, audioStart + (size_t) cut.framesHeld * bytesPerFrame + cut.partOfNext))));

            const auto loaded = framesOf (buffer());
            ASSERT_EQ (loaded.size(), (size_t) f.channels);
            EXPECT_EQ (buffer().getSampleRate(), 48000.0);

            for (size_t c = 0; c < loaded.size(); ++c)
                EXPECT_EQ (loaded[c], std::vector<float> (whole[c].begin(), whole[c].begin() + cut.framesHeld)) << "channel " << c;
        }

        // Cut before its first frame: nothing to load, the sample stays.
        const auto before = fingerprintOf (buffer());

        // Both offsets leave less than one whole frame of audio, so nothing may load.
        for (size_t partOfFirst : { (size_t) 0, bytesPerFrame - 1 })
        {
            EXPECT_FALSE (adapter.loadFromReader (readerOf (*f.format, firstBytes (bytes, audioStart + partOfFirst))));
            EXPECT_EQ (fingerprintOf (buffer()), before);
        }
    }
}

// What the user is told when LOAD or a drop hands over such files, and which drags are turned
// away: a file without frames changes nothing (before, notes fell silent while the display
// showed the old sample).
TEST_F (SampleBufferAdapterTest, OpenedFilesWithoutFramesAreRefusedAndCutShortOnesSaySo)
{
    juce::WavAudioFormat wav;
    const auto bytes = makeAudioFile (wav, tone (2, 44100), 44100.0);
    // Assumes 4 bytes per frame, that is 16-bit stereo, for one second of audio.
    const auto audioStart = bytes.getSize() - 44100 * 4;

    ASSERT_TRUE (load (2, 3000));
    RecordingDisplay display;
    adapter.attachView (&display);
    const auto before = fingerprintOf (buffer());

    // In the cut-short case, 4410 frames at 44100 Hz is the 100 ms of 1.0 s given in the note.
    // Cutting 3 bytes into the audio leaves less than one frame.
    const struct { const char* what; juce::MemoryBlock file; bool dropped; const char* note; int64_t length; } cases[] {
        { "no frames", makeAudioFile (wav, tone (2, 0), 44100.0), false, "holds no audio: the sample is unchanged.", 3000 },
        { "cut before its audio", firstBytes (bytes, audioStart + 3), false, "is cut short before its audio: the sample is unchanged.", 3000 },
        { "cut short", firstBytes (bytes, audioStart + 4410 * 4), true, "is cut short: only its first 100 ms of 1.0 s loaded.", 4410 },
        { "whole", bytes, true, "", 44100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // canLoadSample must agree with whether loadSample actually replaces the sample.
        EXPECT_EQ (adapter.canLoadSample (readerOf (wav, c.file)), c.dropped);

        const auto calls = display.calls;
        const auto result = adapter.loadSample (readerOf (wav, c.file));
        EXPECT_EQ (result.loaded, c.dropped);
        EXPECT_EQ (result.note, c.note);
        EXPECT_EQ (buffer().getLength(), c.length);
        // The display is called exactly once for an accepted file and not at all for a refused
        // one.
        EXPECT_EQ (display.calls, calls + (c.dropped ? 1 : 0)) << "a refused file shows nothing new";

        if (! c.dropped)
        {
            EXPECT_EQ (fingerprintOf (buffer()), before);
        }
    }

    adapter.detachView (&display);
}
