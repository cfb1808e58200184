#pragma once

#include "core/AudioThreadPointer.h"
#include "core/SampleDisplay.h"
#include "presets/SampleViewDelegate.h"

#include <functional>
#include <memory>
#include <string>

class DSPKernel;
class SampleBuffer;

// Writes the kernel's sample: loads it from audio readers, crops it and exports it as
// the base64 text of a 24-bit WAV file. After every load and crop it shows the sample on
// the attached display.
//
// Loads, crops and exports may run on any thread but the audio thread (they wait for
// the block being rendered to finish with the sample).
class SampleBufferAdapter : public SampleViewDelegate
{
public:
    // Readers with more channels than this are refused: no real file has them, and JUCE's
    // WAV reader can't read frames larger than its 5,760-byte buffer.
    static constexpr int maxReaderChannels = 64;

    explicit SampleBufferAdapter (int maxChannels = 2);

    // Runs once a file loaded (loadSample), a crop or a take (loadFrames) changed the sample, on
    // the thread that changed it; not for a sample read from a saved state or a preset
    // (loadFromReader), whose reader accounts for it. Set before the adapter is used.
    std::function<void()> sampleEdited;

    // The kernel whose sample is written (a TindrelDSPKernel); until then nothing loads.
    void setKernel (DSPKernel* kernel);

    // A file the user opened or dropped: one without frames (or whose file holds none of
    // those it declares) is refused, and canLoadSample turns its drag away.
    bool canLoadSample (std::unique_ptr<juce::AudioFormatReader> reader) override;
    SampleLoadResult loadSample (std::unique_ptr<juce::AudioFormatReader> reader) override;

    // Fractions outside 0..1 are clamped into the sample; a start at or past the end (or a
    // part too short to hold a frame) is refused and leaves the sample as it was.
    bool cropSample (float startFraction, float endFraction) override;

    // Replaces the sample by the reader's audio: at most maxChannels channels and
    // SampleBuffer::capacity frames, the rate truncated to whole hertz. The audio is decoded
    // aside first: a reader that fails leaves the current sample as it was. Returns whether
    // the sample changed.
    //
    // A WAV or AIFF file cut short loads only the frames it holds; one that holds none of
    // the frames it declares is refused. A reader that declares no frames gives an empty
    // sample (a saved empty sample restores as it was).
    bool loadFromReader (std::unique_ptr<juce::AudioFormatReader> reader);

    // Replaces the sample by frames in memory (a take just recorded), as loadFromReader does
    // with a reader of them, but straight into the sample and piece by piece: betweenPieces runs
    // between two pieces, on this thread, so that it may see to other work meanwhile. The voices
    // hear no sample until the last piece is in, as during any load. Values that are no number
    // become silence.
    bool loadFrames (const float* const* channels, int numChannels, int64_t frames, double rate,
                     const std::function<void()>& betweenPieces);

    // The sample as the base64 text of a WAV file (24-bit PCM, its channels and rate);
    // empty without a kernel. Loading the text and exporting again gives the same text.
    std::string exportBase64Wav();

    // The editor's sample display: attaching shows the current sample on it; detaching
    // returns once no load or crop still uses it.
    void attachView (SampleDisplay* view);
    void detachView (SampleDisplay* view);

    // Shows the current sample on the attached display again (after a take stood in for it).
    // Not on the audio thread.
    void showSample();

private:
    struct Outcome
    {
        bool loaded = false;
        int64_t framesDeclared = 0;   // at most SampleBuffer::capacity
        int64_t framesLoaded = 0;
        double sampleRate = 0.0;
        bool holdsNoFrame = false;    // declares frames, but its file holds none of them
    };

    Outcome load (std::unique_ptr<juce::AudioFormatReader> reader);

    // Writes the frames into the sample, a piece at a time (see loadFrames), and shows it.
    void writeSample (const float* const* channels, int numChannels, int64_t frames, double rate,
                      const std::function<void()>& betweenPieces);
    void showOnView (float* const* channels, int numChannels, int64_t length);
    void edited();

    SampleBuffer* buffer = nullptr;
    AudioThreadPointer<SampleDisplay> sampleView;
    const int maxChannels;
};
