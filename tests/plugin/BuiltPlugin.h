#pragma once

// Helpers for tests that load the built VST3 bundle through the headless host, as a DAW
// would, rather than constructing the plug-in's classes.

#include "tools/HeadlessHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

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

// A saved session with the plug-in's own state changed by edit. That state (binary XML)
// sits inside the host's, base64 under "IComponent", followed by the VST3 wrapper's
// trailer. Empty when the session holds no such state.
inline juce::MemoryBlock withPluginState (const juce::MemoryBlock& session, const std::function<void (juce::XmlElement&)>& edit)
{
    const auto host = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize());
    auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        return {};

    juce::MemoryBlock blob;
    blob.fromBase64Encoding (component->getAllSubText().trim());
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4));
    const auto plugin = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) (8 + length));

    if (plugin == nullptr)
        return {};

    edit (*plugin);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*plugin, changed);
    changed.append (juce::addBytesToPointer (blob.getData(), 8 + length), blob.getSize() - 8 - length);

    component->deleteAllTextElements();
    component->addTextElement (changed.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*host, result);
    return result;
}

// The sample a saved session holds, as its WAV file has it.
struct SavedSample
{
    std::vector<float> left;
    double rate = 0.0;
};

inline SavedSample sampleOf (const juce::MemoryBlock& session)
{
    SavedSample sample;
    juce::String text;
    withPluginState (session, [&text] (juce::XmlElement& plugin) { text = plugin.getStringAttribute ("sample_data"); });

    juce::MemoryBlock wav;
    juce::MemoryOutputStream decoded (wav, false);
    juce::Base64::convertFromBase64 (decoded, text);
    decoded.flush();

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));

    if (reader == nullptr)
        return sample;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    sample.left.assign (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
    sample.rate = reader->sampleRate;
    return sample;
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
