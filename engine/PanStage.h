#pragma once

#include "core/ProcessBlock.h"

// The voice's balance: pan -1 is full left, +1 full right, 0 leaves both channels at unity;
// each side only ever loses level (channel 0 gain 1 - pan, others 1 + pan, within 0..1).
class PanStage
{
public:
    PanStage();
    virtual ~PanStage() = default;

    // Scales one channel's block in place by the pan block's gain for that channel.
    void render (float* block, int n, int channel, const float* pan) noexcept;

    WorkBuffer panBuffer; // the owner's pan signal
    WorkBuffer gain;
};
