#pragma once

#include "presets/PresetParser.h"
#include "presets/SampleBufferAdapter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The instrument's parser: presets and host states carry the sample as the base64 text of
// a WAV file under "sample_data"; without one they get the default sample.
class TindrelPresetParser : public PresetParser
{
public:
    // The longest sample text loaded: room for 60 s of stereo 32-bit audio.
    static constexpr size_t maxSampleTextLength = 32 * 1024 * 1024;

    TindrelPresetParser();

    void appendPresetExtras (juce::XmlElement& dict) override;
    void writeStateExtras (juce::ValueTree& state) override;
    bool readStateExtras (const juce::XmlElement& stateXml) override;

    // Loads the sample a preset or host state carries, or the default sample for the empty
    // text. A text that is too long, or that decodes into nothing readable (a WAV or AIFF
    // file cut short before its audio included), changes nothing; a file cut short later
    // loads the frames it holds. Returns whether the sample changed.
    bool loadSampleFromBase64 (const juce::String& text);

    // Loads an audio file in any of the formats of formatManager.
    bool loadSampleFile (const juce::File& file);

    SampleBufferAdapter& getAdapter() const noexcept { return *adapter; }

    const juce::String sampleKey { "sample_data" };

    // WAV, AIFF, FLAC and Ogg Vorbis; the recorder makes its readers here too.
    juce::AudioFormatManager formatManager;

private:
    bool loadFromStream (std::unique_ptr<juce::InputStream> stream);

    std::unique_ptr<SampleBufferAdapter> adapter;
};

static_assert ((juce::int64) TindrelPresetParser::maxSampleTextLength + 48 * 1024 <= maxPresetFileSize,
               "a preset file holds the longest sample text and every value beside it");
