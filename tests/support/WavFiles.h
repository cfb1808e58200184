#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A reader of a WAV file, or null where the file can't be opened (gone since it was listed,
// say): JUCE's readers read from whatever stream they are handed, null too.
inline std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return nullptr;

    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
}
