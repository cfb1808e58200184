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
//
// The record buffers take memory only once needed, and the rule for that memory is: a take
// writes only frames already faulted in (preparedFrames, from the start of both buffers). They
// are faulted in
//  - for the lead, the first leadSeconds at the prepared rate, by prepare: a take armed from
//    any thread starts at once;
//  - for the rest, by this recorder's own thread, a chunk at a time in take order, once it sees
//    "Record" wanted or a take running (it looks every few milliseconds). It goes far faster
//    than a take fills the buffers, and the lead covers its start;
//  - in an offline render (the host's non-realtime mode, which has no deadline), by the audio
//    thread itself, as far as a block needs.
// A real-time take that catches up with them (the recorder thread starved of the processor) is
// abandoned: the sample before it stays, "Record" goes off as when a take ends by itself, and
// the display is told why (getAbandonedTakes).
class SampleRecorder : private juce::TimeSliceClient
{
public:
    static constexpr int64_t maxFrames = SampleBuffer::capacity;
    static constexpr int64_t bufferFrames = maxFrames + maxBlockSize;

    // The part of the record buffers prepare faults in: the time the recorder thread has to
    // start faulting in the rest.
    static constexpr double leadSeconds = 1.0;

    // recordOff turns the "Record" parameter off when a take ends by itself (full or abandoned).
    SampleRecorder (TindrelDSPKernel& kernel, SampleBufferAdapter& adapter,
                    AudioThreadPointer<SampleDisplay>& display, std::function<void()> recordOff);
    ~SampleRecorder() override;

    // Off the audio thread, while it is stopped: faults in the lead for the rate.
    void prepare (double sampleRate);

    // Audio thread, once per segment: starts or stops a take as the kernel's "Record"
    // says, then appends n samples from start of the given channels (at most two are
    // recorded; channels the take has beyond these are silent).
    void appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample);

    // Ends a take in progress and waits until it became the sample (message thread).
    void finishPendingWork();

    // Any thread, the audio thread included: "Record" is turning on or off. Only a flag for the
    // recorder thread, which then prepares the record buffers.
    void recordRequested (bool on) noexcept { recordWanted.store (on, std::memory_order_relaxed); }

    // Whether the whole record buffers are faulted in.
    bool areBuffersPrepared() const noexcept { return preparedFrames.load (std::memory_order_acquire) >= bufferFrames; }

    // The takes abandoned so far because their memory could not be prepared in time; counted
    // once the sample before each is shown again.
    int getAbandonedTakes() const noexcept { return abandonedTakes.load (std::memory_order_acquire); }

    // For tests: holds the recorder thread's faulting in of the record buffers, as a thread
    // starved of the processor would be, or lets it go on.
    void holdPreparation (bool held) noexcept { preparationHeld.store (held); }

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
    // Ends the take by itself, as when it is full: "Record" goes off before the next take.
    void endTake();
    // Faults in whole chunks of both buffers, in take order, publishing each, until at least
    // `frames` are prepared. Never on a real-time audio thread.
    void prepareFrames (int64_t frames);
    int useTimeSlice() override;
    void writeRecordedFrames (int64_t upTo);
    void finishTake();

    TindrelDSPKernel& kernel;
    SampleBufferAdapter& adapter;
    AudioThreadPointer<SampleDisplay>& sampleView;
    std::function<void()> recordOff;

    juce::TemporaryFile recordingFile { ".wav" };
    juce::TimeSliceThread recorderThread { "Audio Recorder Thread" };

    vec::Buffer<float> recordBuffers[2];
    float* recordChannels[2] {};

    // The buffers' memory (see above). The lock keeps faulting in to one thread at a time.
    std::atomic<int64_t> preparedFrames { 0 };   // of each buffer, from the start
    std::mutex preparationLock;
    std::atomic<bool> recordWanted { false };
    std::atomic<bool> preparationHeld { false };

    // Audio thread state.
    bool recording = false;
    bool waitingForRecordOff = false;
    int takeChannels = 2;

    // Shared with the recorder thread.
    std::atomic<Session> session { Session::idle };
    std::atomic<int64_t> recordedSamples { 0 };
    std::atomic<int> takeChannelCount { 2 };
    std::atomic<double> takeSampleRate { 44100.0 };
    std::atomic<bool> takeAbandoned { false };   // set before the session stops
    std::atomic<int> abandonedTakes { 0 };

    // Held by take readers and by the recorder thread while it ends a session; never
    // taken on the audio thread.
    std::mutex takeReadMutex;

    // Recorder thread state.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int64_t writtenFrames = 0;
    bool takeOpen = false;

    JUCE_DECLARE_NON_COPYABLE (SampleRecorder)
};
