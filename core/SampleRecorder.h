#pragma once

#include "core/AudioThreadPointer.h"
#include "core/ProcessBlock.h"
#include "core/SampleBuffer.h"
#include "core/SampleDisplay.h"
#include "core/Vector.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TindrelDSPKernel;
class SampleBufferAdapter;

// Records the plug-in's input or its own output and makes the take the sample.
//
// The audio thread only copies each segment into two record buffers sized for the whole
// sample (plus one render block) and publishes how far it got. Everything else happens
// on the "Audio Recorder Thread": the temporary 16-bit WAV file is written from the
// record buffers as they fill, and when the take ends the sample is made from the
// complete in-memory copy, so a slow disk never leaves gaps in the sample.
class SampleRecorder : private juce::TimeSliceClient
{
public:
    static constexpr int64_t maxFrames = SampleBuffer::capacity;
    static constexpr int64_t bufferFrames = maxFrames + maxBlockSize;

    // Frames at the start of each record buffer that are faulted in at construction: a take
    // armed where the buffers can't be prepared at once (host automation on the audio thread)
    // starts in them while the recorder thread prepares the rest.
    static constexpr int64_t leadFrames = 16384;

    // recordFull turns the "Record" parameter off when a take fills the sample.
    SampleRecorder (TindrelDSPKernel& kernel, SampleBufferAdapter& adapter,
                    AudioThreadPointer<SampleDisplay>& display, std::function<void()> recordFull);
    ~SampleRecorder() override;

    // Audio thread, once per segment: starts or stops a take as the kernel's "Record"
    // says, then appends n samples from start of the given channels (at most two are
    // recorded; channels the take has beyond these are silent).
    void appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample);

    // Ends a take in progress and waits until it became the sample (message thread).
    void finishPendingWork();

    // Faults in every page of the record buffers, which take memory only once a take is armed:
    // the audio thread's copies must never be the first touch of a page. Off the audio thread
    // (the processor calls it when "Record" turns on on the message thread; the recorder
    // thread calls it when a take starts); only the first call does the work, and it may run
    // while a take is being written.
    void prepareBuffers() noexcept;
    bool areBuffersPrepared() const noexcept { return buffersPrepared.load (std::memory_order_acquire); }

    // A reader of a take that must not wait (the editor's waveform, which the take is shown
    // on while it grows). While the scope owns the take, its frames below
    // getReadableFrames() stay as they are: the take cannot end into a new one that
    // rewrites the buffers from the start (the recorder thread waits for the scope before
    // it lets the audio thread begin another take). Not owned, or no take running: 0.
    class TakeReadScope
    {
    public:
        explicit TakeReadScope (SampleRecorder& recorder);

        int64_t getReadableFrames() const noexcept { return readable; }

    private:
        std::unique_lock<std::mutex> lock;
        int64_t readable = 0;
    };

    // Whether the channel data is one of the take buffers (which a display then reads
    // only inside a TakeReadScope).
    bool isTakeChannel (const float* data) const noexcept
    {
        return data != nullptr && (data == recordChannels[0] || data == recordChannels[1]);
    }

    bool isRecording() const noexcept { return recording; }
    int64_t getRecordedSamples() const noexcept { return recordedSamples.load(); }
    juce::File getRecordingFile() const { return recordingFile.getFile(); }

private:
    enum class Session { idle, recording, stopping };

    void startRecording();
    void stopRecording();
    int useTimeSlice() override;
    void writeRecordedFrames (int64_t upTo);
    void finishTake();

    TindrelDSPKernel& kernel;
    SampleBufferAdapter& adapter;
    AudioThreadPointer<SampleDisplay>& sampleView;
    std::function<void()> recordFull;

    juce::TemporaryFile recordingFile { ".wav" };
    juce::TimeSliceThread recorderThread { "Audio Recorder Thread" };

    vec::Buffer<float> recordBuffers[2];
    float* recordChannels[2] {};
    std::atomic<bool> buffersPrepared { false };

    // Audio thread state.
    bool recording = false;
    bool waitingForRecordOff = false;
    int takeChannels = 2;

    // Shared with the recorder thread.
    std::atomic<Session> session { Session::idle };
    std::atomic<int64_t> recordedSamples { 0 };
    std::atomic<int> takeChannelCount { 2 };
    std::atomic<double> takeSampleRate { 44100.0 };

    // Held by take readers and by the recorder thread while it ends a session; never
    // taken on the audio thread.
    std::mutex takeReadMutex;

    // Recorder thread state.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int64_t writtenFrames = 0;
    bool takeOpen = false;

    JUCE_DECLARE_NON_COPYABLE (SampleRecorder)
};
