#include "presets/SampleBufferAdapter.h"

#include "core/SampleBuffer.h"
#include "core/TindrelDSPKernel.h"
#include "presets/Base64.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    // A float as a 24-bit code, clipped to the range; a value that is no number is silence.
    int to24BitCode (float x) noexcept
    {
        return std::isfinite (x) ? (int) std::clamp (std::round (x * 8388608.0f), -8388608.0f, 8388607.0f) : 0;
    }

    // Writes the view's frames as 24-bit integers, the exact inverse of how JUCE's readers
    // turn them into floats (k / 2^23). JUCE's own float conversion scales by 2^31 - 1 and
    // so takes one step off every value from half scale up: each save would lose a little.
    bool writeAs24Bit (juce::AudioFormatWriter& writer, const SampleBuffer::View& view)
    {
        constexpr int chunk = 4096;
        std::vector<int> data ((size_t) (chunk * view.numChannels));
        std::vector<const int*> channels ((size_t) view.numChannels + 1, nullptr);

        for (int64_t start = 0; start < view.length; start += chunk)
        {
            const auto n = (int) std::min<int64_t> (chunk, view.length - start);

            for (int c = 0; c < view.numChannels; ++c)
            {
                auto* out = data.data() + c * chunk;
                const auto* in = view.channels[c] + start;

                for (int i = 0; i < n; ++i)
                    out[i] = to24BitCode (in[i]) * 256;   // the writer keeps the top 24 bits

                channels[(size_t) c] = out;
            }

            if (! writer.write (channels.data(), n))
                return false;
        }

        return true;
    }

    // f clamped to lowest..1; a fraction that is no number becomes lowest.
    float clampFraction (float f, float lowest)
    {
        return f >= lowest ? std::min (f, 1.0f) : lowest;
    }

    // Counts what a reader's stream delivers. JUCE's WAV and AIFF readers read a run of
    // frames as consecutive requests for exactly their bytes, fill whatever a cut-short file
    // lacks with zeros and report success: the bytes delivered up to the first short answer
    // are the frames the file really holds.
    class DeliveryCounter : public juce::InputStream
    {
    public:
        explicit DeliveryCounter (juce::InputStream* sourceToOwn) : source (sourceToOwn) {}

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 position) override { return source->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto bytesRead = source->read (destination, maxBytes);

            if (maxBytes > 0)
            {
                requested += maxBytes;

                if (! cameUpShort)
                {
                    delivered += std::max (bytesRead, 0);
                    cameUpShort = bytesRead < maxBytes;
                }
            }

            return bytesRead;
        }

        void startCounting() noexcept
        {
            requested = delivered = 0;
            cameUpShort = false;
        }

        // Of the frames read since startCounting (frames requested in one run), those the
        // stream held in full.
        juce::int64 framesHeld (juce::int64 frames) const noexcept
        {
            return requested > 0 ? delivered * frames / requested : 0;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        juce::int64 requested = 0, delivered = 0;
        bool cameUpShort = false;
    };

    // Puts a counter between a WAV or AIFF reader and its stream (the reader owns the
    // counter, which owns the stream); null for other readers, whose decoders read ahead.
    DeliveryCounter* countDeliveries (juce::AudioFormatReader& reader)
    {
        const auto name = reader.getFormatName();
        const bool readsExactFrames = name == juce::WavAudioFormat().getFormatName()
                                   || name == juce::AiffAudioFormat().getFormatName();

        if (! readsExactFrames || reader.input == nullptr)
            return nullptr;

        auto* counter = new DeliveryCounter (reader.input);
        reader.input = counter;
        return counter;
    }

    // "850 ms", "10.0 s".
    juce::String durationText (juce::int64 frames, double rate)
    {
        const auto seconds = (double) frames / rate;
        return seconds < 1.0 ? juce::String (juce::roundToInt (seconds * 1000.0)) + " ms"
                             : juce::String (seconds, 1) + " s";
    }

    // Whether the file behind a WAV or AIFF reader holds its first frame.
    bool holdsAFrame (juce::AudioFormatReader& reader)
    {
        if (reader.lengthInSamples <= 0)
            return false;

        auto* counter = countDeliveries (reader);

        if (counter == nullptr)
            return true;

        juce::AudioBuffer<float> frame ((int) reader.numChannels, 1);
        counter->startCounting();
        return reader.read (frame.getArrayOfWritePointers(), frame.getNumChannels(), 0, 1) && counter->framesHeld (1) == 1;
    }
}

SampleBufferAdapter::SampleBufferAdapter (int channels) : maxChannels (channels) {}

void SampleBufferAdapter::setKernel (DSPKernel* kernel)
{
    auto* tindrelKernel = dynamic_cast<TindrelDSPKernel*> (kernel);
    buffer = tindrelKernel != nullptr ? &tindrelKernel->sampleBuffer : nullptr;
}

bool SampleBufferAdapter::canLoadSample (std::unique_ptr<juce::AudioFormatReader> reader)
{
    return reader != nullptr && reader->numChannels > 0 && (int) reader->numChannels <= maxReaderChannels
        && holdsAFrame (*reader);
}

SampleLoadResult SampleBufferAdapter::loadSample (std::unique_ptr<juce::AudioFormatReader> reader)
{
    const juce::String unchanged = ": the sample is unchanged.";

    // An empty file would silence every note while nothing on screen changes.
    if (reader != nullptr && reader->lengthInSamples <= 0)
        return { false, "holds no audio" + unchanged };

    const auto outcome = load (std::move (reader));

    if (! outcome.loaded)
        return { false, (outcome.holdsNoFrame ? "is cut short before its audio" : "can't be read as audio") + unchanged };

    edited();

    if (outcome.framesLoaded < outcome.framesDeclared)
        return { true, "is cut short: only its first " + durationText (outcome.framesLoaded, outcome.sampleRate) + " of "
                           + durationText (outcome.framesDeclared, outcome.sampleRate) + " loaded." };

    return { true, {} };
}

bool SampleBufferAdapter::loadFromReader (std::unique_ptr<juce::AudioFormatReader> reader)
{
    return load (std::move (reader)).loaded;
}

SampleBufferAdapter::Outcome SampleBufferAdapter::load (std::unique_ptr<juce::AudioFormatReader> reader)
{
    Outcome outcome;

    if (reader == nullptr || buffer == nullptr)
        return outcome;

    const auto readerChannels = (int) reader->numChannels;
    const auto rate = std::trunc (reader->sampleRate);

    if (readerChannels < 1 || readerChannels > maxReaderChannels || ! std::isfinite (rate) || rate < 1.0)
        return outcome;

    const auto channels = std::min (readerChannels, maxChannels);
    const auto declared = (int) std::clamp<juce::int64> (reader->lengthInSamples, 0, SampleBuffer::capacity);
    outcome.framesDeclared = declared;
    outcome.sampleRate = rate;

    // Decoded aside: voices go on playing the current sample meanwhile, and a failed read
    // leaves it untouched.
    juce::AudioBuffer<float> audio (channels, declared);
    auto* counter = countDeliveries (*reader);

    if (counter != nullptr)
        counter->startCounting();

    if (declared > 0 && ! reader->read (audio.getArrayOfWritePointers(), channels, 0, declared))
        return outcome;

    // A file cut short: the frames it lacks are silence the reader made up.
    const auto frames = counter != nullptr ? (int) counter->framesHeld (declared) : declared;

    if (declared > 0 && frames == 0)
    {
        outcome.holdsNoFrame = true;
        return outcome;
    }

    writeSample (audio.getArrayOfReadPointers(), channels, frames, rate, {});
    outcome.loaded = true;
    outcome.framesLoaded = frames;
    return outcome;
}

bool SampleBufferAdapter::loadFrames (const float* const* channels, int numChannels, int64_t frames, double rate,
                                      const std::function<void()>& betweenPieces)
{
    const auto wholeRate = std::trunc (rate);

    if (buffer == nullptr || numChannels < 1 || ! std::isfinite (wholeRate) || wholeRate < 1.0)
        return false;

    writeSample (channels, std::min (numChannels, maxChannels), std::clamp<int64_t> (frames, 0, SampleBuffer::capacity),
                 wholeRate, betweenPieces);
    edited();
    return true;
}

void SampleBufferAdapter::writeSample (const float* const* channels, int numChannels, int64_t frames, double rate,
                                       const std::function<void()>& betweenPieces)
{
    // A piece copies in well under a millisecond on an idle machine.
    constexpr int64_t pieceFrames = 65536;

    SampleBuffer::WriteScope write (*buffer);

    for (int64_t from = 0; from < frames; from += pieceFrames)
    {
        if (from > 0 && betweenPieces)
            betweenPieces();

        const auto n = std::min (pieceFrames, frames - from);
        write.prepareFrames (numChannels, from, n);

        // Corrupt floating-point files can hold NaNs and infinities, which would stick in the
        // voices' filters.
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* in = channels[c] + from;
            auto* out = write.getChannel (c) + from;

            for (int64_t i = 0; i < n; ++i)
                out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
        }
    }

    write.setNumChannels (numChannels);
    write.setSampleRate (rate);
    write.setLength (frames);
    showOnView (write.getChannels(), numChannels, frames);
}

bool SampleBufferAdapter::cropSample (float startFraction, float endFraction)
{
    if (buffer == nullptr)
        return false;

    const auto a = clampFraction (startFraction, 0.0f);
    const auto b = clampFraction (endFraction, a);

    // Cropping to nothing would lose the sample: refused before the voices are held.
    if (! (a < b))
        return false;

    SampleBuffer::WriteScope write (*buffer);
    const auto length = (float) write.getLength();

    // A reversed sample is shown and played mirrored, so the fractions count from its end.
    const auto reversed = write.isReversed();
    const auto start = (int64_t) (length * (reversed ? 1.0f - b : a));
    const auto end = (int64_t) (length * (reversed ? 1.0f - a : b));
    const auto newLength = end - start;

    // A part too short to hold a frame.
    if (newLength <= 0)
        return false;

    for (int c = 0; c < SampleBuffer::maxChannels; ++c)
        std::memmove (write.getChannel (c), write.getChannel (c) + start, (size_t) newLength * sizeof (float));

    write.setLength (newLength);
    showOnView (write.getChannels(), write.getNumChannels(), newLength);
    edited();
    return true;
}

std::string SampleBufferAdapter::exportBase64Wav()
{
    if (buffer == nullptr)
        return {};

    // Written to memory: nothing on disk can fail and silently drop the sample.
    juce::MemoryBlock wav;

    {
        const SampleBuffer::LockedReadScope read (*buffer);
        const auto& view = read.getView();

        auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), view.sampleRate, (unsigned int) view.numChannels, 24, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release();   // the writer owns it now

        if (! writeAs24Bit (*writer, view))
            return {};
    }

    return base64Encode (wav.getData(), wav.getSize());
}

void SampleBufferAdapter::edited()
{
    if (sampleEdited)
        sampleEdited();
}

void SampleBufferAdapter::attachView (SampleDisplay* view)
{
    sampleView.set (view);

    if (view != nullptr)
        showSample();
}

void SampleBufferAdapter::showSample()
{
    if (buffer != nullptr)
    {
        const SampleBuffer::LockedReadScope read (*buffer);
        showOnView (buffer->getChannelArrays(), read.getView().numChannels, read.getView().length);
    }
}

void SampleBufferAdapter::detachView (SampleDisplay* view)
{
    sampleView.clearAndWaitIf (view);
}

void SampleBufferAdapter::showOnView (float* const* channels, int numChannels, int64_t length)
{
    const AudioThreadPointer<SampleDisplay>::Access view (sampleView);

    if (view)
        view->setSampleBuffer (channels, numChannels, length);
}
