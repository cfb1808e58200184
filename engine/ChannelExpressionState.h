#pragma once

#include "core/ProcessBlock.h"
#include "engine/RampedValue.h"

#include <array>
#include <cstdint>

// Per-MIDI-channel expression: pitch bend, pressure, slide and controller 75 of the 16
// channels. Writers (the kernel's MIDI hooks, any thread) set targets; voices read the
// block of their note's channel. Each channel's values advance once per sub-block,
// however many voices read them, so every note of a channel hears the same curve.
class ChannelExpressionState : public ProcessBlock
{
public:
    static constexpr int numMidiChannels = 16;

    ChannelExpressionState();

    // Each takes one value per channel and a curve amount (0 passes values unchanged).
    void setPitchBends (const float* values, float curve) noexcept;
    void setPressures (const float* values, float curve) noexcept;
    void setSlides (const float* values, float curve) noexcept;
    void setController75Values (const float* values, float curve) noexcept;

    // Audio thread: call once before each sub-block; the reads below then return the
    // same block for every voice of a channel until the next call.
    void beginSubBlock() noexcept { ++subBlockSerial; }

    // A channel's block of values, and whether it holds one value throughout.
    struct Block
    {
        const float* values;
        bool steady;
    };

    Block readPitchBend (int channel, int n) noexcept;
    Block readPressure (int channel, int n) noexcept;
    Block readSlide (int channel, int n) noexcept;
    Block readController75 (int channel, int n) noexcept;

private:
    enum Kind { pitchBendKind, pressureKind, slideKind, controller75Kind, numKinds };

    struct ChannelValue
    {
        RampedValue ramp { 0.0f };
        const float* block = nullptr;
        bool steady = false;
        uint64_t renderedSerial = 0;
    };

    void setValues (Kind kind, const float* values, float curve) noexcept;
    Block render (Kind kind, int channel, int n, double rampFactor) noexcept;

    std::array<std::array<ChannelValue, numMidiChannels>, numKinds> values;
    uint64_t subBlockSerial = 1;
};
