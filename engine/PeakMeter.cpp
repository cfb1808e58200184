#include "engine/PeakMeter.h"

#include "core/Vector.h"

#include <algorithm>
#include <cmath>

PeakMeter::PeakMeter()
{
    for (auto& level : levels)
        level.store (-120.0f, std::memory_order_relaxed);
}

void PeakMeter::process (float* samples, int n, int channel, const ProcessBlockParameters&)
{
    if (n <= 0 || channel < 0 || channel >= maxChannels)
        return;

    float* h = history[channel];
    float level = 0.0f;

    for (int pos = 0; pos < n; pos += window)
    {
        // The history is in time order, newest last, so a chunk of any length pushes out
        // exactly the oldest samples.
        const int chunk = std::min (window, n - pos);
        vec::copy (h + chunk, h, window - chunk);
        vec::copy (samples + pos, h + window - chunk, chunk);

        const float peak = vec::findMaximumAbsolute (h, window);
        level = 20.0f * std::log10 (std::max (peak, 0.000001f));

        if (offsetMode)
            level = std::max (level + 100.0f, 0.0f);
    }

    levels[channel].store (level, std::memory_order_relaxed);
}

float PeakMeter::getLevel (int channel) const noexcept
{
    return channel >= 0 && channel < maxChannels ? levels[channel].load (std::memory_order_relaxed) : -120.0f;
}
