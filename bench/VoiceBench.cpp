// One sounding voice in each playback mode, with drive and filter on, per block size, beside a
// plain reference voice (a linear-interpolated read, one biquad per channel and an envelope):
// times per sample of one channel of the stereo output.

#include "BenchmarkHelpers.h"

#include "core/TindrelDSPKernel.h"
#include "engine/ADSR.h"
#include "engine/BiquadFilter.h"
#include "tests/support/VoiceHarness.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;
    void voice (benchmark::State& state, int mode)
    {
        using namespace ParameterIndex;

        SampleBuffer sample;
        writeBenchmarkSample (sample);
        VoiceHarness harness (sample, 1, rate);

        // A held note in a loop, through the drive and a moving filter, with vibrato, and the
        // grain settings the parameters default to.
        harness.set (SamplerMode, (float) mode);
        harness.set (LoopMode, 1.0f);
        harness.set (SampleStart, 10.0f);
        harness.set (LoopStart, 20.0f);
        harness.set (SampleEnd, 25.0f);
        harness.set (LoopCrossfade, 30.0f);
        harness.set (AmpSustain, 1.0f);
        harness.set (VibratoAmount, 30.0f);
        harness.set (PreFilterState, 1.0f);
        harness.set (PreFilterDrive, 12.0f);
        harness.set (PreFilterBlend, 70.0f);
        harness.set (FilterState, 1.0f);
        harness.set (FilterCutoff, 3000.0f);
        harness.set (FilterResonance, 6.0f);
        harness.noteOn (0, 0, 64);

        const int n = (int) state.range (0);
        std::vector<float> left ((size_t) maxBlockSize), right ((size_t) maxBlockSize);
        const SampleBuffer::ReadScope scope (sample);
        harness.renderSubBlock (n, left.data(), right.data());

        for (auto _ : state)
        {
            juce::ScopedNoDenormals noDenormals;

            // The voice's parameter copies are made afresh every sub-block, as the kernel has it.
            for (const auto& entry : TindrelDSPKernel::getPerVoiceParameterTable())
                harness.buffers.clearVoiceCopies (entry.first);

            harness.renderVoices (n, left.data(), right.data());
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        }

        reportTimePerSample (state, (double) (n * channels));
    }

    // The least a sample voice does: read at a pitch, filter, apply an envelope.
    void referenceVoice (benchmark::State& state)
    {
        SampleBuffer sample;
        writeBenchmarkSample (sample);
        const int n = (int) state.range (0);

        BiquadFilter filter (BiquadFilter::lowpass, 1);
        filter.prepare (channels, rate);
        VornixDSP::ADSR envelope;
        envelope.prepare (1, rate);

        std::vector<float> gate ((size_t) n, 1.0f), peak ((size_t) n, 1.0f), trigger ((size_t) n, 0.0f);
        std::vector<float> level ((size_t) n), positions ((size_t) n), out ((size_t) n);
        const ADSRParameters times { BlockParameter::constant (2.0f), BlockParameter::constant (100.0f),
                                     BlockParameter::constant (1.0f), BlockParameter::constant (500.0f) };
        const float speed = (float) (44100.0 / rate * std::pow (2.0, 4.0 / 12.0));
        double position = 0.0;

        const SampleBuffer::ReadScope scope (sample);
        const auto& view = sample.getAudioView();

        for (auto _ : state)
        {
            juce::ScopedNoDenormals noDenormals;
            envelope.render (level.data(), n, gate.data(), peak.data(), trigger.data(), times);
            vec::slope (positions.data(), (float) position, speed, n);
            position = std::fmod (position + speed * n, (double) (benchmarkSampleLength - 1));

            for (int c = 0; c < channels; ++c)
            {
                vec::interpolatedRead (positions.data(), view.channels[c], (size_t) view.length, out.data(), n);
                filter.process (out.data(), n, c, { BlockParameter::constant (3000.0f), BlockParameter::constant (6.0f),
                                                    BlockParameter::constant (0.0f) });
                vec::multiply (out.data(), level.data(), n);
                benchmark::DoNotOptimize (out.data());
            }
        }

        reportTimePerSample (state, (double) (n * channels));
    }
}

void BM_voiceReference (benchmark::State& state) { referenceVoice (state); }
void BM_voiceNormal (benchmark::State& state) { voice (state, 0); }
void BM_voiceGranular (benchmark::State& state) { voice (state, 1); }
void BM_voiceCloud (benchmark::State& state) { voice (state, 2); }

BENCHMARK (BM_voiceReference)->RangeMultiplier (4)->Range (64, 4096)->Arg (512);
BENCHMARK (BM_voiceNormal)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK (BM_voiceGranular)->RangeMultiplier (4)->Range (64, 4096);
BENCHMARK (BM_voiceCloud)->RangeMultiplier (4)->Range (64, 4096);
