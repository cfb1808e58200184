#pragma once

#include "core/DSPKernel.h"
#include "core/ParameterBufferList.h"
#include "core/SampleBuffer.h"

// The instrument's kernel: owns the sound engine and renders it.
class TindrelDSPKernel : public InstrumentDSPKernel
{
public:
    static constexpr int numVoices = 14;

    TindrelDSPKernel();
    ~TindrelDSPKernel() override;

    void reset() override;
    void prepare() override;
    void process (int numSamples, int startSample, int pass) override;
    void onParameterChanged (int index, float value) override;

    ParameterBufferList parameterBuffers;
    SampleBuffer sampleBuffer;
    bool prepared = false;
    bool recordEnabled = false;
    int recordingSource = 0;
    int pendingRecordingSource = 0;

private:
    void applyDefaults();
};
