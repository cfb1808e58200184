#include "core/TindrelDSPKernel.h"

#include "core/ParameterIndex.h"
#include "core/TindrelParameterList.h"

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
