/*
 * These tests cover the sample that travels as base64 WAV text. Each parser has an adapter that is
 * pointed at a DSP kernel with setKernel. loadSampleFromBase64, loadSampleFile and the adapter's
 * loadFromReader write into that kernel's sampleBuffer, and exportBase64Wav reads it back out as
 * text. Empty text restores a stereo 44.1 kHz default sample of 110348 frames. Damaged or lying
 * input is either refused, leaving the buffer's fingerprint unchanged, or loads exactly the whole
 * frames it holds. The same text rides in presets, preset-manager loads and the processor's host
 * state, and seeded fuzz loops check all of these rules.
 */
#include "core/TindrelDSPKernel.h"
#include "core/TindrelParameterList.h"
#include "core/TindrelProcessor.h"
#include "presets/Base64.h"
#include "presets/SampleFixtures.h"
#include "presets/TindrelPresetManager.h"
#include "presets/TindrelPresetParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{
    // Takes the raw bytes of a MemoryBlock, so tests can re-encode a WAV after patching its header
    // fields directly.
    std::string base64Of (const juce::MemoryBlock& bytes)
    {
        return base64Encode (bytes.getData(), bytes.getSize());
    }

    // Channel c of frame i: a quiet, uneven wave, different per channel.
    float testWave (int c, juce::int64 i)
    {
        return 0.8f * std::sin ((float) i * (0.013f + 0.007f * (float) c)) * std::cos ((float) i * 0.0007f);
    }

    // Compares per-channel frames exactly in count and within `tolerance` in value; the asserts
    // return at the first mismatch, so one report names its channel and frame.
    void expectSameSample (SampleBuffer& a, SampleBuffer& b, float tolerance)
    {
        const auto x = framesOf (a), y = framesOf (b);
        ASSERT_EQ (x.size(), y.size());
        EXPECT_EQ (a.getSampleRate(), b.getSampleRate());

        for (size_t c = 0; c < x.size(); ++c)
        {
            ASSERT_EQ (x[c].size(), y[c].size()) << "channel " << c;

            for (size_t i = 0; i < x[c].size(); ++i)
                ASSERT_NEAR (x[c][i], y[c][i], tolerance) << "channel " << c << " frame " << i;
        }
    }

    // Wires the fixture's parser to its own kernel, so every load in a test lands in
    // `kernel.sampleBuffer`, which buffer() exposes.
    struct SampleStoreTest : public ::testing::Test
    {
        SampleStoreTest() { parser.getAdapter().setKernel (&kernel); }

        SampleBuffer& buffer() { return kernel.sampleBuffer; }

        TindrelDSPKernel kernel;
        TindrelPresetParser parser;
    };
}

TEST_F (SampleStoreTest, TheEmptyTextLoadsTheDefaultSample)
{
    ASSERT_TRUE (parser.loadSampleFromBase64 ({}));

    EXPECT_EQ (buffer().getNumChannels(), 2);
    EXPECT_EQ (buffer().getSampleRate(), 44100.0);
    EXPECT_EQ (buffer().getLength(), 110348);
}

TEST_F (SampleStoreTest, TheSampleRoundTripsThroughItsText)
{
    for (int channels : { 1, 2 })
    {
        // Each pass loads a 20000-frame synthetic sample at 48 kHz, first mono and then stereo,
        // and exports it. A second, independent kernel and parser restore the text, so nothing can
        // leak between them.
        ASSERT_TRUE (parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (channels, 20000, 48000.0, testWave)));
        const auto text = parser.getAdapter().exportBase64Wav();

        TindrelDSPKernel other;
        TindrelPresetParser otherParser;
        otherParser.getAdapter().setKernel (&other);
        ASSERT_TRUE (otherParser.loadSampleFromBase64 (text));

        EXPECT_EQ (other.sampleBuffer.getNumChannels(), channels);
        expectSameSample (buffer(), other.sampleBuffer, step24);
    }
}

// Saving what was restored gives the same text, however often: every 24-bit value reads back
// as the value it was written from, up to both ends of the range.
TEST_F (SampleStoreTest, SavingARestoredSampleGivesTheSameTextEveryTime)
{
    // Frames 0 to 3 probe the ends of the range and a midpoint; every later frame is a sine scaled
    // by ±0.999, so it stays inside the range.
    const auto fullScale = [] (int c, juce::int64 i)
    {
        switch (i)
        {
            case 0:  return 1.0f;
            case 1:  return -1.0f;
            case 2:  return 1.0f - step24;
            case 3:  return 0.5f;
            default: return (c == 0 ? 0.999f : -0.999f) * std::sin ((float) i * 0.01f);
        }
    };

    // Three starting points: the default sample, the full-scale stereo wave and a mono 44.1 kHz
    // wave. Each must reach a fixed point after a single export.
    const std::function<bool()> sources[] {
        [this] { return parser.loadSampleFromBase64 ({}); },
        [this, fullScale] { return parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 20000, 48000.0, fullScale)); },
        [this] { return parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (1, 20000, 44100.0, testWave)); },
    };

    for (const auto& load : sources)
    {
        ASSERT_TRUE (load());
        const auto saved = parser.getAdapter().exportBase64Wav();
        const auto frames = framesOf (buffer());

        // Five restore/export trips; the text must match `saved` byte for byte every time, not
        // just once.
        for (int trip = 1; trip <= 5; ++trip)
        {
            ASSERT_TRUE (parser.loadSampleFromBase64 (saved));
            const auto restored = framesOf (buffer());
            ASSERT_TRUE (parser.getAdapter().exportBase64Wav() == saved) << "round trip " << trip;

            // The frame comparison runs only on the first trip, since later trips restore the very
            // same text.
            if (trip > 1)
                continue;

            // What was saved is the sample to within half a step, and the ends of the range
            // stay inside it.
            for (size_t c = 0; c < frames.size(); ++c)
                for (size_t i = 0; i < frames[c].size(); ++i)
                    ASSERT_NEAR (restored[c][i], std::clamp (frames[c][i], -1.0f, 1.0f - step24), step24 / 2) << c << " " << i;
        }
    }
}

TEST_F (SampleStoreTest, AnEmptySampleStaysEmpty)
{
    // Zero frames. Export must still produce a WAV (a header with no audio), so the text is not
    // empty.
    parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 0, 44100.0));
    const auto text = parser.getAdapter().exportBase64Wav();
    EXPECT_FALSE (text.empty()) << "a WAV file without frames";

    // Loading the default first makes the check meaningful: a length of 0 afterwards shows that
    // the frameless WAV replaced the buffer and was not treated like empty text.
    parser.loadSampleFromBase64 ({});
    ASSERT_TRUE (parser.loadSampleFromBase64 (text));
    EXPECT_EQ (buffer().getLength(), 0) << "not the default sample";
}

TEST_F (SampleStoreTest, ReadsFilesAndEmbeddedTextOfAnyBasicFormat)
{
    std::vector<std::vector<float>> audio (1, std::vector<float> (4410));

    for (size_t i = 0; i < audio[0].size(); ++i)
        audio[0][i] = testWave (0, (juce::int64) i);

    // One channel of 4410 frames at 22050 Hz, written to a real temporary file so that the
    // file-loading path is the one under test.
    const auto wav = makeWavFile (audio, 22050.0);
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    file.replaceWithData (wav.getData(), wav.getSize());

    ASSERT_TRUE (parser.loadSampleFile (file));
    EXPECT_EQ (buffer().getNumChannels(), 1);
    EXPECT_EQ (buffer().getLength(), 4410);
    EXPECT_EQ (buffer().getSampleRate(), 22050.0);
    // Spot-checks one frame against the source with a tolerance of 1/32768.
    EXPECT_NEAR (framesOf (buffer())[0][1000], audio[0][1000], 1.0f / 32768.0f);

    // The formats this platform has; no Windows Media here.
    juce::StringArray names;

    // Collects the names of the registered formats, so a failed count prints which ones are
    // present.
    for (auto* format : parser.formatManager)
        names.add (format->getFormatName());

    EXPECT_EQ (names.size(), 4) << names.joinIntoString (", ").toStdString();
    // A file that does not exist is refused.
    EXPECT_FALSE (parser.loadSampleFile (file.getSiblingFile ("missing.wav")));
    file.deleteFile();
}

TEST_F (SampleStoreTest, TruncatedOrOversizedTextChangesNothing)
{
    ASSERT_TRUE (parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 3000, 44100.0, testWave)));
    const auto before = fingerprintOf (buffer());
    const auto text = parser.getAdapter().exportBase64Wav();
    const auto wav = base64Decode (text);
    // The exported WAV ends with its audio, and each frame is 3 bytes × 2 channels = 6 bytes.
    // Subtracting 3000 × 6 from the size therefore gives the offset where the audio begins.
    const auto audioStart = wav.size() - 3000 * 6;

    // Five bytes past audioStart hold no whole frame, so the text is refused and not loaded as an
    // empty sample.
    EXPECT_FALSE (parser.loadSampleFromBase64 (base64Encode (wav.data(), audioStart + 5)));  // cut short before a frame
    EXPECT_FALSE (parser.loadSampleFromBase64 (text.substr (0, 40)));                      // header cut short
    EXPECT_FALSE (parser.loadSampleFromBase64 ("not base64 at all"));
    // Four characters over maxSampleTextLength; this must fail on length alone, whatever the
    // characters decode to.
    EXPECT_FALSE (parser.loadSampleFromBase64 (juce::String::repeatedString ("A", (int) TindrelPresetParser::maxSampleTextLength + 4)));

    // None of the four refusals may touch the previously loaded sample.
    EXPECT_EQ (fingerprintOf (buffer()), before);
}

// Hostile headers: each is a valid WAV of 2 frames with one field changed.
TEST_F (SampleStoreTest, HeadersThatLieAreRefused)
{
    ASSERT_TRUE (parser.loadSampleFromBase64 ({}));
    const auto before = fingerprintOf (buffer());

    // A valid two-channel, two-frame WAV is the base that each case alters by one field.
    const auto wav = makeWavFile ({ { 0.1f, 0.2f }, { 0.3f, 0.4f } }, 44100.0);
    const auto* bytes = static_cast<const uint8_t*> (wav.getData());
    // Walks the RIFF chunks from byte 12, past the RIFF id, size and WAVE tag. It steps over each
    // chunk by its 8-byte header plus its little-endian size, and returns the file size when `id`
    // is not found.
    const auto findChunk = [&wav, bytes] (const char* id)
    {
        for (size_t i = 12; i + 8 <= wav.getSize();)
        {
            if (std::memcmp (bytes + i, id, 4) == 0)
                return i;

            i += 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes + i + 4);
        }

        return wav.getSize();
    };

    const auto fmt = findChunk ("fmt "), data = findChunk ("data");
    ASSERT_LT (fmt, wav.getSize());
    ASSERT_LT (data, wav.getSize());

    // Offsets follow the standard fmt chunk layout after its 8-byte header: +8 format tag, +10
    // channel count, +12 sample rate, +22 bits per sample. `size` is the field width in bytes.
    const struct { const char* what; size_t offset; uint32_t value; int size; } cases[] {
        { "65,535 channels", fmt + 10, 65535, 2 },
        { "2,000 channels", fmt + 10, 2000, 2 },
        { "no channels", fmt + 10, 0, 2 },
        { "a rate of 0", fmt + 12, 0, 4 },
        { "64 bits", fmt + 22, 64, 2 },
        { "0 bits", fmt + 22, 0, 2 },
        { "an unknown format", fmt + 8, 0x55, 2 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock changed (wav);
        auto* p = static_cast<uint8_t*> (changed.getData()) + c.offset;

        // Writes the value little-endian, one byte per iteration. For example, 65535 over 2 bytes
        // gives 0xff, 0xff.
        for (int k = 0; k < c.size; ++k)
            p[k] = (uint8_t) (c.value >> (8 * k));

        EXPECT_FALSE (parser.loadSampleFromBase64 (base64Of (changed))) << c.what;
        EXPECT_EQ (fingerprintOf (buffer()), before) << c.what;
    }
}

// A damaged sample text announces more audio than it holds (cut short, or a data chunk
// that claims 4 GB): the frames it holds load, exactly as saved, and nothing more.
TEST_F (SampleStoreTest, ATextCutShortLoadsTheFramesItHolds)
{
    // Loads and then restores the exported text, so `saved` holds frames exactly as a restore
    // produces them, the reference for the damaged variants.
    ASSERT_TRUE (parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 3000, 44100.0, testWave)));
    const auto text = parser.getAdapter().exportBase64Wav();
    ASSERT_TRUE (parser.loadSampleFromBase64 (text));
    const auto saved = framesOf (buffer());
    const auto wav = base64Decode (text);
    const auto audioStart = wav.size() - 3000 * 6;   // 24-bit stereo, the audio last

    std::string claimsFourGigabytes = wav;
    // The 4 bytes just before the audio are the data chunk's size field. Setting all of them to
    // 0xff claims 0xFFFFFFFF bytes, while only 3000 frames follow.
    const auto dataSize = claimsFourGigabytes.begin() + (std::ptrdiff_t) audioStart - 4;
    std::fill (dataSize, dataSize + 4, '\xff');

    // Worked numbers: 400 base64 characters carry 300 bytes, i.e. 50 frames, leaving 2950.
    // audioStart + 6004 bytes holds 1000 whole frames plus 4 bytes of frame 1001, which is
    // dropped.
    const struct { const char* what; std::string text; int framesHeld; } cases[] {
        { "400 characters short", text.substr (0, text.size() - 400), 3000 - 300 / 6 },
        { "cut inside a frame", base64Encode (wav.data(), audioStart + 1000 * 6 + 4), 1000 },
        { "a data chunk of 4 GB", base64Encode (claimsFourGigabytes.data(), claimsFourGigabytes.size()), 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Resets to the default sample first, so each case must load its own frames and not
        // inherit the previous case's buffer.
        ASSERT_TRUE (parser.loadSampleFromBase64 ({}));
        ASSERT_TRUE (parser.loadSampleFromBase64 (c.text));

        const auto loaded = framesOf (buffer());
        ASSERT_EQ (loaded.size(), 2u);
        EXPECT_EQ (buffer().getSampleRate(), 44100.0);

        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (loaded[ch], std::vector<float> (saved[ch].begin(), saved[ch].begin() + c.framesHeld)) << "channel " << ch;
    }
}

TEST_F (SampleStoreTest, PresetsCarryTheSampleAfterTheCategories)
{
    ASSERT_TRUE (parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 500, 44100.0, testWave)));

    TindrelParameterList parameters;
    juce::ValueTree state ("Parameters");
    state.appendChild (juce::ValueTree ("PARAM", { { "id", "Volume" }, { "value", -3.0f } }), nullptr);

    // The preset is written with one category ("Keys"). The expected text fixes the sample_data
    // key right after the categories array closes and before the Volume parameter, with CRLF line
    // ends and four-space indentation.
    const auto text = parser.writePreset (state, parameters, { "Keys" })->toString();
    const auto sample = parser.getAdapter().exportBase64Wav();
    EXPECT_TRUE (text.contains ("    </array>\r\n"
                                "    <key>sample_data</key>\r\n"
                                "    <string>" + juce::String (sample) + "</string>\r\n"
                                "    <key>Volume</key>\r\n"));

    juce::XmlDocument document (text);
    // Reading the preset back must surface the sample text once, as a string property, unchanged.
    const auto result = parser.readPreset (state, &document, parameters);
    ASSERT_EQ (result.stringProperties.count ("sample_data"), 1u);
    EXPECT_EQ (result.stringProperties.at ("sample_data"), juce::String (sample));
}

TEST (TindrelPresetManager, ALoadedPresetBringsItsSampleOrTheDefaultOne)
{
    TindrelDSPKernel kernel;
    TindrelPresetManager manager;
    manager.setKernel (&kernel);

    auto& adapter = manager.getTindrelParser().getAdapter();
    adapter.loadFromReader (std::make_unique<SyntheticReader> (1, 1234, 32000.0, testWave));
    const auto sample = adapter.exportBase64Wav();

    // No preset and no string properties: the kernel falls back to the default sample, not the
    // sample the adapter held.
    manager.presetLoaded (nullptr, {});
    EXPECT_EQ (kernel.sampleBuffer.getLength(), 110348) << "no sample_data: the default sample";

    manager.presetLoaded (nullptr, { {}, { { "sample_data", juce::String (sample) } } });
    EXPECT_EQ (kernel.sampleBuffer.getLength(), 1234);
    EXPECT_EQ (kernel.sampleBuffer.getSampleRate(), 32000.0);

    // An empty sample_data value also brings back the default rather than keeping the 1234-frame
    // sample.
    manager.presetLoaded (nullptr, { {}, { { "sample_data", juce::String() } } });
    EXPECT_EQ (kernel.sampleBuffer.getLength(), 110348);
}

//==============================================================================
TEST (TindrelProcessorSample, AFreshInstanceHoldsTheDefaultSample)
{
    TindrelProcessor processor;
    auto& buffer = processor.getTindrelKernel().sampleBuffer;

    EXPECT_EQ (buffer.getLength(), 110348);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getSampleRate(), 44100.0);
}

TEST (TindrelProcessorSample, TheHostStateCarriesTheSample)
{
    TindrelProcessor first;
    auto& adapter = first.getTindrelPresetManager().getTindrelParser().getAdapter();
    ASSERT_TRUE (adapter.loadFromReader (std::make_unique<SyntheticReader> (2, 30000, 48000.0, testWave)));
    // Cropping 30000 frames to the span 0.1 to 0.9 keeps 24000 frames, the length the second
    // processor must restore.
    adapter.cropSample (0.1f, 0.9f);

    juce::MemoryBlock state;
    first.getStateInformation (state);

    TindrelProcessor second;
    second.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (second.getTindrelKernel().sampleBuffer.getLength(), 24000);
    expectSameSample (first.getTindrelKernel().sampleBuffer, second.getTindrelKernel().sampleBuffer, step24);

    // A state without a sample gives the default one.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasAttribute ("sample_data"));
    xml->removeAttribute ("sample_data");
    juce::MemoryBlock withoutSample;
    juce::AudioProcessor::copyXmlToBinary (*xml, withoutSample);

    second.setStateInformation (withoutSample.getData(), (int) withoutSample.getSize());
    EXPECT_EQ (second.getTindrelKernel().sampleBuffer.getLength(), 110348);
}

// A host saves, restores and saves again: the state's bytes stay the same.
TEST (TindrelProcessorSample, ARestoredStateSavesToTheSameBytes)
{
    // Starts from a fresh processor's state; every restore followed by a save must reproduce those
    // bytes exactly.
    TindrelProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    for (int trip = 1; trip <= 5; ++trip)
    {
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        ASSERT_TRUE (again == saved) << "round trip " << trip;
    }
}

//==============================================================================
// Deterministic fuzz of what arrives from outside: preset texts and sample texts cut short,
// with bytes flipped, with garbage inserted. Nothing may crash; a preset reads as its
// parameters (every value a finite number) or as the defaults; a sample text that is
// refused leaves the sample exactly as it was, and one cut short loads the frames it holds.
TEST (SampleStoreFuzz, DamagedPresetTextsReadSafely)
{
    TindrelProcessor processor;
    auto& parser = processor.getTindrelPresetManager().getTindrelParser();
    auto& parameters = processor.getKernel().getParameterList();
    // The default state is both the preset's content and the fallback that readPreset must return
    // for texts it cannot read.
    const auto defaults = processor.copyState();

    parser.getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 300, 44100.0, testWave));
    // Two categories and a 300-frame sample make the original text carry both an array and a
    // sample_data entry for the mutations to hit.
    const auto original = parser.writePreset (defaults, parameters, { "Keys", "Soft" })->toString().toStdString();

    std::mt19937 random (12345);
    // Uniform index below n; n of 0 is treated as 1, so an emptied text yields index 0 instead of
    // a modulo by zero.
    const auto pick = [&random] (size_t n) { return (size_t) (random() % (uint32_t) std::max<size_t> (n, 1)); };

    for (int round = 0; round < 1500; ++round)
    {
        auto text = original;

        // Four mutations in rotation: truncate, overwrite 8 random bytes, insert a run of 1 to 40
        // copies of one XML-significant character or NUL, or erase up to 200 characters.
        switch (round % 4)
        {
            case 0: text.resize (pick (text.size())); break;
            case 1: for (int k = 0; k < 8; ++k) text[pick (text.size())] = (char) random(); break;
            case 2: text.insert (pick (text.size()), std::string (1 + pick (40), (char) ("<>&\"/=x\0"[pick (8)]))); break;
            case 3: text.erase (pick (text.size()), pick (200)); break;
        }

        juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int) text.size()));
        const auto result = parser.readPreset (defaults, &document, parameters);

        // Whatever the damage, the result keeps every default parameter in order, with a finite
        // value. The only string property allowed is sample_data.
        ASSERT_EQ (result.state.getNumChildren(), defaults.getNumChildren()) << round;

        for (int i = 0; i < result.state.getNumChildren(); ++i)
        {
            const auto child = result.state.getChild (i);
            ASSERT_EQ (child.getProperty ("id"), defaults.getChild (i).getProperty ("id")) << round;
            ASSERT_TRUE (std::isfinite ((double) child.getProperty ("value"))) << round;
        }

        for (const auto& [key, value] : result.stringProperties)
            ASSERT_EQ (key, "sample_data") << round;
    }
}

TEST (SampleStoreFuzz, DamagedSampleTextsAreRefusedOrLoadSafely)
{
    TindrelDSPKernel kernel;
    TindrelPresetParser parser;
    auto& adapter = parser.getAdapter();
    adapter.setKernel (&kernel);

    adapter.loadFromReader (std::make_unique<SyntheticReader> (2, 2000, 44100.0, testWave));
    const auto text = adapter.exportBase64Wav();
    const auto wav = base64Decode (text);
    ASSERT_TRUE (parser.loadSampleFromBase64 (text));
    const auto before = fingerprintOf (kernel.sampleBuffer);
    const auto original = framesOf (kernel.sampleBuffer);
    // Same layout as before: 2000 stereo 24-bit frames at the end, 6 bytes each.
    const auto audioStart = wav.size() - 2000 * 6;   // 24-bit stereo, the audio last

    std::mt19937 random (777);
    const auto pick = [&random] (size_t n) { return (size_t) (random() % (uint32_t) std::max<size_t> (n, 1)); };

    for (int round = 0; round < 2000; ++round)
    {
        auto bytes = wav;
        bool mustRefuse = false;
        // -1 marks rounds that are not cut short. For those, frame contents are not checked and
        // only the general limits apply.
        int64_t framesHeld = -1;   // cut short: the frames the cut file still holds

        switch (round % 5)
        {
            case 0:                                                                         // cut short
                // Keeps between 0 and size − 2 bytes, so the file is always shorter than saved. A
                // cut before audioStart, or one that leaves fewer than 6 audio bytes, holds no
                // frame and must be refused.
                bytes.resize (pick (bytes.size() - 1));
                framesHeld = bytes.size() > audioStart ? (int64_t) (bytes.size() - audioStart) / 6 : 0;
                mustRefuse = framesHeld == 0;
                break;

            // Rounds 1 and 4 aim at the first 80 bytes, where the headers sit. Round 2 hits
            // anywhere, and round 3 replaces every byte.
            case 1: for (int k = 0; k < 4; ++k) bytes[pick (80)] = (char) random(); break;   // header bytes
            case 2: for (int k = 0; k < 4; ++k) bytes[pick (bytes.size())] = (char) random(); break;
            case 3: for (auto& b : bytes) b = (char) random(); mustRefuse = true; break;    // garbage
            case 4: bytes.insert (pick (80), std::string (1 + pick (16), (char) random())); break;
        }

        auto encoded = base64Encode (bytes.data(), bytes.size());

        // Every seventh round also puts one character from "=\n -_~" into the base64 itself. For
        // those rounds the exact-frame check is skipped.
        if (round % 7 == 0)
            encoded[pick (encoded.size())] = "=\n -_~"[pick (6)];

        const bool loaded = parser.loadSampleFromBase64 (encoded);
        const auto after = fingerprintOf (kernel.sampleBuffer);

        if (mustRefuse)
        {
            ASSERT_FALSE (loaded) << round;
        }

        // Any refusal, whether expected or not, must leave the buffer's fingerprint exactly as
        // before.
        if (! loaded)
        {
            ASSERT_EQ (after, before) << round;
            continue;
        }

        // An accepted load must fit the buffer's capacity, have 1 or 2 channels and contain only
        // finite samples.
        ASSERT_LE (after.length, SampleBuffer::capacity);
        ASSERT_TRUE (after.numChannels == 1 || after.numChannels == 2) << round;

        // Unless the encoding was damaged too, exactly the frames the file holds, as saved.
        if (framesHeld > 0 && round % 7 != 0)
        {
            const auto loaded = framesOf (kernel.sampleBuffer);
            ASSERT_EQ (loaded.size(), original.size()) << round;

            for (size_t c = 0; c < loaded.size(); ++c)
                ASSERT_EQ (loaded[c], std::vector<float> (original[c].begin(), original[c].begin() + framesHeld)) << round;
        }

        for (const auto& channel : framesOf (kernel.sampleBuffer))
            for (auto x : channel)
                ASSERT_TRUE (std::isfinite (x)) << round;

        // Back to the original for the next round.
        ASSERT_TRUE (parser.loadSampleFromBase64 (text));
        ASSERT_EQ (fingerprintOf (kernel.sampleBuffer), before);
    }
}
