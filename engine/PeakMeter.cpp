/*
 * Keeps each channel's last 1,024 samples in a ring of 64-sample segments with a stored peak per
 * segment. Each block rescans only the segments it touched, then takes the largest segment peak.
 * That peak becomes a decibel level, stored atomically for getLevel().
 */
#include "engine/PeakMeter.h"

#include "core/Vector.h"

#include <algorithm>
#include <cmath>

PeakMeter::PeakMeter()
{
    for (auto& ring : history)
        ring = vec::makeBuffer<float> (window);

    for (auto& level : levels)
        level.store (-120.0f, std::memory_order_relaxed);
}

void PeakMeter::process (float* samples, int n, int channel, const ProcessBlockParameters&)
{
    if (n <= 0 || channel < 0 || channel >= maxChannels)
        return;

    // Of a block longer than the window only its end stays.
    float* h = history[channel].get();
    int& at = writeIndex[channel];
    const int kept = std::min (window, n);
    const float* newest = samples + n - kept;

    for (int written = 0; written < kept;)
    {
        // A write stops at the ring's end and wraps: at = 1000 with 50 samples writes 24 there
        // (segment 15), then 26 from 0 (segment 0).
        const int m = std::min (kept - written, window - at);
        vec::copy (newest + written, h + at, m);

        // A partly written segment is rescanned whole, older samples included.
        for (int s = at / segmentLength; s <= (at + m - 1) / segmentLength; ++s)
            segmentPeaks[channel][s] = vec::findMaximumAbsolute (h + s * segmentLength, segmentLength);

        written += m;
        at = (at + m) % window;
    }

    float peak = 0.0f;

    for (const float segmentPeak : segmentPeaks[channel])
        peak = std::max (peak, segmentPeak);

    // The same peak reads the same level: no need to convert it again.
    if (peak == lastPeak[channel] && offsetMode == lastOffsetMode[channel])
        return;

    lastPeak[channel] = peak;
    lastOffsetMode[channel] = offsetMode;
    // The floor makes silence -120 dB, which offset mode turns into -20 and then floors to 0; a
    // peak of 1 reads 0 dB.
    float level = 20.0f * std::log10 (std::max (peak, 0.000001f));

    if (offsetMode)
        level = std::max (level + 100.0f, 0.0f);

    levels[channel].store (level, std::memory_order_relaxed);
}

float PeakMeter::getLevel (int channel) const noexcept
{
    return channel >= 0 && channel < maxChannels ? levels[channel].load (std::memory_order_relaxed) : -120.0f;
}
