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

    // The history is in time order, newest last, so a block of any length pushes out exactly
    // the oldest samples; of a block longer than the window only its end stays.
    float* h = history[channel];
    const int kept = std::min (window, n);
    vec::copy (h + kept, h, window - kept);
    vec::copy (samples + n - kept, h + window - kept, kept);

    const float peak = vec::findMaximumAbsolute (h, window);
    float level = 20.0f * std::log10 (std::max (peak, 0.000001f));

    if (offsetMode)
        level = std::max (level + 100.0f, 0.0f);

    levels[channel].store (level, std::memory_order_relaxed);
}

float PeakMeter::getLevel (int channel) const noexcept
{
    return channel >= 0 && channel < maxChannels ? levels[channel].load (std::memory_order_relaxed) : -120.0f;
}
