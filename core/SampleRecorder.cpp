#include "core/SampleRecorder.h"

#include "core/TindrelDSPKernel.h"
#include "presets/SampleBufferAdapter.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
    // Chunks of whole pages (the buffers start on a page): a page is never faulted in beside
    // the take writing it.
    constexpr int64_t chunkFrames = 65536;

    // Reads a take straight from the record buffers.
    class RecordedTakeReader : public juce::AudioFormatReader
    {
    public:
        RecordedTakeReader (const float* const* takeChannels, int channels, int64_t frames, double rate)
            : juce::AudioFormatReader (nullptr, "Recording"), source (takeChannels)
        {
            sampleRate = rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = frames;
            numChannels = (unsigned int) channels;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

                if (c < (int) numChannels)
                    std::copy_n (source[c] + startSampleInFile, numSamples, dest);
                else
                    std::fill_n (dest, numSamples, 0.0f);
            }

            return true;
        }

    private:
        const float* const* source;
    };
}

SampleRecorder::SampleRecorder (TindrelDSPKernel& k, SampleBufferAdapter& a,
                                AudioThreadPointer<SampleDisplay>& display, std::function<void()> off)
    : kernel (k), adapter (a), sampleView (display), recordOff (std::move (off)),
      recordBuffers { vec::makeUntouchedBuffer<float> (bufferFrames), vec::makeUntouchedBuffer<float> (bufferFrames) }
{
    recordChannels[0] = recordBuffers[0].get();
    recordChannels[1] = recordBuffers[1].get();

    recorderThread.addTimeSliceClient (this);
    recorderThread.startThread();
}

SampleRecorder::~SampleRecorder()
{
    finishPendingWork();
    recorderThread.removeTimeSliceClient (this);
    recorderThread.stopThread (2000);
}

void SampleRecorder::prepare (double sampleRate)
{
    prepareFrames ((int64_t) std::ceil (sampleRate * leadSeconds));
}

//==============================================================================
void SampleRecorder::appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample)
{
    const bool wanted = kernel.recordEnabled;

    if (! wanted)
        waitingForRecordOff = false;

    if (! recording && wanted && ! waitingForRecordOff && session.load (std::memory_order_acquire) == Session::idle)
        startRecording();
    else if (recording && ! wanted)
        stopRecording();

    // Without a source channel there is nothing to take.
    if (! recording || numChannels <= 0 || numSamples <= 0)
        return;

    const auto position = recordedSamples.load (std::memory_order_relaxed);

    if (position + numSamples > preparedFrames.load (std::memory_order_acquire))
    {
        // In real time the take would touch memory not faulted in: it is dropped whole rather
        // than cut short. Offline there is no deadline to miss.
        if (! kernel.nonRealtime)
        {
            takeAbandoned.store (true, std::memory_order_relaxed);
            endTake();
            return;
        }

        prepareFrames (position + numSamples);
    }

    for (int c = 0; c < takeChannels; ++c)
    {
        auto* destination = recordChannels[c] + position;

        if (c < numChannels && channels[c] != nullptr)
            vec::copy (channels[c] + startSample, destination, numSamples);
        else
            vec::zero (destination, numSamples);
    }

    if (position > 0)
    {
        AudioThreadPointer<SampleDisplay>::Access view (sampleView);

        if (view)
            view->setSampleBuffer (recordChannels, takeChannels, position);
    }

    recordedSamples.store (position + numSamples, std::memory_order_release);

    if (position + numSamples > maxFrames)
        endTake();
}

void SampleRecorder::endTake()
{
    stopRecording();
    waitingForRecordOff = true;
    recordOff();
}

void SampleRecorder::startRecording()
{
    takeChannels = std::clamp (kernel.numChannels, 1, 2);
    takeChannelCount.store (takeChannels);
    takeSampleRate.store (kernel.sampleRate);
    recordedSamples.store (0);
    recording = true;
    session.store (Session::recording, std::memory_order_release);
}

void SampleRecorder::stopRecording()
{
    recording = false;
    session.store (Session::stopping, std::memory_order_release);
}

void SampleRecorder::finishPendingWork()
{
    if (recording)
        stopRecording();

    while (session.load (std::memory_order_acquire) != Session::idle && recorderThread.isThreadRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void SampleRecorder::prepareFrames (int64_t frames)
{
    const std::lock_guard<std::mutex> hold (preparationLock);

    // Each chunk is published as it is done: a take may be writing the frames before it. Nothing
    // else touches the chunk meanwhile, so each page is written too.
    for (auto from = preparedFrames.load (std::memory_order_relaxed); from < std::min (frames, bufferFrames); from += chunkFrames)
    {
        const auto n = std::min (chunkFrames, bufferFrames - from);

        for (auto* channel : recordChannels)
            vec::prefaultAndWrite (channel + from, (size_t) n * sizeof (float));

        preparedFrames.store (from + n, std::memory_order_release);
    }
}

SampleRecorder::TakeReadScope::TakeReadScope (SampleRecorder& recorder)
    : lock (recorder.takeReadMutex, std::try_to_lock)
{
    // While this lock is held the session cannot turn idle, so no new take starts.
    if (lock.owns_lock() && recorder.session.load (std::memory_order_acquire) != Session::idle)
        readable = recorder.recordedSamples.load (std::memory_order_acquire);
}

//==============================================================================
int SampleRecorder::useTimeSlice()
{
    const auto state = session.load (std::memory_order_acquire);

    // One chunk a call, ahead of the take: a session waiting to end waits for one chunk at most.
    const bool preparing = (state != Session::idle || recordWanted.load (std::memory_order_relaxed))
                        && ! preparationHeld.load() && ! areBuffersPrepared();

    if (preparing)
        prepareFrames (preparedFrames.load (std::memory_order_relaxed) + 1);

    if (state == Session::idle)
        return preparing ? 0 : 20;

    if (! takeOpen)
    {
        recordingFile.getFile().deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (recordingFile.getFile(), 32768);

        if (stream->openedOk())
        {
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), takeSampleRate.load(), (unsigned int) takeChannelCount.load(), 16, {}, 0));

            if (writer != nullptr)
                stream.release();
        }

        writtenFrames = 0;
        takeOpen = true;
    }

    writeRecordedFrames (std::min (recordedSamples.load (std::memory_order_acquire), maxFrames));

    if (state == Session::stopping)
    {
        finishTake();

        // Idle lets the audio thread start the next take over the same buffers, so no
        // reader may still be inside this one.
        const std::lock_guard<std::mutex> lock (takeReadMutex);
        session.store (Session::idle, std::memory_order_release);
    }

    return preparing ? 0 : 5;
}

void SampleRecorder::writeRecordedFrames (int64_t upTo)
{
    if (writer != nullptr && upTo > writtenFrames)
    {
        const float* from[2] = { recordChannels[0] + writtenFrames, recordChannels[1] + writtenFrames };
        writer->writeFromFloatArrays (from, takeChannelCount.load(), (int) (upTo - writtenFrames));
    }

    writtenFrames = std::max (writtenFrames, upTo);
}

void SampleRecorder::finishTake()
{
    writer.reset();
    takeOpen = false;

    // An abandoned take leaves the sample as it was, shown again in the take's place.
    if (takeAbandoned.exchange (false, std::memory_order_relaxed))
    {
        adapter.showSample();
        abandonedTakes.fetch_add (1, std::memory_order_release);
        return;
    }

    const auto frames = std::min (recordedSamples.load (std::memory_order_acquire), maxFrames);

    // A take without frames keeps the current sample.
    if (frames > 0)
        adapter.loadFromReader (std::make_unique<RecordedTakeReader> (recordChannels, takeChannelCount.load(), frames, takeSampleRate.load()));
}
