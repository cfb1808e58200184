#include "core/TindrelDSPKernel.h"

#include "core/ParameterIndex.h"
#include "core/TindrelParameterList.h"

#include <algorithm>
#include <cmath>

TindrelDSPKernel::TindrelDSPKernel()
{
    setParameterList (std::make_unique<TindrelParameterList>());
    applyDefaults();
}

TindrelDSPKernel::~TindrelDSPKernel() = default;

void TindrelDSPKernel::applyDefaults()
{
    if (defaultsApplied)
        return;

    for (auto* p : parameterList->hostParameters)
    {
        setParameter (p->index, p->defaultValue, smoothingSamples);

        if (p->smoother.ramp != nullptr)
            p->smoother.ramp->snapToTarget();
    }

    defaultsApplied = true;
}

void TindrelDSPKernel::reset() {}

void TindrelDSPKernel::prepare()
{
    prepared = true;
}

void TindrelDSPKernel::process (int numSamples, int startSample, int pass)
{
    // The voices read the sample only through the view this scope holds for the block.
    const SampleBuffer::ReadScope sampleScope (sampleBuffer);

    MidiKernel::process (numSamples, startSample, pass);
}

void TindrelDSPKernel::onParameterChanged (int index, float value)
{
    switch (index)
    {
        case ParameterIndex::RecordingSource: pendingRecordingSource = (int) std::lround (value); break;
        case ParameterIndex::Record: recordEnabled = std::lround (value) != 0; recordingSource = pendingRecordingSource; break;
        case ParameterIndex::Reverse: sampleBuffer.setReversed (std::lround (value) != 0); break;
        default: break;
    }
}

const std::vector<std::pair<uint64_t, bool>>& TindrelDSPKernel::getPerVoiceParameterTable()
{
    using namespace ParameterIndex;

    static const auto table = []
    {
        const int perVoice[] = {
            VibratoSpeed, VibratoAmount, SampleGain, Octave, Tune, Fine, GranularSpeed, GrainSize, VolumeSpread,
            InnerTurbulence, CloudWindow, CloudRate, CloudPosition, PreFilterDrive, PreFilterBlend, PreFilterStrength,
            FilterCutoff, FilterResonance, FilterEnvelope, FilterKeyboard, AmpAttack, AmpDecay, AmpSustain, AmpRelease,
            FilterAttack, FilterDecay, FilterSustain, FilterRelease, Lfo1FreeRate, Lfo1Amount1, Lfo1Amount2,
            Lfo2FreeRate, Lfo2Amount1, Lfo2Amount2, EnvelopeAttack, EnvelopeDecay, EnvelopeSustain, EnvelopeRelease,
            EnvelopeAmount1, EnvelopeAmount2
        };

        const int shared[] = {
            DelayLowPass, DelayHighPass, DelayStereo, DelayFreeTime, DelayFeedback, DelayMix, ReverbPreDelay,
            ReverbLowCut, ReverbLength, ReverbColor, ReverbMix, ReverbRoomSize, ReverbModulationRate,
            ReverbModulationAmount, ReverbShimmerPitch, ReverbShimmerDelayTime, ReverbShimmerAmount
        };

        std::vector<std::pair<uint64_t, bool>> pairs;

        for (auto index : perVoice)
            pairs.emplace_back ((uint64_t) index, true);

        for (auto index : shared)
            pairs.emplace_back ((uint64_t) index, false);

        std::sort (pairs.begin(), pairs.end());
        return pairs;
    }();

    return table;
}

void TindrelDSPKernel::allocateVoiceBlocks (ParameterBufferList& buffers)
{
    for (const auto& [index, perVoice] : getPerVoiceParameterTable())
    {
        buffers.ensureBuffer (index);
        auto& record = *buffers.getRecord (index);
        record.perVoice = true;
        record.allocateVoiceBlocks (perVoice ? (uint64_t) numVoices : 1);
    }
}
