#pragma once

#include "core/AudioThreadPointer.h"
#include "core/LazyMemory.h"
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
// The record buffers take memory only once a take is armed. Their first leadFrames frames are
// faulted in at construction; the rest is a LazyMemory, faulted in at once when "Record" turns
// on on the message thread, else by the memory thread when a take starts (armed by host
// automation). A take writes only frames faulted in: the lead frames at once, then as far as
// the memory thread has got, which works in take order and far faster than a take fills the
// buffers. Should a take ever catch up with it (an offline render racing a starved thread), the
// take ends there, as a full take does.
class SampleRecorder : private juce::TimeSliceClient
{
public:
    static constexpr int64_t maxFrames = SampleBuffer::capacity;
    static constexpr int64_t bufferFrames = maxFrames + maxBlockSize;

    // Frames at the start of each record buffer that are faulted in at construction: a take
    // armed where the buffers can't be prepared at once (host automation on the audio thread)
    // starts in them while the memory thread prepares the rest.
    static constexpr int64_t leadFrames = 16384;

    // recordFull turns the "Record" parameter off when a take ends by itself (full).
    SampleRecorder (TindrelDSPKernel& kernel, SampleBufferAdapter& adapter,
                    AudioThreadPointer<SampleDisplay>& display, std::function<void()> recordFull);
    ~SampleRecorder() override;

    // Audio thread, once per segment: starts or stops a take as the kernel's "Record"
    // says, then appends n samples from start of the given channels (at most two are
    // recorded; channels the take has beyond these are silent).
    void appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample);

    // Ends a take in progress and waits until it became the sample (message thread).
    void finishPendingWork();

    // Any thread, before "Record" turning on or off reaches the audio thread: with mayFaultIn
    // (the message thread, which a user arms from) the record buffers are faulted in before
    // this returns (LazyMemory::switchRequested).
    void recordRequested (bool on, bool mayFaultIn) { bufferMemory.switchRequested (on, mayFaultIn); }
    bool areBuffersPrepared() const noexcept { return bufferMemory.isReady(); }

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
    // The buffer memory's faulting in: the frames past the lead, in take order.
    void prepareBuffers() noexcept;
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
    std::atomic<int64_t> preparedFrames { leadFrames };   // of each buffer, from the start
    LazyMemory bufferMemory { [this] { prepareBuffers(); } };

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
