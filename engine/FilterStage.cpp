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
    smoother.setTaps (cutoffSmoother.tapsFor (100.0f, -3.0f, 0.0f));
    envelope.prepare (1, rate);
}

void FilterStage::restartAt (int offset) noexcept
{
    for (auto& settings : held)
        settings.restartOffset = std::max (offset, 0);
}

void FilterStage::process (float* samples, int n, int channel, const FilterStageParameters& parameters)
{
    vec::IIRLane lane;

    if (prepareLane (samples, n, channel, parameters, lane))
        vec::iirFilterLanes (&lane, 1, sections, n);
}

bool FilterStage::prepareLane (float* samples, int n, int channel, const FilterStageParameters& parameters, vec::IIRLane& lane)
{
    if (channel < 0 || channel >= (int) held.size())
        return false;

    auto& settings = held[(size_t) channel];

    if (! enabled)
    {
        settings.restartOffset = -1;
        return false;
    }

    // A later channel on channel 0's blocks, whose smoother stands where channel 0's stood and
    // whose updates fall where channel 0's fell, would smooth the same cutoff the same way and
    // take the same frequencies: channel 0's are still held.
    constexpr int memorySize = vec::iirDelayLineSize (1);
    const float* memory = cutoffSmoother.getMemory (channel);
    const bool shared = channelsShareInputs && channel > 0 && channelZero.valid && channelZero.n == n
                     && channelZero.cutoff == parameters.cutoff && channelZero.restartOffset == settings.restartOffset
                     && channelZero.remaining == settings.remaining
                     && std::equal (memory, memory + memorySize, channelZero.smootherMemory);

    channelZero.valid = channel == 0;

    if (channel == 0)
    {
        channelZero.n = n;
        channelZero.cutoff = parameters.cutoff;
        channelZero.restartOffset = settings.restartOffset;
        channelZero.remaining = settings.remaining;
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

    // The settings hold from one update to the next, every updatePeriod samples: the first
    // update of this call follows what is left of the last one's.
    constexpr int period = updatePeriod;
    const int carried = std::min (settings.remaining, m);
    const int updates = (m - carried + period - 1) / period;

    if (shared)
    {
        cutoffSmoother.copyMemory (0, channel);
    }
    else
    {
        // The smoother is read only where the filter takes a cutoff. Padded to whole groups of
        // eight, the conversion below rounds each value as it would within a full block.
        const int padded = std::min ((updates + 7) / 8 * 8, (int) updateFrequencies.size());

        for (int j = 0; j < padded; ++j)
            updatePoints[(size_t) j] = carried + std::min (j, updates - 1) * period;

        if (m > 0)
            vec::iirFilterAt (smoother, cutoffSmoother.getMemory (channel), work.data + from, m, updatePoints.data(), padded,
                              updateFrequencies.data());

        const float highest = frequencyToNote ((float) (sampleRate * 0.5 * maxFilterFrequencyRatio));
        vec::clamp (updateFrequencies.data(), 22.0f, highest, padded);
        noteToFrequency (updateFrequencies.data(), updateFrequencies.data(), padded);
    }

    // Channel 0 keeps the taps of each part; a channel sharing its inputs filters with them
    // where its settings are channel 0's, instead of working the same taps out again.
    const bool keepsTaps = channelsShareInputs && channel == 0;
    const bool takesTaps = shared;
    int part = 0;
    int changes = 0;

    if (keepsTaps)
        takenTapsCount = 0;

    const auto filterPart = [&] (int start, int length)
    {
        if (length <= 0)
            return;

        const int index = part++;
        const vec::BiquadTaps* taps = nullptr;

        if (takesTaps && index < takenTapsCount)
        {
            const auto& taken = takenTaps[(size_t) index];

            if (taken.frequency == settings.frequency && taken.resonance == settings.resonance && taken.type == filter.type)
                taps = &taken.taps;
        }

        if (taps == nullptr)
        {
            taps = &filter.tapsFor (settings.frequency, settings.resonance, 0.0f);

            if (keepsTaps && index < maxParts)
            {
                takenTaps[(size_t) index] = { settings.frequency, settings.resonance, filter.type, *taps };
                takenTapsCount = index + 1;
            }
        }

        if (changes < maxParts)
            laneChanges[(size_t) changes++] = { start, *taps };
    };

    filterPart (from, carried);
    settings.remaining -= carried;

    for (int j = 0; j < updates; ++j)
    {
        const int i = from + carried + j * period;
        settings.frequency = updateFrequencies[(size_t) j];
        settings.resonance = parameters.resonance[i];
        const int length = std::min (period, n - i);
        filterPart (i, length);
        settings.remaining = period - length;
    }

    lane = { samples, filter.getMemory (channel), laneChanges.data(), changes };
    return changes > 0;
}
