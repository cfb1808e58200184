#pragma once

#include "core/ModulationTargets.h"
#include "core/ProcessBlock.h"
#include "engine/ADSR.h"
#include "engine/Lfo.h"

#include <array>
#include <cstdint>

class ParameterList;
class ParameterBufferList;

// The voice's own blocks that modulation can reach besides parameter blocks.
struct VoiceSignals
{
    float* pitch = nullptr;        // semitones; rebuilt by the voice every sub-block
    float* volume = nullptr;       // gain, 1 unmodulated
    float* pan = nullptr;          // -1..1, 0 unmodulated
    float* sampleOffset = nullptr; // percent of the sample, 0 unmodulated
};

// What drives one voice's modulation in the current sub-block. A missing source modulates
// nothing.
struct ModulationSources
{
    const float* modWheel = nullptr; // 0..1, the same block for every voice
    const float* pressure = nullptr; // 0..1, the voice's MIDI channel
    const float* slide = nullptr;    // the voice's MIDI channel
    const float* motion = nullptr;   // the motion sequencer's output, -1..1
    const float* gate = nullptr;     // required: the voice's note signals, which drive the
    const float* trigger = nullptr;  // assignable envelope
    const float* velocity = nullptr;
    bool steadyNotes = false;        // gate and velocity hold one value throughout, no trigger
};

// One voice's modulation routing: the mod wheel, slide, pressure, the motion sequencer, the
// assignable envelope and the two LFOs each add, scaled by their amounts, to two chosen
// destinations. Each voice binds its own copy of the destination lists: destinations of
// per-voice parameters write the voice's own parameter copies, "Volume", "Pan", "Pitch" and
// "SampleOffset" the voice's own signals.
//
// Destinations whose parameter is shared by all voices (the delay and reverb settings) are
// not touched by the per-voice passes: one voice per sub-block applies them, through
// applySharedModulation(), so their depth does not grow with the number of sounding voices.
// They are modulated in the parameter's one voice block, a fresh copy of the ramp's block,
// so their readers must go through ParameterBufferList::getBuffer too.
//
// Per sub-block, in this order (a source can modulate the settings of the sources after it):
//   renderModulation()            controllers, motion sequencer, assignable envelope
//   renderLfo() or a copy into getLfoOutput(), then applyLfoModulation(), for LFO 2, then LFO 1
// and, once all voices are through, applySharedModulation() on one voice (see
// sharedModulationVoice()).
//
// The parameter copies must be fresh each sub-block (the kernel clears the copy flags of every
// ramped parameter), so modulation never builds up from block to block. Audio thread only;
// nothing allocates or locks after buildModulationTargets().
class VoiceModulation
{
public:
    enum Lfos
    {
        lfo1,
        lfo2,
        numLfos
    };

    VoiceModulation();

    VoiceModulation (const VoiceModulation&) = delete;
    VoiceModulation& operator= (const VoiceModulation&) = delete;

    // Prepares the assignable envelope and the LFOs (one channel each).
    void prepare (double sampleRate);

    // Binds every destination of the voice's lists: own signals, parameter copies of the voice,
    // shared parameter blocks. Only the first call counts. May allocate records in buffers, so
    // call it before rendering, once the kernel has given the per-voice parameters their voice
    // blocks (a parameter counts as per-voice when it has more than one).
    void buildModulationTargets (const ParameterList& parameters, ParameterBufferList& buffers, uint64_t voiceIndex,
                                 const VoiceSignals& signals);

    // Applies a change of a setting the routing owns: the destination choices, the LFOs'
    // waveform, sync mode and sync rate (a ratio), "EnvelopeVelocity". Returns false for any
    // other parameter. A destination index outside its source's list chooses "None".
    bool setParameter (int index, float value);

    // Starts the sub-block: "Volume", "Pan" and "SampleOffset" return to their unmodulated
    // values, then the controllers and the motion sequencer modulate, then the assignable
    // envelope renders and modulates. With a batch the envelope may leave its decay to it:
    // then run the batch and call applyEnvelopeModulation() for the envelope's part.
    void renderModulation (int n, const ModulationSources& sources, VornixDSP::DecayBatch* batch = nullptr);
    void applyEnvelopeModulation (int n);

    // Whether applyEnvelopeModulation() has anything to apply: a slot of the assignable
    // envelope writes a per-voice destination.
    bool modulatesFromEnvelope() const noexcept { return ((voiceSlots >> firstEnvelopeSlot) & 3u) != 0; }

    // Renders one of the voice's LFOs into its output, from its (possibly modulated) rate; with
    // `shared`, takes another voice's render where it would come out the same (Lfo::render).
    void renderLfo (int n, int lfo, const float* trigger, Lfo::SharedRender* shared = nullptr);

    // The LFO's output of the current sub-block; the owner may fill it instead of renderLfo()
    // when the voices share one LFO.
    float* getLfoOutput (int lfo) noexcept { return lfos[(size_t) lfo].output; }
    Lfo& getLfo (int lfo) noexcept { return lfos[(size_t) lfo].lfo; }

    void applyLfoModulation (int n, int lfo);

    // Applies this voice's sources of the current sub-block to the shared destinations. Call it
    // on one voice per sub-block, after that voice's passes above.
    void applySharedModulation (int n);

    // Whether this sub-block's modulation moved the voice's volume or pan away from unity and
    // centre (else those blocks hold 1 and 0 throughout).
    bool isVolumeModulated() const noexcept { return volumeModulated; }
    bool isPanModulated() const noexcept { return panModulated; }

    // The assignable envelope; the voice resets it and sets its restart flag.
    VornixDSP::ADSR envelope;

    // Written by the kernel: when set, the motion sequencer's value at the note's start
    // replaces its running output.
    bool motionDispatch = false;
    float dispatchedMotion = 0.0f;

private:
    enum Source
    {
        modWheel,
        slide,
        pressure,
        motion,
        assignableEnvelope,
        lfo1Output,
        lfo2Output,
        numSources
    };

    // One source's choice of one destination.
    struct Slot
    {
        int destinationParameter;
        int amountParameter;
        Source source;
        int level; // the destination list
        size_t destination = 0;
    };

    struct LfoStage
    {
        Lfo lfo;
        WorkBuffer output;
        int rateParameter, syncOffsetParameter;
        int firstSlot; // its two slots
    };

    // Whether the slot's destination is written by the per-voice passes (shared false) or by
    // applySharedModulation (shared true): not "None", and bound to something to write.
    bool writes (const Slot& slot, bool shared) const noexcept;
    void updateLiveSlots() noexcept;

    // Applies the slots from first to last (exclusive) that the pass writes.
    void applySlots (int first, int last, int n, bool shared) noexcept;
    void applySlot (Slot& slot, int n, bool shared) noexcept;

    static constexpr int numLevels = 4;
    static constexpr int numSlots = 14;
    static constexpr int firstEnvelopeSlot = 8;
    static constexpr int firstLfoSlot = 10;

    std::array<ModulationTargetList, numLevels> targets;
    std::array<Slot, numSlots> slots;
    std::array<LfoStage, numLfos> lfos;
    std::array<const float*, numSources> sourceBlocks {};

    // One bit per slot that writes in the per-voice passes, and in the shared pass: kept when
    // a destination changes, so a sub-block visits only the slots that can modulate.
    uint32_t voiceSlots = 0, sharedSlots = 0;
    static_assert (numSlots < 32);

    ParameterBufferList* buffers = nullptr;
    uint64_t voiceIndex = 0;
    VoiceSignals signals;
    bool built = false;

    float envelopeVelocity = 0.0f;
    bool volumeModulated = false, panModulated = false;
    int volumeUnityLength = 0, panCentreLength = 0;   // leading samples known to hold 1 and 0
    WorkBuffer envelopeOutput;
    WorkBuffer envelopePeak;
    WorkBuffer motionConstant;
    WorkBuffer work;
};

// The voice whose sources drive the shared destinations in a sub-block: the newest voice while
// it is active, else voice 0, which renders its modulation in every sub-block. An idle voice's
// sources are left from its last sub-block and would hold the shared settings where they were.
// newestVoice is -1 when no voice has had a note.
int sharedModulationVoice (int newestVoice, bool newestActive) noexcept;
