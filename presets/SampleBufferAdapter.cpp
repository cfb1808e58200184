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
}

SampleBufferAdapter::SampleBufferAdapter (int channels) : maxChannels (channels) {}

void SampleBufferAdapter::setKernel (DSPKernel* kernel)
{
    auto* tindrelKernel = dynamic_cast<TindrelDSPKernel*> (kernel);
    buffer = tindrelKernel != nullptr ? &tindrelKernel->sampleBuffer : nullptr;
}

bool SampleBufferAdapter::canLoadSample (std::unique_ptr<juce::AudioFormatReader> reader)
{
    return reader != nullptr;
}

void SampleBufferAdapter::loadSample (std::unique_ptr<juce::AudioFormatReader> reader)
{
    loadFromReader (std::move (reader));
}

bool SampleBufferAdapter::loadFromReader (std::unique_ptr<juce::AudioFormatReader> reader,
                                          const std::function<bool()>& readWasComplete)
{
    if (reader == nullptr || buffer == nullptr)
        return false;

    const auto readerChannels = (int) reader->numChannels;
    const auto rate = std::trunc (reader->sampleRate);

    if (readerChannels < 1 || readerChannels > maxReaderChannels || ! std::isfinite (rate) || rate < 1.0)
        return false;

    const auto channels = std::min (readerChannels, maxChannels);
    const auto frames = (int) std::clamp<juce::int64> (reader->lengthInSamples, 0, SampleBuffer::capacity);

    // Decoded aside: voices go on playing the current sample meanwhile, and a failed read
    // leaves it untouched.
    juce::AudioBuffer<float> audio (channels, frames);

    if (frames > 0 && ! reader->read (audio.getArrayOfWritePointers(), channels, 0, frames))
        return false;

    if (readWasComplete && ! readWasComplete())
        return false;

    // Corrupt floating-point files can hold NaNs and infinities, which would stick in the
    // voices' filters.
    for (int c = 0; c < channels; ++c)
    {
        auto* data = audio.getWritePointer (c);
        std::replace_if (data, data + frames, [] (float x) { return ! std::isfinite (x); }, 0.0f);
    }

    SampleBuffer::WriteScope write (*buffer);
    write.prepareFrames (channels, frames);

    for (int c = 0; c < channels; ++c)
        std::copy_n (audio.getReadPointer (c), frames, write.getChannel (c));

    write.setNumChannels (channels);
    write.setSampleRate (rate);
    write.setLength (frames);
    showOnView (write.getChannels(), channels, frames);
    return true;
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

void SampleBufferAdapter::attachView (SampleDisplay* view)
{
    sampleView.set (view);

    if (buffer != nullptr && view != nullptr)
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
