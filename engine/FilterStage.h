#pragma once

#include "core/ProcessBlock.h"
#include "engine/ADSR.h"
#include "engine/BiquadFilter.h"

#include <vector>

struct FilterStageParameters
{
    float* cutoff;          // note numbers; receives the modulated cutoff when written back
    const float* resonance; // dB
    bool writeBack;
};

// The voice filter: a two-section biquad (24 dB per octave) whose cutoff, in note numbers, is
// the cutoff block plus the stage's own modulation (envelope and keyboard tracking, written by
// the voice), smoothed and limited to note 22 .. 97 % of Nyquist. The filter takes its cutoff
// and resonance every updatePeriod samples of the stream, at the same samples however the
// stream is cut into calls. It runs as one lane of vec::iirFilterLanes, so an owner with many
// voices can filter eight of them at once, each exactly as alone.
class FilterStage
{
public:
    FilterStage();
    virtual ~FilterStage() = default;

    // Prepares both filters for `channels` channels and the envelope for one.
    void prepare (int channels, double rate);

    // Filters one channel in place; unchanged when the stage is off. The modulated cutoff is
    // copied back into parameters.cutoff when writeBack is set or on the last channel.
    void process (float* samples, int n, int channel, const FilterStageParameters& parameters);

    // Everything process does but the filtering itself: sets `lane` to filter the samples with
    // vec::iirFilterLanes (n samples, `sections` sections) and returns true, or returns false
    // where the samples stay as they are. The lane holds until the stage's next call.
    bool prepareLane (float* samples, int n, int channel, const FilterStageParameters& parameters, vec::IIRLane& lane);

    static constexpr int sections = 2;
    static constexpr int updatePeriod = 64;

    // A note starts from silence at `offset` of the next call of each channel: there the filter
    // memory is cleared, the cutoff smoother settles on the cutoff of that sample and the
    // updates begin; the samples before it are left as they are.
    void restartAt (int offset) noexcept;

    bool enabled = true;

    // Set by an owner that filters every channel of a block with the same cutoff and
    // modulation blocks, channel 0 first: a later channel whose cutoff smoother stands where
    // channel 0's stood takes channel 0's smoothed cutoff instead of smoothing it again.
    bool channelsShareInputs = false;
    VornixDSP::ADSR envelope;
    int keyReference = 0;
    BiquadFilter filter { BiquadFilter::lowpass, sections };  // type set by the voice (0..3)
    BiquadFilter cutoffSmoother { BiquadFilter::lowpass, 1 }; // keeps the smoother's memory
    vec::BiquadSpans smoother;
    WorkBuffer work;
    WorkBuffer cutoffModulation; // note offsets per sample
    double sampleRate = 44100.0;
    int numChannels = 2;

private:
    // Per channel: the settings taken at the last update and the samples they still hold for.
    struct HeldSettings
    {
        float frequency = 0.0f;
        float resonance = 0.0f;
        int remaining = 0;
        int restartOffset = -1;
    };

    std::vector<HeldSettings> held;

    // Channel 0's call of the current block.
    struct ChannelZeroCall
    {
        bool valid = false;
        int n = 0;
        const float* cutoff = nullptr;
        int restartOffset = -1;
        int remaining = 0;
        float smootherMemory[vec::iirDelayLineSize (1)] {};
    };

    ChannelZeroCall channelZero;

    // A call is filtered in parts, each with the settings of one update (the first with those
    // carried from the last call).
    static constexpr int maxParts = maxBlockSize / updatePeriod + 2;

    // The taps channel 0's filter took in this call, part by part, for a channel that shares
    // its inputs (taken only where the settings match).
    struct TakenTaps
    {
        float frequency = 0.0f, resonance = 0.0f;
        int type = 0;
        vec::BiquadTaps taps;
    };

    std::vector<TakenTaps> takenTaps = std::vector<TakenTaps> ((std::size_t) maxParts);
    int takenTapsCount = 0;

    // The lane of the last call: where its parts begin and their taps.
    std::vector<vec::IIRLaneChange> laneChanges = std::vector<vec::IIRLaneChange> ((std::size_t) maxParts);

    // The frequencies the filter takes at this call's updates (channel 0's, for a channel that
    // shares its inputs) and the samples where the smoother is read for them: one per update
    // period, and room to pad to a group of eight.
    static constexpr int maxUpdates = maxBlockSize / updatePeriod + 8;
    std::vector<float> updateFrequencies = std::vector<float> ((std::size_t) maxUpdates, 0.0f);
    std::vector<int> updatePoints = std::vector<int> ((std::size_t) maxUpdates, 0);
};
