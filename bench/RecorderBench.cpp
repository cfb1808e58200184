// A punch-in right after a full take: what making the full take the sample costs, and whether
// the take armed meanwhile, which records into the second slot, stays ahead of its memory.
//
// Each iteration records a take of the whole capacity less one block (far faster than real time,
// once the recorder's thread has faulted in the first slot), switches "Record" off and, in the
// next block, on again. The second take then records in real time (blocks of 512 at the rate given
// as the argument, each at its time) until the first is the sample and a second more. Per
// iteration: the close, from the block that switched the full take off until the sample is that
// take (looked at every millisecond); and the least time the running take had faulted in ahead of
// it, looked at after every block of it while the full take closed. Reported: the longest close
// and its mean (close_ms_longest, close_ms), the least time ahead over all iterations
// (ahead_ms_least), and the takes dropped (dropped_takes: a take that reaches memory not faulted
// in is dropped whole). Run it with every core kept busy (a busy loop per core beside it), as on
// a loaded machine.

#include "core/SampleDisplay.h"
#include "core/TindrelProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    // Keeps the channel the recorder last showed: the running take's.
    struct ShownTake : SampleDisplay
    {
        void setSampleBuffer (float* const* channels, int, int64_t) override { channel.store (channels[0]); }
        std::atomic<const float*> channel { nullptr };
    };

    void switchRecord (TindrelProcessor& processor, bool on)
    {
        processor.getParameterState().getParameter ("Record")->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }
}

void BM_recorder_punch_in_after_a_full_take (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    constexpr int blockSize = 512;
    const auto rate = (double) state.range (0);
    const auto blockTime = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (blockSize / rate));

    TindrelProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    ShownTake shown;
    processor.sampleViewContainer.set (&shown);
    auto& recorder = processor.getRecorder();
    auto& sample = processor.getTindrelKernel().sampleBuffer;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;

    const auto render = [&]
    {
        for (int i = 0; i < blockSize; ++i)
        {
            phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 440.0 / rate, 2.0 * juce::MathConstants<double>::pi);
            buffer.setSample (0, i, 0.5f * (float) std::sin (phase));
            buffer.setSample (1, i, 0.5f * (float) std::sin (phase));
        }

        midi.clear();
        processor.processBlock (buffer, midi);
    };

    double longestClose = 0.0, closeSum = 0.0, leastAhead = std::numeric_limits<double>::max();

    for (auto _ : state)
    {
        // The full take, as fast as the blocks render.
        switchRecord (processor, true);
        render();

        while (! recorder.areBuffersPrepared())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const auto fullBlocks = (int) (SampleBuffer::capacity / blockSize) - 1;

        for (int block = 1; block < fullBlocks; ++block)
            render();

        const auto fullFrames = recorder.getRecordedSamples();
        const auto* fullTake = shown.channel.load();

        // Off, and on again in the next block: the punch-in records beside the full take.
        switchRecord (processor, false);
        auto next = clock::now();
        const auto closeStart = next;
        render();
        switchRecord (processor, true);
        bool closed = false;
        auto closedAt = next;
        auto stopAt = clock::time_point::max();

        while (clock::now() < stopAt)
        {
            next += blockTime;
            render();

            if (! closed && shown.channel.load() != fullTake)
            {
                const auto ahead = recorder.getPreparedFrames (shown.channel.load()) - recorder.getRecordedSamples();
                leastAhead = std::min (leastAhead, recorder.isRecording() ? (double) ahead / rate * 1000.0 : 0.0);
            }

            while (clock::now() < next)
            {
                if (! closed && sample.getLength() == fullFrames)
                {
                    closed = true;
                    closedAt = clock::now();
                    stopAt = closedAt + std::chrono::seconds (1);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            // A dropped take, or a close that never ends.
            if (! recorder.isRecording() || clock::now() - closeStart > std::chrono::seconds (30))
                break;
        }

        while (! closed && clock::now() - closeStart < std::chrono::seconds (30))
        {
            closed = sample.getLength() == fullFrames;
            closedAt = clock::now();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        const auto close = std::chrono::duration<double, std::milli> (closedAt - closeStart).count();
        longestClose = std::max (longestClose, close);
        closeSum += close;

        switchRecord (processor, false);
        render();
        recorder.finishPendingWork();
    }

    state.counters["close_ms_longest"] = longestClose;
    state.counters["close_ms"] = closeSum / (double) state.iterations();
    state.counters["ahead_ms_least"] = leastAhead;
    state.counters["dropped_takes"] = recorder.getAbandonedTakes();
    processor.sampleViewContainer.clearAndWait();
}

BENCHMARK (BM_recorder_punch_in_after_a_full_take)->Arg (48000)->Arg (192000)->Iterations (5)->UseRealTime()->Unit (benchmark::kSecond);
