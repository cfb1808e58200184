/*
 * Keeps one ramped value per expression kind and MIDI channel. The setters shape incoming values
 * by a bipolar curve and retarget the ramps. render advances each ramp at most once per sub-block
 * and caches its block, so every voice on a channel reads the same values until beginSubBlock
 * bumps the serial.
 */
#include "engine/ChannelExpressionState.h"

#include "core/Curve.h"

#include <cmath>

namespace
{
    // Ramp lengths in seconds; controller 75 jumps.
    constexpr double pitchBendRamp = 0.0125;
    // At 48 kHz the ramps are floor (48000 * 0.0125) = 600 samples for pitch bend, 3840 for
    // pressure and 1176 for slide.
    constexpr double pressureRamp = 0.08;
    constexpr double slideRamp = 0.0245;
    constexpr double controller75Ramp = 0.0;
}

ChannelExpressionState::ChannelExpressionState() = default;

// newValues must hold 16 values. A shaped value equal to the current target is not passed to the
// ramp again.
void ChannelExpressionState::setValues (Kind kind, const float* newValues, float curve) noexcept
{
    for (int c = 0; c < numMidiChannels; ++c)
    {
        const auto shaped = applyBipolarCurve (newValues[c], curve);
        auto& ramp = values[(size_t) kind][(size_t) c].ramp;

        if (shaped != ramp.getTarget())
            ramp.setControllerTarget (shaped);
    }
}

void ChannelExpressionState::setPitchBends (const float* v, float curve) noexcept { setValues (pitchBendKind, v, curve); }
void ChannelExpressionState::setPressures (const float* v, float curve) noexcept { setValues (pressureKind, v, curve); }
void ChannelExpressionState::setSlides (const float* v, float curve) noexcept { setValues (slideKind, v, curve); }
void ChannelExpressionState::setController75Values (const float* v, float curve) noexcept { setValues (controller75Kind, v, curve); }

ChannelExpressionState::Block ChannelExpressionState::render (Kind kind, int channel, int n, double rampFactor) noexcept
{
    // The mask folds any channel into 0..15, so channel 17 reads channel 1.
    auto& value = values[(size_t) kind][(size_t) (channel & (numMidiChannels - 1))];

    // The serial starts at 1 and renderedSerial at 0, so the first read renders. A later read in
    // the same sub-block returns the cached block whatever n it passes.
    if (value.renderedSerial != subBlockSerial || value.block == nullptr)
    {
        value.ramp.startRamp ((uint64_t) std::floor (sampleRate * rampFactor));
        bool changed = false;
        value.block = value.ramp.renderBlock (n, changed);
        value.steady = value.ramp.isBlockConstant();
        value.renderedSerial = subBlockSerial;
    }

    return { value.block, value.steady };
}

auto ChannelExpressionState::readPitchBend (int channel, int n) noexcept -> Block { return render (pitchBendKind, channel, n, pitchBendRamp); }
auto ChannelExpressionState::readPressure (int channel, int n) noexcept -> Block { return render (pressureKind, channel, n, pressureRamp); }
auto ChannelExpressionState::readSlide (int channel, int n) noexcept -> Block { return render (slideKind, channel, n, slideRamp); }
auto ChannelExpressionState::readController75 (int channel, int n) noexcept -> Block { return render (controller75Kind, channel, n, controller75Ramp); }

