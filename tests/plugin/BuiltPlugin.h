#pragma once

// Helpers for tests that load the built VST3 bundle through the headless host, as a DAW
// would, rather than constructing the plug-in's classes.

#include "tools/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

inline juce::File builtPluginBundle()
{
    // TINDREL_PLUGIN_BINARY is <bundle>/Contents/x86_64-linux/<name>.so.
    return juce::File (TINDREL_PLUGIN_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// A fresh instance of the built plug-in; null (with a test failure) when it won't load.
inline std::unique_ptr<HeadlessHost> loadBuiltPlugin (const HostSettings& settings = {})
{
    juce::String error;
    auto host = HeadlessHost::load (builtPluginBundle(), settings, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

struct Level
{
    float peak = 0.0f;
    float rms = 0.0f;
    bool finite = true;
};

// Peak and RMS over every channel of samples [start, start + count); count -1 runs to the end.
inline Level measureLevel (const juce::AudioBuffer<float>& audio, int start = 0, int count = -1)
{
    if (count < 0)
        count = audio.getNumSamples() - start;

    Level level;
    double sumOfSquares = 0.0;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto x = audio.getSample (channel, i);
            level.finite = level.finite && std::isfinite (x);
            level.peak = std::max (level.peak, std::abs (x));
            sumOfSquares += (double) x * x;
        }
    }

    const auto n = count * audio.getNumChannels();
    level.rms = n > 0 ? (float) std::sqrt (sumOfSquares / n) : 0.0f;
    return level;
}
