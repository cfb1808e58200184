#pragma once

#include "core/DSPKernel.h"
#include "core/ParameterBufferList.h"
#include "core/SampleBuffer.h"
#include "engine/Arpeggiator.h"
#include "engine/Gain.h"
#include "engine/PeakMeter.h"
#include "engine/SamplerPolySynth.h"
#include "engine/Sequencer.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

// The instrument's kernel: owns the sound engine and the sample, applies parameter changes
// to the engine, turns the held notes (or the arpeggiator's) into voice assignments and
// renders each piece in sub-blocks: the largest power of two that fits, then the rest. A call
// longer than the host's prepared maximum block is rendered as pieces of that maximum.
//
// Everything runs on the audio thread (and before audio starts); the processor queues
// changes from other threads. The display values, the voices' display points and the
// meter levels may be read from any thread.
class TindrelDSPKernel : public InstrumentDSPKernel
{
public:
    static constexpr int numVoices = SamplerPolySynth::numVoices;

    TindrelDSPKernel();
    ~TindrelDSPKernel() override;

    void reset() override;
    float adjustRandomValue (std::map<int, float> chosen, int index, float value) override;
    void prepare() override;
    void process (int numSamples, int startSample, int pass) override;
    void onParameterChanged (int index, float value) override;

    void onNoteOn (int64_t time) override;
    void onPitchBendChanged() override;
    void onChannelPitchBendsChanged() override;
    void onSlidesChanged() override;
    void onPressuresChanged() override;
    void onController75Changed() override;
    void onModWheelChanged() override;
    void onNotesChanged() override;

    // The parameters with voice blocks, by ascending index: true for the voices' own settings
    // (one block per voice, which each voice modulates in place), false for the effects' (one
    // block, which only the shared modulation writes).
    static const std::vector<std::pair<uint64_t, bool>>& getPerVoiceParameterTable();

    // Gives every parameter of the table its voice blocks, of blockSize floats (0: the voice
    // counts only, no blocks yet). Allocates: call before rendering.
    static void allocateVoiceBlocks (ParameterBufferList& buffers, int blockSize = maxBlockSize);

    // The length of the first sub-block of an n-sample piece: the largest power of two up to n.
    static int firstSubBlockLength (int n) noexcept;

    SamplerPolySynth& getPolySynth() const noexcept { return *polySynth; }

    ParameterBufferList parameterBuffers;
    SampleBuffer sampleBuffer;
    bool prepared = false;
    bool recordEnabled = false;
    int recordingSource = 0;
    int pendingRecordingSource = 0;

private:
    void applyDefaults();
    void applySamplePositions();
    void updateMotionDispatch();
    void addNewNoteId (uint64_t id) noexcept;
    void processPiece (int numSamples, int startSample, int pass);
    void renderSubBlock (int offset, int startSample, int n);
    void publishDisplayValues();

    // A smoothed parameter's value at the first sample of the piece, as its block will hold it
    // (the rates of the note generators, read once per piece).
    float valueAtPieceStart (int index) const noexcept;

    Gain gain;
    PeakMeter peakMeter;
    ArpStage arpStage;
    MotionSequencerStage motionStage;
    std::unique_ptr<SamplerPolySynth> polySynth;

    WorkBuffer motionBuffer;    // the motion sequencer's output of the piece
    WorkBuffer triggerBuffer;   // 1 where a note starts in the piece
    WorkBuffer monoRight;       // the right channel of the voice sum for a mono output

    int64_t lastTriggerTime = 0;
    std::array<uint64_t, NotesState::maxEvents> newNoteIds {};   // notes started in the piece
    size_t numNewNoteIds = 0;
    uint64_t lastNoteId = 0;

    bool restartPending = true;
    bool motionDispatch = false;

    // The longest piece rendered at once: the prepared maximum block, for which the voice
    // blocks are sized. A longer call is rendered in pieces of this length.
    int pieceLength = 0;
};
