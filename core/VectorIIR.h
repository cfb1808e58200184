#pragma once

// The vector layer's recursive filter: biquad sections in series over a block of samples,
// with a delay line that the caller keeps, so the filter memory survives any change of taps.
namespace vec
{
    // Taps of one biquad section, normalised so that a0 = 1:
    // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    struct BiquadTaps
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    // One section's taps prepared for block filtering. A recursive filter must normally finish
    // one output before it starts the next; this holds the section's response over eight
    // samples, to its input and to its delay line, so eight outputs come from one set of vector
    // operations. Preparing costs about as much as filtering a few dozen samples: prepare once
    // per set of taps and share the result between the channels and sections that use it.
    class BiquadSection
    {
    public:
        // Passes the signal unchanged.
        BiquadSection() noexcept;
        explicit BiquadSection (const BiquadTaps& taps) noexcept;

        void setTaps (const BiquadTaps& taps) noexcept;
        const BiquadTaps& getTaps() const noexcept { return taps; }

        static constexpr int blockLength = 8;

    private:
        friend void iirFilter (const BiquadSection&, int, float*, float*, int) noexcept;

        BiquadTaps taps;
        // Seven zeros, then the impulse response h[0..7]: output k's weight for input j is
        // h[k - j], read as a window of eight starting at 7 - j.
        alignas (32) float impulse[2 * blockLength] {};
        // Output k's weights for the two state values at the start of the block.
        alignas (32) float fromDelay1[blockLength] {};
        alignas (32) float fromDelay2[blockLength] {};
        // The state's own transition over a block (the state matrix to the 8th power).
        double transition[4] {};
    };

    // Floats of delay line that `sections` sections in series keep: four per section, its last
    // two inputs and last two outputs (x[n-1], x[n-2], y[n-1], y[n-2]).
    constexpr int iirDelayLineSize (int sections) noexcept { return 4 * sections; }

    // Filters n samples in place through `sections` sections in series, all with the taps of
    // `section`. delayLine holds iirDelayLineSize (sections) floats and is the filter memory,
    // carried from call to call: zeros are a filter at rest, and copying it saves or restores
    // the filter's state. Since the memory is the signal's own history, new taps act on it as
    // the difference equation says, with no transient of their own.
    void iirFilter (const BiquadSection& section, int sections, float* delayLine, float* samples, int n) noexcept;

    // One section's response over spans of up to maxSpan samples, for a filter whose output is
    // read only here and there (a smoother sampled at a few points of a block): the state jumps
    // over a span as a product with the span's weights, instead of running sample by sample.
    class BiquadSpans
    {
    public:
        BiquadSpans() noexcept;
        explicit BiquadSpans (const BiquadTaps& taps) noexcept;

        void setTaps (const BiquadTaps& taps) noexcept;

        static constexpr int maxSpan = 64;

    private:
        friend void iirFilterAt (const BiquadSpans&, float*, const float*, int, const int*, int, float*) noexcept;

        BiquadTaps taps;
        // A^L for spans of L samples (the state-space form of iirFilter's notes), row by row.
        double power[maxSpan + 1][4] {};
        // A^(maxSpan - 1 - i) B, component by component: the last L of them weigh a span's L
        // inputs, the oldest first.
        alignas (32) double weight1[maxSpan] {};
        alignas (32) double weight2[maxSpan] {};
    };

    // Moves delayLine (one section's, iirDelayLineSize (1) floats) over n samples as
    // iirFilter (section, 1, delayLine, samples, n) would, without writing the samples: only
    // the outputs at `points` (count offsets below n, in ascending order, repeats allowed) are
    // written to values. About two multiply-adds per sample, and a few per point, instead of
    // a recursion.
    void iirFilterAt (const BiquadSpans& spans, float* delayLine, const float* samples, int n,
                      const int* points, int count, float* values) noexcept;

    // Filtering several signals at once, one per vector lane, each through sections of its own
    // taps that may change at any sample: the per-sample difference equation (direct form I, in
    // float), eight signals for the price of one. For many short runs of changing taps, such as
    // the voices of a synth whose filters follow their own cutoffs, where iirFilter would spend
    // its time preparing taps.
    constexpr int maxIIRLanes = 8;

    // The taps one lane takes from `offset` (a sample of the call) on.
    struct IIRLaneChange
    {
        int offset = 0;
        BiquadTaps taps;
    };

    // One lane's signal: `samples` are filtered in place from the first change's offset on,
    // through `sections` sections in series, all with the taps of the latest change; samples
    // before it are left as they are and the filter starts there from the memory in delayLine
    // (iirDelayLineSize (sections) floats, as iirFilter keeps it), which holds the new memory
    // afterwards. Changes ascend by offset; a lane without changes is left alone.
    struct IIRLane
    {
        float* samples = nullptr;
        float* delayLine = nullptr;
        const IIRLaneChange* changes = nullptr;
        int changeCount = 0;
    };

    constexpr int maxIIRLaneSections = 4;

    // Filters n samples of up to maxIIRLanes lanes, each through `sections` (1 ..
    // maxIIRLaneSections) sections. Every lane comes out as it would filtered alone: lanes share
    // the vectors, not their values (a lane gone non-finite leaves the others as they are).
    void iirFilterLanes (const IIRLane* lanes, int laneCount, int sections, int n) noexcept;
}
