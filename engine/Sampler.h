#pragma once

#include "core/ProcessBlock.h"
#include "core/SampleBuffer.h"
#include "core/Vector.h"
#include "engine/DisplayPoints.h"

#include <limits>
#include <vector>

// Plays the instrument's sample for one voice in the Normal playback mode: per channel a
// primary read head plays from the start point to the end point, forwards or (with the
// sample's reversed flag) through the mirrored sample. In the two loop modes a secondary
// head takes over at the loop point with an equal-power crossfade and the two heads then
// alternate. The same heads, in their wrapping form, move the source position of the
// Granular mode (GranularSampler).
//
// Audio thread only. The sample is read through the view of the block being rendered
// (SampleBuffer::getAudioView inside the kernel's ReadScope), never beyond its length.
class Sampler : public ProcessBlock
{
public:
    enum LoopMode
    {
        noLoop,       // start to end once
        forwardLoop,  // loop start to end, again and again
        pingPongLoop  // between loop start and end, alternately forwards and backwards
    };

    static constexpr int displayHeadCount = 2;
    using ReadHeadList = DisplayPointList<ReadHead, (size_t) displayHeadCount>;

    Sampler();

    void prepare (int channels, double rate) override;
    void reset() override;

    // Renders n samples of one channel into out (overwritten).
    // gate: above 0 while the note is held; a step to exactly 1 starts a note.
    // pitch: note numbers (fractional); rootNote plays the sample at its own rate.
    // trigger: above 0 at the sample where a new note starts (restarts the heads even while
    // the gate stays high when retrigger is set).
    virtual void render (float* out, const float* gate, const float* pitch, const float* trigger, int n, int channel) noexcept;

    // Channel 0's heads for the sample display (one without a loop, else primary and
    // secondary), position as a fraction of the sample; empty while no head is active.
    // Call on the audio thread after rendering; the voice publishes the copy.
    ReadHeadList getReadHeadPositions() const noexcept;

    // Settings, written by the voice between blocks.
    float rootNote = 60.0f;
    bool retrigger = false;
    const float* sampleOffset = nullptr;   // percent, moves start, end and loop start; the block's first value counts
    const SampleBuffer* sample = nullptr;
    int loopMode = noLoop;
    float start = 0.0f;                    // percent of the sample, 0..100
    float end = 100.0f;                    // percent; exactly 0 silences and freezes the heads
    float loopStart = 0.0f;                // percent
    float crossfade = 0.0f;                // percent of the loop length, 0..97

    // Set by an owner that renders every channel of a block from the same, unchanged input
    // blocks, channel 0 first and the others right after it: a later channel whose heads stand
    // where channel 0's stood then takes channel 0's head positions and gains instead of
    // stepping them again (the Cloud mode its positions, speeds and grain windows; the grains'
    // random starts and levels stay each channel's own).
    bool channelsShareInputs = false;

protected:
    struct ReadHeadState
    {
        double position = 0.0;      // frames of the unmirrored sample
        bool backwards = false;
        bool passedLoop = false;    // wrapping form: turned at a loop bound since the last restart
        bool inCrossfade = false;   // has reached its fade-out zone since the note started
        bool active = false;
        bool jumpPending = false;   // the next sample jumps instead of advancing
        double start = 0.0, end = 0.0, loopStart = 0.0, loopLength = 0.0;  // frames
        float crossfadeSnapshot = 0.0f;   // the crossfade while the head was last inactive
        float alpha = 0.0f;
    };

    enum class NoteStart
    {
        none,
        gateOnly,   // the gate rose to 1 with no trigger
        restart     // a trigger: the heads restart
    };

    const SampleBuffer::View& view() const noexcept;
    double rateRatio() const noexcept;

    // Frames into the current sample at a percentage of it, moved by the sample offset.
    double framePosition (float percent) const noexcept;
    // Start, end and loop in frames of the current sample, moved by the sample offset.
    void computePlayPositions (ReadHeadState& head) const noexcept;
    void restartReadHead (int head) noexcept;
    // A new note on the channel: no crossfade, the primary head active from the start.
    void restartForNote (int channel) noexcept;
    NoteStart takeNoteStart (int channel, float gate, float trigger) noexcept;

    // Speed ratios from note numbers, relative to the root note.
    void pitchToSpeedRatio (const float* pitch, float* ratios, int n) const noexcept;

    // One sample of the wrapping form: a jump or an advance, then the turns at the loop bounds.
    // Returns whether the head is active.
    bool stepWrapping (ReadHeadState& head, float speed, double ratio) noexcept;

    // Sample values of channel at the positions (mirrored when the sample is reversed).
    void readSamples (const float* positions, float* out, int channel, int n) const noexcept;

    std::vector<ReadHeadState> heads;   // channel c: primary c, secondary numChannels + c
    int64_t displayLength = 0;          // sample length of the last rendered block

private:
    // Where a Normal-mode render stands: the first sample each head slot was active at, and
    // whether the secondary slot ran.
    struct Progress
    {
        int firstActive[2] = { -1, -1 };
        bool secondaryRan = false;
    };

    // A Normal-mode head while nothing but its position moves: the positions its steps keep
    // deciding everything the same way (low <= p < high), and how its gain follows from p.
    struct SteadyHead
    {
        enum Zone { none, fadeIn, fadeOut };

        bool active = false;
        Zone zone = none;
        double loopStart = 0.0, end = 0.0, fade = 0.0;
        double low = -std::numeric_limits<double>::infinity();
        double high = std::numeric_limits<double>::infinity();
    };

    // A channel's heads but for their positions, and the restarts so far.
    struct HeadFlags
    {
        ReadHeadState primary, secondary;
        uint64_t restarts;

        bool operator== (const HeadFlags& other) const noexcept;
    };

    // One sample of a Normal-mode head; returns its gain before the equal-power shaping.
    float stepHead (int head, float speed, double ratio) noexcept;

    // One sample of both heads of the channel, note start included.
    void stepSample (int channel, int i, const float* gate, const float* trigger, double ratio, Progress& progress) noexcept;

    // From `from` towards `to` (no note starts between): while every step would change nothing
    // but the positions, the heads advance a chunk at a time. Returns the first sample not
    // stepped.
    int stepSteadily (int channel, const float* gate, int from, int to, double ratio, Progress& progress) noexcept;

    SteadyHead steadyHead (int head) const noexcept;
    HeadFlags headFlags (int channel) const noexcept;

    // The first sample from `from` on, below `to`, where a note starts (takeNoteStart), else `to`.
    int findNoteStart (int channel, const float* gate, const float* trigger, int from, int to) const noexcept;

    uint64_t restarts = 0;          // restartReadHead calls, to tell a step that restarted a head

    // Channel 0's Normal-mode render of the current block, for the channels that share its inputs.
    struct ChannelZeroRender
    {
        bool valid = false;
        const float* gate;
        const float* pitch;
        const float* trigger;
        int n;
        ReadHeadState primaryBefore, secondaryBefore, primaryAfter, secondaryAfter;
        float previousGateBefore, previousGateAfter;
        bool sounded[2];
    };

    ChannelZeroRender channelZero;

    // Whether the channel's heads stand exactly where channel 0's stood before its render.
    bool standsLikeChannelZero (int channel) const noexcept;

    std::vector<float> previousGates;   // per channel: 1 where the gate was above 0 at the last sample
    BasicWorkBuffer<double> positions[2];   // primary, secondary
    WorkBuffer gains[2];
    WorkBuffer headOutput;
    WorkBuffer speedRatios;
};
