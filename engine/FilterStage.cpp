#include "engine/FilterStage.h"

#include "core/Vector.h"
#include "engine/NoteConversions.h"

FilterStage::FilterStage() = default;

void FilterStage::prepare (int channels, double rate)
{
    numChannels = channels;
    sampleRate = rate;
    filter.prepare (channels, rate);
    cutoffSmoother.prepare (channels, rate);
    cutoffSmoother.blockSize = maxBlockSize;
    envelope.prepare (1, rate);
}

void FilterStage::process (float* samples, int n, int channel, const FilterStageParameters& parameters)
{
    if (! enabled)
        return;

    vec::add (parameters.cutoff, cutoffModulation.data, work.data, n);

    if (parameters.writeBack || channel == numChannels - 1)
        vec::copy (work.data, parameters.cutoff, n);

    cutoffSmoother.process (work.data, n, channel, { BlockParameter::constant (100.0f),
                                                     BlockParameter::constant (-3.0f),
                                                     BlockParameter::constant (0.0f) });

    const float highest = frequencyToNote ((float) (sampleRate * 0.5 * maxFilterFrequencyRatio));
    vec::clamp (work.data, 22.0f, highest, n);

    // noteToFrequency over the block
    vec::multiply (work.data, 0.057762265f, n);
    vec::exp (work.data, work.data, n);
    vec::multiply (work.data, 8.175799f, n);

    filter.process (samples, n, channel, { BlockParameter::block (work.data),
                                           BlockParameter::block (parameters.resonance),
                                           BlockParameter::constant (0.0f) });
}
