#pragma once

#include "engine/BiquadFilter.h"
#include "engine/DelayLine.h"

// Blocks of per-sample values, each holding the block's n samples.
struct SimpleDelayParameters
{
    const float* feedback; // 0..1
    const float* freeTime; // ms
    const float* lowPass;  // Hz
    const float* highPass; // Hz
    const float* stereo;   // -1..1
};

// The master delay: free or tempo-synced time, feedback through a high-pass and a low-pass,
// and ping-pong between two lines with a stereo spread. Renders the wet signal only.
//
// With ping-pong the echoes alternate between line A (odd repeats) and line B (even repeats);
// a stereo value of 1 sends A's echoes to channel 0 and B's to channel 1, 0 sends both to both.
class SimpleDelay : public ProcessBlock
{
public:
    SimpleDelay();

    void prepare (int channels, double rate) override;
    void reset() override;

    // Replaces one channel's samples by the delay's output.
    void render (float* samples, int n, int channel, const SimpleDelayParameters& parameters) noexcept;

    void setTempo (float beatsPerMinute) noexcept { tempo = beatsPerMinute; }
    void setPingPong (bool on) noexcept;
    void setSync (bool on) noexcept { sync = on; }
    // The synced time as a fraction of a four-beat bar.
    void setSyncTime (float barFraction) noexcept { syncTime = barFraction; }

    static constexpr float maximumDelayMs = 4000.0f;

private:
    void filterFeedback (float* samples, int n, int channel, int offset, const SimpleDelayParameters& parameters) noexcept;
    void dropChannel (int channel) noexcept;

    DelayLine lineA { maximumDelayMs };
    DelayLine lineB { maximumDelayMs };
    BiquadFilter lowPass { BiquadFilter::lowpass, 1 };
    BiquadFilter highPass { BiquadFilter::highpass, 1 };
    bool pingPong = true;
    bool sync = true;
    bool clearLineB = false;
    float tempo = 120.0f;
    float syncTime = 3.0f / 16.0f;
    WorkBuffer times;
    WorkBuffer outputA;
    WorkBuffer outputB;
    WorkBuffer lineInput;
    WorkBuffer weights;
};
