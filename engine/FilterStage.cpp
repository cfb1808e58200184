#include "engine/FilterStage.h"

#include "core/Vector.h"
#include "engine/NoteConversions.h"

#include <algorithm>

FilterStage::FilterStage() = default;

void FilterStage::prepare (int channels, double rate)
{
    numChannels = channels;
    sampleRate = rate;
    filter.prepare (channels, rate);
    held.assign ((size_t) std::max (channels, 0), {});
    cutoffSmoother.prepare (channels, rate);
    cutoffSmoother.blockSize = maxBlockSize;
    envelope.prepare (1, rate);
}

void FilterStage::restartAt (int offset) noexcept
{
    for (auto& settings : held)
        settings.restartOffset = std::max (offset, 0);
}

void FilterStage::process (float* samples, int n, int channel, const FilterStageParameters& parameters)
{
    if (channel < 0 || channel >= (int) held.size())
        return;

    auto& settings = held[(size_t) channel];

    if (! enabled)
    {
        settings.restartOffset = -1;
        return;
    }

    // A later channel on channel 0's blocks, whose smoother stands where channel 0's stood,
    // would smooth the same cutoff the same way: the work buffer still holds it.
    constexpr int memorySize = vec::iirDelayLineSize (1);
    const float* memory = cutoffSmoother.getMemory (channel);
    const bool shared = channelsShareInputs && channel > 0 && channelZero.valid && channelZero.n == n
                     && channelZero.cutoff == parameters.cutoff && channelZero.restartOffset == settings.restartOffset
                     && std::equal (memory, memory + memorySize, channelZero.smootherMemory);

    channelZero.valid = channel == 0;

    if (channel == 0)
    {
        channelZero.n = n;
        channelZero.cutoff = parameters.cutoff;
        channelZero.restartOffset = settings.restartOffset;
        std::copy (memory, memory + memorySize, channelZero.smootherMemory);
    }

    const bool writesBack = parameters.writeBack || channel == numChannels - 1;

    if (shared)
    {
        if (writesBack)
            vec::add (parameters.cutoff, cutoffModulation.data, parameters.cutoff, n);
    }
    else
    {
        vec::add (parameters.cutoff, cutoffModulation.data, work.data, n);

        if (writesBack)
            vec::copy (work.data, parameters.cutoff, n);
    }

    int from = 0;

    if (settings.restartOffset >= 0)
    {
        from = std::min (settings.restartOffset, n);
        settings.restartOffset = -1;
        settings.remaining = 0;
        filter.fillMemory (channel, 0.0f);

        if (from < n && ! shared)
            cutoffSmoother.fillMemory (channel, work[from]);
    }

    const int m = n - from;

    if (shared)
    {
        cutoffSmoother.copyMemory (0, channel);
    }
    else
    {
        float* cutoffs = work.data + from;

        cutoffSmoother.process (cutoffs, m, channel, { BlockParameter::constant (100.0f),
                                                       BlockParameter::constant (-3.0f),
                                                       BlockParameter::constant (0.0f) });

        const float highest = frequencyToNote ((float) (sampleRate * 0.5 * maxFilterFrequencyRatio));
        vec::clamp (cutoffs, 22.0f, highest, m);

        noteToFrequency (cutoffs, cutoffs, m);
    }

    // The settings hold from one update to the next, every filter.blockSize samples.
    const auto filterPart = [&] (int start, int length)
    {
        filter.process (samples + start, length, channel, { BlockParameter::constant (settings.frequency),
                                                            BlockParameter::constant (settings.resonance),
                                                            BlockParameter::constant (0.0f) });
    };

    const int carried = std::min (settings.remaining, m);
    filterPart (from, carried);
    settings.remaining -= carried;

    const int period = (int) std::max<uint64_t> (filter.blockSize, 1);

    for (int i = from + carried; i < n; i += period)
    {
        settings.frequency = work[i];
        settings.resonance = parameters.resonance[i];
        const int length = std::min (period, n - i);
        filterPart (i, length);
        settings.remaining = period - length;
    }
}
