/*
 * Scales one channel by its pan gain: pan 0.5 gives channel 0 gain 0.5 and channel 1 gain 1.5,
 * clamped to 1.
 */
#include "engine/PanStage.h"

#include "core/Vector.h"

PanStage::PanStage() = default;

void PanStage::render (float* block, int n, int channel, const float* pan) noexcept
{
    if (n <= 0 || (pan[0] == 0.0f && vec::isConstant (pan, n)))
        return;

    if (channel == 0)
    {
        vec::multiply (pan, -1.0f, gain, n);
        vec::add (gain.data, 1.0f, n);
    }
    else
    {
        vec::add (pan, 1.0f, gain, n);
    }

    vec::clamp (gain, 0.0f, 1.0f, n);
    vec::multiply (block, gain.data, n);
}
