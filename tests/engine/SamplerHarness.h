/*
 * Test scaffolding that drives a CloudSampler the way the engine does. A Sample fills a
 * SampleBuffer with the given channels and NaN everywhere else. A Note holds per-sample gate,
 * pitch and trigger vectors, and GrainSettings holds constant parameter blocks. Player keeps a
 * reference to one Sample and points its sampler at that Sample's buffer, so the Sample must be
 * built first and must outlive the Player. Player::play hands each block to renderInBlocks, which
 * opens one ReadScope per block and renders the channels in order; a callback then runs once the
 * last channel is done.
 */
#pragma once

#include "core/SampleBuffer.h"
#include "core/Vector.h"
#include "engine/CloudSampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The samplers' surroundings in the engine's tests: the instrument's sample and a voice's
// control signals, rendered the way the kernel and the voice drive a sampler (one read scope
// per block, channel by channel).
namespace sampler_harness
{
    constexpr double engineRate = 44100.0;

    // The sample; every frame beyond its length is NaN, so a read past the end shows in the
    // output.
    struct Sample
    {
        explicit Sample (const std::vector<std::vector<float>>& channels, double rate = engineRate)
        {
            write (channels, rate);
        }

        void write (const std::vector<std::vector<float>>& channels, double rate)
        {
            // The whole rewrite happens inside one WriteScope, so the data, channel count, rate
            // and length change together.
            SampleBuffer::WriteScope scope (*buffer);
            // The length comes from the first channel alone; an empty list gives a length of 0.
            const auto length = channels.empty() ? (size_t) 0 : channels[0].size();

            for (int c = 0; c < SampleBuffer::maxChannels; ++c)
            {
                auto* data = scope.getChannel (c);
                // Every channel up to maxChannels is flooded with NaN across the full capacity,
                // including channels the caller did not supply. A mono sample therefore has an
                // all-NaN second channel.
                std::fill (data, data + SampleBuffer::capacity, std::numeric_limits<float>::quiet_NaN());

                if (c < (int) channels.size())
                    std::copy (channels[(size_t) c].begin(), channels[(size_t) c].end(), data);
            }

            // The count is at least 1, so an empty list still reports one channel whose length is
            // 0.
            scope.setNumChannels (std::max (1, (int) channels.size()));
            scope.setSampleRate (rate);
            scope.setLength ((int64_t) length);
        }

        // The buffer lives on the heap, so the pointer that Player hands to its sampler stays
        // valid even if the Sample object itself moves.
        std::unique_ptr<SampleBuffer> buffer = std::make_unique<SampleBuffer>();
    };

    // Frame i holds i / length: the output tells where a head reads.
    inline std::vector<float> ramp (int length)
    {
        std::vector<float> x ((size_t) length);

        for (int i = 0; i < length; ++i)
            x[(size_t) i] = (float) i / (float) length;

        return x;
    }

    // A voice's gate, pitch and trigger signals; events beyond their length are dropped.
    struct Note
    {
        explicit Note (int length, float pitchValue = 60.0f)
            : gate ((size_t) length, 0.0f), pitch ((size_t) length, pitchValue), trigger ((size_t) length, 0.0f)
        {
        }

        Note& on (int at)
        {
            if (at >= length())
                return *this;

            // on() raises the gate from `at` to the end, and off() lowers it from its own position
            // to the end. Calls must therefore go in time order: on (300).off (14000) works, but
            // off (100).on (50) leaves the gate high from 50 onwards.
            std::fill (gate.begin() + at, gate.end(), 1.0f);
            // The trigger is a one-sample pulse at the note's start; off() never touches it.
            trigger[(size_t) at] = 1.0f;
            return *this;
        }

        Note& off (int at)
        {
            if (at >= length())
                return *this;

            std::fill (gate.begin() + at, gate.end(), 0.0f);
            return *this;
        }

        int length() const { return (int) gate.size(); }

        std::vector<float> gate, pitch, trigger;
    };

    // Renders `length` samples of each channel in blocks of blockSize. renderBlock (out, from,
    // n, channel) renders one channel of the block starting at sample `from`.
    template <typename RenderBlock>
    std::vector<std::vector<float>> renderInBlocks (SampleBuffer& buffer, int channels, int length, int blockSize,
                                                    RenderBlock&& renderBlock)
    {
        juce::ScopedNoDenormals noDenormals;
        // Every channel starts as `length` zeros and is filled block by block.
        std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) length));

        for (int from = 0; from < length; from += blockSize)
        {
            // The scope is opened before any channel of the block and closed at the end of the
            // iteration. All channels of one block therefore see the same sample, and a rewrite
            // between blocks shows up in the next block.
            const SampleBuffer::ReadScope scope (buffer);
            // The last block may be short: a length of 1000 in blocks of 512 renders 512 samples,
            // then 488.
            const int n = std::min (blockSize, length - from);

            for (int c = 0; c < channels; ++c)
                renderBlock (out[(size_t) c].data() + from, from, n, c);
        }

        return out;
    }

    // Constant blocks of the Granular and Cloud parameters.
    struct GrainSettings
    {
        explicit GrainSettings (int n) : length ((size_t) n) {}

        // block() reads `length`, which is declared before the vectors that call it, so it is
        // already set when they are initialised.
        std::vector<float> block (float value) const { return std::vector<float> (length, value); }

        GranularParameters granular (int from) const
        {
            // The pointers are offset by `from`, so a block reads its own slice; from + n must
            // stay within `length`.
            return { speed.data() + from, size.data() + from, turbulence.data() + from, spread.data() + from };
        }

        CloudParameters cloud (int from) const
        {
            return { size.data() + from, window.data() + from, turbulence.data() + from,
                     position.data() + from, rate.data() + from, spread.data() + from };
        }

        size_t length;
        std::vector<float> speed = block (1.0f), size = block (100.0f), turbulence = block (0.0f), spread = block (0.0f);
        std::vector<float> window = block (0.0f), position = block (0.5f), rate = block (1.0f);
    };

    enum class Mode
    {
        normal,
        granular,
        cloud
    };

    // A voice's sampler playing one sample in any mode; afterBlock () runs after each block.
    struct Player
    {
        explicit Player (Sample& s, int channels = 1) : sample (s), numChannels (channels)
        {
            // The sampler is given the buffer before prepare() runs.
            sampler.sample = sample.buffer.get();
            sampler.prepare (channels, engineRate);
        }

        // One block of one channel, as the voice renders it in the mode (the Normal mode reads
        // no grain settings).
        void renderBlock (Mode mode, const Note& note, const GrainSettings& settings, float* out, int from, int n, int channel)
        {
            switch (mode)
            {
                case Mode::normal:
                    sampler.render (out, note.gate.data() + from, note.pitch.data() + from, note.trigger.data() + from, n, channel);
                    break;

                case Mode::granular:
                    sampler.renderGrains (out, note.gate.data() + from, note.pitch.data() + from, note.trigger.data() + from, n,
                                          channel, settings.granular (from));
                    break;

                case Mode::cloud:
                    // The cloud reads only the pitch: gate and trigger do not drive it.
                    sampler.renderCloud (out, note.pitch.data() + from, n, channel, settings.cloud (from));
                    break;
            }
        }

        template <typename AfterBlock>
        std::vector<std::vector<float>> play (Mode mode, const Note& note, const GrainSettings& settings, int blockSize,
                                              AfterBlock&& afterBlock)
        {
            return renderInBlocks (*sample.buffer, numChannels, note.length(), blockSize, [&] (float* out, int from, int n, int c)
            {
                renderBlock (mode, note, settings, out, from, n, c);

                // renderInBlocks renders channels 0 to n-1 in order, so this fires exactly once
                // per block, after that block's last channel.
                if (c == numChannels - 1)
                    afterBlock();
            });
        }

        std::vector<std::vector<float>> play (Mode mode, const Note& note, const GrainSettings& settings, int blockSize = 512)
        {
            return play (mode, note, settings, blockSize, [] {});
        }

        template <typename AfterBlock>
        std::vector<std::vector<float>> play (const Note& note, int blockSize, AfterBlock&& afterBlock)
        {
            // An empty GrainSettings is enough here, because the Normal mode reads no grain
            // blocks; the temporary lasts until the call returns.
            return play (Mode::normal, note, GrainSettings (0), blockSize, afterBlock);
        }

        template <typename AfterBlock>
        std::vector<std::vector<float>> playGrains (const Note& note, const GrainSettings& settings, int blockSize, AfterBlock&& afterBlock)
        {
            return play (Mode::granular, note, settings, blockSize, afterBlock);
        }

        template <typename AfterBlock>
        std::vector<std::vector<float>> playCloud (const Note& note, const GrainSettings& settings, int blockSize, AfterBlock&& afterBlock)
        {
            return play (Mode::cloud, note, settings, blockSize, afterBlock);
        }

        std::vector<std::vector<float>> play (const Note& note, int blockSize = 512) { return play (note, blockSize, [] {}); }

        std::vector<std::vector<float>> playGrains (const Note& note, const GrainSettings& settings, int blockSize = 512)
        {
            return play (Mode::granular, note, settings, blockSize);
        }

        std::vector<std::vector<float>> playCloud (const Note& note, const GrainSettings& settings, int blockSize = 512)
        {
            return play (Mode::cloud, note, settings, blockSize);
        }

        // This is a reference: the Player never owns the sample it plays.
        Sample& sample;
        int numChannels;
        CloudSampler sampler;
    };

    inline bool allFinite (const std::vector<std::vector<float>>& channels)
    {
        // This also returns true for an empty list of channels.
        return std::all_of (channels.begin(), channels.end(),
                            [] (const auto& x) { return vec::allFinite (x.data(), (int) x.size()); });
    }
}
