#pragma once

#include "core/ProcessBlock.h"
#include "core/Vector.h"

#include <atomic>

// Peak level of each of two channels over the last 1,024 samples that passed through it, in
// decibels (silence reads -120), or in offset mode decibels + 100 floored at 0. No hold or
// decay beyond the window: a peak reads until 1,024 later samples have pushed it out.
// Channels above 1 are not measured.
class PeakMeter : public MultiChannelProcessBlock<ProcessBlockParameters>
{
public:
    PeakMeter();

    // Measures the samples (unchanged).
    void process (float* samples, int n, int channel, const ProcessBlockParameters&) override;

    // Any thread: the level as of the last process call for that channel.
    float getLevel (int channel) const noexcept;

    static constexpr int window = 1024;
    static constexpr int maxChannels = 2;

    bool offsetMode = false;

private:
    // The last `window` samples in a ring, in segments whose peaks are kept: a block
    // measures only the segments it wrote.
    static constexpr int segmentLength = 64;
    static constexpr int segments = window / segmentLength;

    // A ring of the whole window, written at any block length: not a work buffer, whose
    // memory is committed only as far as the prepared block.
    vec::Buffer<float> history[maxChannels];
    int writeIndex[maxChannels] {};
    float segmentPeaks[maxChannels][segments] {};
    std::atomic<float> levels[maxChannels];
    float lastPeak[maxChannels] { -1.0f, -1.0f };   // what levels[] was worked out from (none yet)
    bool lastOffsetMode[maxChannels] {};
};
