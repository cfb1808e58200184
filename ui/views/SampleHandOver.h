#pragma once

#include <atomic>
#include <cstdint>

// The newest description of the sample to show (channel pointers, channel count, length),
// handed to the sample display from any thread and taken by its refresh on the message
// thread. The recorder publishes from the audio thread after every block, the sample
// store after a load or crop (inside its write scope), a host thread when it restores a
// state; the display then computes everything on the message thread.
//
// One slot of atomics under a sequence number: a publish claims the slot by making the
// number odd, writes, and makes it even again; half the number is the generation. Nothing
// here blocks or allocates. A publish that meets another one under way retries for a
// moment and is then dropped: only the recorder and the store can meet here, and the
// recorder publishes again with its next block. A take reads only a settled slot and
// otherwise leaves it for the next tick.
class SampleHandOver
{
public:
    static constexpr int maxChannels = 2;

    struct Description
    {
        const float* channels[maxChannels] {};
        int numChannels = 0;      // 0..maxChannels
        int64_t length = 0;       // frames, never negative
        uint64_t generation = 0;
    };

    // Any thread. Channel counts are clamped to 0..maxChannels and lengths to 0 and above;
    // null channels count as none. Returns false when the publish was dropped.
    bool publish (const float* const* channels, int numChannels, int64_t length) noexcept
    {
        const auto count = channels == nullptr ? 0 : (numChannels < 0 ? 0 : (numChannels > maxChannels ? maxChannels : numChannels));

        for (int attempt = 0; attempt < 1024; ++attempt)
        {
            auto s = sequence.load();

            if ((s & 1) != 0 || ! sequence.compare_exchange_weak (s, s + 1))
                continue;

            for (int c = 0; c < maxChannels; ++c)
                channelData[c].store (c < count ? channels[c] : nullptr);

            channelCount.store (count);
            frames.store (length > 0 ? length : 0);
            sequence.store (s + 2);
            return true;
        }

        return false;
    }

    // Message thread: the description published since the last take, if any.
    bool takeNewer (Description& description) noexcept
    {
        const auto before = sequence.load();

        if ((before & 1) != 0 || before == taken)
            return false;

        Description d;

        for (int c = 0; c < maxChannels; ++c)
            d.channels[c] = channelData[c].load();

        d.numChannels = channelCount.load();
        d.length = frames.load();
        d.generation = before / 2;

        if (sequence.load() != before)
            return false;

        taken = before;
        description = d;
        return true;
    }

    // Publishes so far (any thread).
    uint64_t getGeneration() const noexcept { return sequence.load() / 2; }

private:
    // Sequentially consistent throughout: a take that read any value of a publish sees
    // that publish's claim when it reads the sequence again.
    std::atomic<uint64_t> sequence { 0 };
    std::atomic<const float*> channelData[maxChannels] {};
    std::atomic<int> channelCount { 0 };
    std::atomic<int64_t> frames { 0 };

    uint64_t taken = 0;   // message thread
};
