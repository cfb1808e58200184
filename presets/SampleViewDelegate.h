#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// What became of a file handed to the sample store: whether the sample changed and, for
// the user, why the file was refused or which part of it loaded ("holds no audio: ...",
// completing a sentence that starts with the file's name); empty when it loaded whole.
struct SampleLoadResult
{
    bool loaded = false;
    juce::String note;
};

// How the sample display and the editor's CROP button reach the sample. The delegate
// takes every reader it is given.
class SampleViewDelegate
{
public:
    virtual ~SampleViewDelegate() = default;

    // Whether a dragged file can be dropped: false for a file that can't be loaded.
    virtual bool canLoadSample (std::unique_ptr<juce::AudioFormatReader> reader) = 0;

    // An opened or dropped file.
    virtual SampleLoadResult loadSample (std::unique_ptr<juce::AudioFormatReader> reader) = 0;

    // Keeps the part of the sample between two fractions (0..1) of its length. A part that
    // would hold no frame is refused and changes nothing; returns whether it cropped.
    virtual bool cropSample (float startFraction, float endFraction) = 0;
};
