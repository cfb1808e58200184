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

// The most a sample file's reader reads from it: the longest sample (60 s at 44.1 kHz) in
// the widest frames a reader is let through (64 channels of 64 bits) takes 1.4 GB. Some
// files (under /proc) say their size is 0 and never end.
constexpr juce::int64 maxSampleFileRead = (juce::int64) 2 << 30;

// The most a format's reader reads to find the start of its audio, metadata and a FLAC
// file's cover picture included: a FLAC decoder looks for it through any junk to the end.
constexpr juce::int64 maxSampleHeadRead = 64 * 1024 * 1024;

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
