// One voice's sample playback in each mode, per block size: both channels of a stereo
// sample, times per sample of one channel.

#include "BenchmarkHelpers.h"

#include "engine/CloudSampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
    // Every buffer in Voice holds maxN floats, so no block size n passed through state.range may
    // exceed it; the largest registered size is exactly 4096.
    constexpr int maxN = 4096;
    constexpr double rate = 48000.0;
    constexpr int channels = 2;

    // Chooses which CloudSampler render call Voice::render makes for each channel.
    enum Mode
    {
        normal,
        granular,
        cloud
    };

    // The benchmarks' sample, a held note with vibrato, and the grain settings the
    // parameters default to (with some turbulence and spread, so that grains draw random values).
    struct Voice
    {
        Voice()
        {
            writeBenchmarkSample (*sample);

            // Pitch swings 0.3 around 64 at 5 Hz, a period of 48000 / 5 = 9600 samples, so at i =
            // 2400 (a quarter period) it reaches 64.3 and at i = 7200 it reaches 63.7.
            for (int i = 0; i < maxN; ++i)
                pitch[(size_t) i] = 64.0f + 0.3f * (float) std::sin (2.0 * M_PI * 5.0 * i / rate);

            // The sampler keeps only the raw pointer. `sample` is declared before `sampler`, so
            // the buffer is destroyed after the sampler that reads it.
            sampler.sample = sample.get();
            sampler.prepare (channels, rate);
            sampler.wrapReads = false;
            sampler.loopMode = Sampler::forwardLoop;
            sampler.start = 10.0f;
            sampler.loopStart = 20.0f;
            sampler.end = 25.0f;
            sampler.crossfade = 30.0f;
        }

        void render (Mode mode, int n)
        {
            // One ReadScope covers both channels' renders, so the sample is held for the whole
            // call rather than once per channel.
            const SampleBuffer::ReadScope scope (*sample);

            // Both channels render into the same `out`, so afterwards it holds only the last
            // channel. DoNotOptimize after each pass keeps the first channel's work from being
            // dropped.
            for (int c = 0; c < channels; ++c)
            {
                switch (mode)
                {
                    case normal:
                        sampler.render (out.data(), gate.data(), pitch.data(), trigger.data(), n, c);
                        break;

                    case granular:
                        sampler.renderGrains (out.data(), gate.data(), pitch.data(), trigger.data(), n, c,
                                              { speed.data(), size.data(), turbulence.data(), spread.data() });
                        break;

                    case cloud:
                        // Unlike the other two modes, the cloud call takes neither gate nor
                        // trigger, so arming trigger[0] in playback has no effect on it.
                        sampler.renderCloud (out.data(), pitch.data(), n, c,
                                             { size.data(), window.data(), turbulence.data(), position.data(), cloudRate.data(), spread.data() });
                        break;
                }

                benchmark::DoNotOptimize (out.data());
            }
        }

        std::unique_ptr<SampleBuffer> sample = std::make_unique<SampleBuffer>();
        CloudSampler sampler;
        // Gate stays at 1 throughout, holding the note. Trigger is 0 except for the one untimed
        // render in playback.
        std::vector<float> gate = std::vector<float> (maxN, 1.0f), trigger = std::vector<float> (maxN, 0.0f);
        std::vector<float> pitch = std::vector<float> (maxN);
        std::vector<float> speed = std::vector<float> (maxN, 1.0f), size = std::vector<float> (maxN, 200.0f);
        std::vector<float> turbulence = std::vector<float> (maxN, 0.1f), spread = std::vector<float> (maxN, 0.2f);
        std::vector<float> window = std::vector<float> (maxN, 0.1f), position = std::vector<float> (maxN, 0.5f);
        std::vector<float> cloudRate = std::vector<float> (maxN, 0.25f);
        std::vector<float> out = std::vector<float> (maxN);
    };

    void playback (benchmark::State& state, Mode mode)
    {
        Voice voice;
        const int n = (int) state.range (0);
        voice.trigger[0] = 1.0f;
        voice.render (mode, n);
        voice.trigger[0] = 0.0f;

        for (auto _ : state)
        {
            juce::ScopedNoDenormals noDenormals;
            voice.render (mode, n);
        }

        // Time is divided over both channels: at n = 512 each iteration counts as 1024 samples.
        reportTimePerSample (state, (double) (n * channels));
    }
}

void BM_samplerNormal (benchmark::State& state) { playback (state, normal); }
void BM_samplerGranular (benchmark::State& state) { playback (state, granular); }
void BM_samplerCloud (benchmark::State& state) { playback (state, cloud); }

// Multiplier 4 from 64 to 4096 gives block sizes 64, 256, 1024 and 4096.
BENCHMARK (BM_samplerNormal)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK (BM_samplerGranular)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK (BM_samplerCloud)->RangeMultiplier (4)->Range (64, 4096);
