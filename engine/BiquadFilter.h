#pragma once

#include "core/ProcessBlock.h"
#include "core/VectorIIR.h"

#include <vector>

// Filter frequencies are limited to this fraction of the Nyquist frequency: at and above
// Nyquist the bilinear design turns unstable, and a filter inside a feedback loop would fill
// it with infinities.
constexpr double maxFilterFrequencyRatio = 0.97;

// One biquad design: the sample rate it is for, then the normalised coefficients (a0 = 1) of
// (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefficients
{
    float sampleRate = 44100.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;

    // The last resonance and its Q: filters swept in frequency keep their resonance, and the
    // power is the dearest part of a design.
    float resonanceOfQ = 0.0f;
    float q = 1.0f;

    // Gain of the design at x = frequency / Nyquist (0..1), for response displays.
    double magnitudeAt (double x) const noexcept;
};

// Fills the coefficients for the record's sample rate. Types: 0 lowpass, 1 highpass,
// 2 bandpass, 3 notch, 4 peak (by gain), 5 low shelf and 6 high shelf (by resonance, which acts
// as the shelf gain), 7 allpass; another type leaves the record unchanged. Resonance and gain
// are in decibels (Q = 10^(resonance / 20)). The frequency is limited to
// maxFilterFrequencyRatio of Nyquist.
void computeBiquadCoefficients (BiquadCoefficients& coefficients, float frequency, float resonance, float gain, int type) noexcept;

struct BiquadFilterParameters
{
    BlockParameter frequency; // Hz
    BlockParameter resonance; // dB
    BlockParameter gain;      // dB
};

// A biquad of one type, run as `sections` identical sections in series, per channel. The
// coefficients are recomputed only when a parameter or the type changes, at most once per
// blockSize samples when both frequency and resonance come as blocks; otherwise once per call
// from the first values. Changing coefficients never clears the filter memory; only prepare
// and clearMemory do (reset keeps it).
class BiquadFilter : public MultiChannelProcessBlock<BiquadFilterParameters>
{
public:
    enum Type
    {
        lowpass,
        highpass,
        bandpass,
        notch,
        peak,
        lowShelf,
        highShelf,
        allpass
    };

    explicit BiquadFilter (int type = lowpass, int sections = 1);

    void prepare (int channels, double rate) override;
    void reset() override;
    void process (float* samples, int n, int channel, const BiquadFilterParameters& parameters) override;

    // Silences the filter memory of every channel without reallocating (reset keeps it):
    // for owners that must restart from silence, or drop a non-finite state.
    void clearMemory() noexcept;

    // Sets the channel's memory to that of a low-pass (unity gain at DC) long fed a constant
    // value, so its output continues from there; 0 silences the memory.
    void fillMemory (int channel, float value) noexcept;

    // The channel's memory, iirDelayLineSize (sections) floats; and a copy of one channel's
    // memory into another's, for owners whose channels run the same signal.
    const float* getMemory (int channel) const noexcept { return delayLines.data() + channel * vec::iirDelayLineSize (sections); }
    void copyMemory (int from, int to) noexcept;
    void setMemory (int channel, const float* memory) noexcept;

    // The taps of the filter's type for these settings, for owners that filter with them
    // themselves (the last ones are kept: asking again for the same settings costs nothing).
    const vec::BiquadTaps& tapsFor (float frequency, float resonance, float gain) noexcept;

    // The channel's memory, for owners that filter with its taps themselves.
    float* getMemory (int channel) noexcept { return delayLines.data() + channel * vec::iirDelayLineSize (sections); }

    int type;
    const int sections;

private:
    void updateCoefficients (float frequency, float resonance, float gain) noexcept;

    std::vector<float> delayLines; // per channel, vec::iirDelayLineSize (sections) floats
    float lastFrequency = 0.0f;
    float lastResonance = 0.0f;
    float lastGain = 0.0f;
    int lastType = lowpass;
    bool dirty = false;
    BiquadCoefficients coefficients;
    vec::BiquadTaps taps { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    // Prepared from the taps when process needs them.
    vec::BiquadSection section;
    bool sectionStale = false;
};
