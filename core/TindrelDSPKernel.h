#pragma once

#include "core/DSPKernel.h"
#include "core/ParameterBufferList.h"
#include "core/SampleBuffer.h"

#include <utility>
#include <vector>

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

    // The parameters with voice blocks, by ascending index: true for the voices' own settings
    // (one block per voice, which each voice modulates in place), false for the effects' (one
    // block, which only the shared modulation writes).
    static const std::vector<std::pair<uint64_t, bool>>& getPerVoiceParameterTable();

    // Gives every parameter of the table its voice blocks. Allocates: call before rendering.
    static void allocateVoiceBlocks (ParameterBufferList& buffers);

    ParameterBufferList parameterBuffers;
    SampleBuffer sampleBuffer;
    bool prepared = false;
    bool recordEnabled = false;
    int recordingSource = 0;
    int pendingRecordingSource = 0;

private:
    void applyDefaults();
};
