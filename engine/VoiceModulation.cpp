/*
 * Runs the per-voice modulation matrix. Each of fourteen slots adds a source block times an amount
 * block onto one destination chosen from a target list. buildModulationTargets binds the voice's
 * copy of every list once, to the voice's own signal blocks or to a parameter's buffer.
 * setParameter picks each slot's destination and keeps bitmasks of the slots that can write. Per
 * sub-block, renderModulation applies the controller and motion slots and renders the envelope,
 * then the envelope slots, the LFOs with their slots, and finally the slots on shared,
 * non-per-voice destinations run.
 */
#include "engine/VoiceModulation.h"

#include "core/Parameter.h"
#include "core/ParameterBufferList.h"
#include "core/ParameterIndex.h"
#include "core/ValueMapping.h"
#include "core/Vector.h"
#include "engine/NoteConversions.h"
#include "engine/VelocityCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
    // Destinations move by this fraction of their range per unit of source and percent of
    // amount: a full amount moves a destination by 0.8 of its range.
    constexpr float rangeFraction = 0.008f;

    // Binds one entry of the voice's copy of a destination list.
    void bindTarget (ModulationTarget& target, const ParameterList& parameters, ParameterBufferList& buffers,
                     uint64_t voice, const VoiceSignals& signals)
    {
        // Signal entries whose names match none of the four keep their block unset, so writes()
        // treats them as writing nothing.
        if (target.isVoiceSignal())
        {
            // Own signals keep the scale, flags and range their list gives them.
            if (target.name == "Pitch")             target.block = signals.pitch;
            else if (target.name == "Volume")       target.block = signals.volume;
            else if (target.name == "Pan")          target.block = signals.pan;
            else if (target.name == "SampleOffset") target.block = signals.sampleOffset;
            return;
        }

        // An unknown name leaves the entry with no block and no buffers, which writes() reads as
        // "None".
        auto* p = parameters.findParameter (target.name);

        if (p == nullptr)
            return;

        // ensureBuffer comes first so that getRecord has a record to return.
        buffers.ensureBuffer ((uint64_t) p->index);
        const auto& record = *buffers.getRecord ((uint64_t) p->index);
        target.perVoice = record.voiceCount > 1;

        // A voice without a block of its own must not fall back on another voice's copy.
        if (target.perVoice && voice >= record.voiceCount)
            return;

        // Shared parameters always use voice 0's buffer.
        target.voiceIndex = target.perVoice ? voice : 0;
        target.buffers = &buffers;
        target.parameter = p;
        target.min = p->min;
        target.max = p->max;

        // Stepped parameters are modulated in steps. For example, a table of 5 values gives 4
        // steps and an amountScale of 0.032.
        if (p->valueKind == ValueKind::integer)
        {
            float steps;

            if (! p->valueTable.empty())
            {
                target.min = std::min (p->valueTable.front(), p->valueTable.back());
                target.max = std::max (p->valueTable.front(), p->valueTable.back());
                // With a table, the range is counted in table positions, not values.
                steps = (float) p->valueTable.size() - 1.0f;
            }
            else
            {
                steps = std::abs (target.max - target.min);
            }

            target.amountScale = steps * rangeFraction;
            target.snap = true;
        }
        else
        {
            // Both limits are scaled, so the range is in the block's own units.
            target.min *= p->scale;
            target.max *= p->scale;
            target.amountScale = std::abs (target.max - target.min) * rangeFraction;
            // Frequency parameters not ramped in hertz keep notes in their block and need the
            // note-to-hertz conversion below.
            target.expMapping = p->valueKind == ValueKind::frequency && ! p->hasFlag (ParameterFlags::rampInHertz);
            target.toPlain = p->toPlain;
            target.toNormalised = p->toNormalised;
        }
    }

    // Adds source x amount to the target's block. Only the mod wheel is bipolar-capable: on a
    // bipolar destination its 0..1 acts as -1..1.
    // Returns whether it wrote the block.
    bool applyModulation (ModulationTarget& target, int n, const float* source, const float* amount,
                          bool steadyAmount, bool bipolarSource, float* work) noexcept
    {
        // Without a source or an amount block there is nothing to add.
        if (amount == nullptr || source == nullptr)
            return false;

        // A zero amount across the whole block skips the slot; a steady amount needs no scan of
        // the block.
        if (amount[0] == 0.0f && (steadyAmount || vec::isConstant (amount, n)))
            return false;

        const bool bipolar = bipolarSource && target.bipolar;

        // A zero source is skipped only when unipolar: on a bipolar target a mod wheel at 0 means
        // -1.
        if (! bipolar && source[0] == 0.0f && vec::isConstant (source, n))
            return false;

        // Only now the voice's copy: a slot that writes nothing leaves the shared block (and
        // its being constant) as it is.
        float* block = target.block;

        // The writable per-voice copy is requested only here, after every early return.
        if (block == nullptr && target.buffers != nullptr)
            block = target.buffers->getWritableVoiceBuffer (target.voiceIndex, (uint64_t) target.parameter->index);

        if (block == nullptr)
            return false;

        // Note numbers in the block and even steps of pitch in the mapping: no need to pass
        // through hertz.
        const bool noteSteps = target.expMapping && target.toNormalised == mapFrequencyToNormalised
                            && target.toPlain == mapFrequencyToPlain;

        // The usual cases in one pass each, with the roundings of the chain below.
        if (! bipolar && ! target.snap)
        {
            if (noteSteps)
            {
                // The 0.01 factor makes an amount of 100 with a source of 1 move across the full
                // range in normalised pitch.
                modulateNotes (target.min, target.max, source, 0.01f, amount, block, n);
                return true;
            }

            if (target.toNormalised == nullptr && ! target.expMapping)
            {
                // Without a mapping, the block gains source times amountScale times amount, then
                // is clamped. For a 0..1000 range, amountScale is 8, and source 1 at amount 100
                // adds 800.
                vec::addScaledProductClamped (source, target.amountScale, amount, target.min, target.max, block, n);
                return true;
            }
        }

        // Blocks of note-space frequency parameters hold MIDI notes; the mappings work in hertz.
        if (target.expMapping && ! noteSteps)
            noteToFrequency (block, block, n);

        float m = target.amountScale;

        if (target.toNormalised != nullptr)
        {
            (noteSteps ? mapNotesToNormalised : target.toNormalised) (target.min, target.max, block, n);
            // In normalised space, source 1 at amount 100 adds 1.0, the whole normalised range.
            m = 0.01f;
        }

        // Stepped parameters with a value table are modulated in table positions.
        const auto* table = target.snap && ! target.parameter->valueTable.empty() ? &target.parameter->valueTable : nullptr;

        // Values are turned into table positions so that the steps below move one entry each.
        if (table != nullptr)
            for (int i = 0; i < n; ++i)
                block[i] = target.parameter->nearestValueIndex (block[i], 0.0f);

        // The wheel's 0..1 becomes -m..m: 0 gives -m, 0.5 gives 0 and 1 gives m.
        if (bipolar)
        {
            vec::add (source, -0.5f, work, n);
            vec::multiply (work, 2.0f * m, n);
        }
        else
        {
            vec::multiply (source, m, work, n);
        }

        // The block gains work times amount, sample by sample.
        vec::multiplyAdd (work, amount, block, block, n);

        // This maps back from normalised space to plain units.
        if (target.toPlain != nullptr)
            (noteSteps ? mapNormalisedToNotes : target.toPlain) (target.min, target.max, block, n);

        // The range in the block's own units.
        float low = target.min, high = target.max;

        // The limits are converted to notes too, so the final clamp matches what the block now
        // holds.
        if (target.expMapping)
        {
            if (! noteSteps)
                frequencyToNote (block, block, n);

            low = frequencyToNote (low);
            high = frequencyToNote (high);
        }

        if (target.snap)
        {
            // Rounded positions are clamped to the table before the lookup, so the read stays
            // inside it.
            vec::round (block, block, n);

            if (table != nullptr)
            {
                vec::clamp (block, 0.0f, (float) table->size() - 1.0f, n);
                vec::interpolatedRead (block, table->data(), table->size(), block, n);
            }
        }

        // Every path ends clamped to the destination's range.
        vec::clamp (block, low, high, n);
        return true;
    }

    struct SlotLayout
    {
        int destinationParameter, amountParameter, source, level;
    };
}

VoiceModulation::VoiceModulation()
{
    using namespace ParameterIndex;

    // Each voice copies the lists, so binding changes only its own entries.
    for (int level = 0; level < numLevels; ++level)
        targets[(size_t) level] = *getModulationTargetList (level);

    // Processing order. The controllers and the motion sequencer reach everything (list 3, the
    // same entries as the controllers' list 4), the envelope the LFOs, LFO 2 LFO 1.
    const SlotLayout layouts[numSlots] = {
        { ModWheelDestination1, ModWheelAmount1, modWheel, 3 },
        { SlideDestination1, SlideAmount1, slide, 3 },
        { PressureDestination1, PressureAmount1, pressure, 3 },
        { ModWheelDestination2, ModWheelAmount2, modWheel, 3 },
        { SlideDestination2, SlideAmount2, slide, 3 },
        { PressureDestination2, PressureAmount2, pressure, 3 },
        { MotionSeqDestination1, MotionSeqAmount1, motion, 3 },
        { MotionSeqDestination2, MotionSeqAmount2, motion, 3 },
        { EnvelopeDestination1, EnvelopeAmount1, assignableEnvelope, 2 },
        { EnvelopeDestination2, EnvelopeAmount2, assignableEnvelope, 2 },
        { Lfo2Destination1, Lfo2Amount1, lfo2Output, 1 },
        { Lfo2Destination2, Lfo2Amount2, lfo2Output, 1 },
        { Lfo1Destination1, Lfo1Amount1, lfo1Output, 0 },
        { Lfo1Destination2, Lfo1Amount2, lfo1Output, 0 },
    };

    // A slot's index is its bit in the live masks, and the masks run slots lowest first, so this
    // layout is the processing order.
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i] = { layouts[i].destinationParameter, layouts[i].amountParameter, (Source) layouts[i].source,
                              layouts[i].level };

    lfos[lfo1].rateParameter = Lfo1FreeRate;
    lfos[lfo1].syncOffsetParameter = Lfo1SyncOffset;
    // LFO 2's two slots come before LFO 1's, so LFO 1's slots start two later.
    lfos[lfo1].firstSlot = firstLfoSlot + 2;
    lfos[lfo2].rateParameter = Lfo2FreeRate;
    lfos[lfo2].syncOffsetParameter = Lfo2SyncOffset;
    lfos[lfo2].firstSlot = firstLfoSlot;

    // The LFO source blocks point at the LFOs' outputs for good; the other sources are set per
    // sub-block.
    sourceBlocks[lfo1Output] = lfos[lfo1].output;
    sourceBlocks[lfo2Output] = lfos[lfo2].output;
}

void VoiceModulation::prepare (double sampleRate)
{
    envelope.prepare (1, sampleRate);

    for (auto& stage : lfos)
    {
        stage.lfo.prepare (1, sampleRate);
        stage.lfo.smoothing = true;
        stage.lfo.squareDepth = false;
    }
}

void VoiceModulation::buildModulationTargets (const ParameterList& parameters, ParameterBufferList& parameterBuffers,
                                              uint64_t voice, const VoiceSignals& voiceSignals)
{
    // Binding happens once per voice; later calls do nothing, even with other lists or buffers.
    if (built)
        return;

    buffers = &parameterBuffers;
    voiceIndex = voice;
    signals = voiceSignals;

    for (auto& list : targets)
        for (auto& target : list.entries)
            bindTarget (target, parameters, parameterBuffers, voice, voiceSignals);

    built = true;
    // The masks depend on the bound targets, so they are rebuilt only after binding.
    updateLiveSlots();
}

bool VoiceModulation::setParameter (int index, float value)
{
    using namespace ParameterIndex;
    const auto rounded = (int) std::lround (value);

    for (auto& slot : slots)
    {
        if (slot.destinationParameter == index)
        {
            const auto size = targets[(size_t) slot.level].size();
            // An index outside the slot's list falls back to entry 0.
            slot.destination = rounded >= 0 && (size_t) rounded < size ? (size_t) rounded : 0;
            updateLiveSlots();
            return true;
        }
    }

    switch (index)
    {
        case Lfo1SyncMode:      lfos[lfo1].lfo.syncMode = rounded; return true;
        case Lfo2SyncMode:      lfos[lfo2].lfo.syncMode = rounded; return true;
        case Lfo1SyncRate:      lfos[lfo1].lfo.syncRate = value; return true;
        case Lfo2SyncRate:      lfos[lfo2].lfo.syncRate = value; return true;
        // A waveform outside 1..5 becomes 0.
        case Lfo1Waveform:      lfos[lfo1].lfo.waveform = rounded >= 1 && rounded <= 5 ? rounded : 0; return true;
        case Lfo2Waveform:      lfos[lfo2].lfo.waveform = rounded >= 1 && rounded <= 5 ? rounded : 0; return true;
        case EnvelopeVelocity:  envelopeVelocity = value; return true;
        // false tells the caller the index belongs to nothing here.
        default:                return false;
    }
}

// A slot writes in the shared pass only to non-per-voice targets, and in the voice pass only to
// per-voice ones.
bool VoiceModulation::writes (const Slot& slot, bool shared) const noexcept
{
    const auto& target = targets[(size_t) slot.level][slot.destination];

    // "None" has nothing to write.
    return target.perVoice != shared && (target.block != nullptr || target.buffers != nullptr);
}

void VoiceModulation::updateLiveSlots() noexcept
{
    voiceSlots = sharedSlots = 0;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        // Slot i sets bit i of each mask.
        voiceSlots |= writes (slots[i], false) ? 1u << i : 0u;
        sharedSlots |= writes (slots[i], true) ? 1u << i : 0u;
    }
}

void VoiceModulation::applySlots (int first, int last, int n, bool shared) noexcept
{
    // The pass's bits from first to last, lowest first.
    auto live = (shared ? sharedSlots : voiceSlots) & (((1u << last) - 1u) & ~((1u << first) - 1u));

    // live &= live - 1 clears the lowest set bit, and ctz gives that bit's slot index.
    for (; live != 0; live &= live - 1u)
        applySlot (slots[(size_t) __builtin_ctz (live)], n, shared);
}

void VoiceModulation::applySlot (Slot& slot, int n, bool shared) noexcept
{
    auto& target = targets[(size_t) slot.level][slot.destination];
    // The amount block is read per voice, so per-voice amounts differ between voices.
    const auto amount = buffers->getVoiceBlock (voiceIndex, (uint64_t) slot.amountParameter);

    if (! applyModulation (target, n, sourceBlocks[(size_t) slot.source], amount.values, amount.constant,
                           slot.source == modWheel, work))
        return;

    // The voice's own volume and pan return to unity only after a block that moved them.
    if (target.block == signals.volume)
    {
        // Zeroing the length forces the next renderModulation to refill the block with unity.
        volumeModulated = true;
        volumeUnityLength = 0;
    }
    else if (target.block == signals.pan)
    {
        panModulated = true;
        panCentreLength = 0;
    }
}

void VoiceModulation::renderModulation (int n, const ModulationSources& sources, VornixDSP::DecayBatch* batch)
{
    using namespace ParameterIndex;

    volumeModulated = panModulated = false;

    // A refill is needed only if the last fill was shorter than n or a slot wrote to the block.
    // After an untouched fill of 64 samples, another 64 skips the fill, while 128 refills.
    if (volumeUnityLength < n)
    {
        vec::fill (signals.volume, 1.0f, n);
        volumeUnityLength = n;
    }

    if (panCentreLength < n)
    {
        vec::zero (signals.pan, n);
        panCentreLength = n;
    }

    // The sample offset has no resting value to reuse, so it is cleared on every call.
    vec::zero (signals.sampleOffset, n);

    sourceBlocks[modWheel] = sources.modWheel;
    sourceBlocks[slide] = sources.slide;
    sourceBlocks[pressure] = sources.pressure;

    if (motionDispatch)
    {
        // A dispatched motion value is held for the whole sub-block as a constant block.
        vec::fill (motionConstant, dispatchedMotion, n);
        sourceBlocks[motion] = motionConstant;
    }
    else
    {
        sourceBlocks[motion] = sources.motion;
    }

    // This covers the controller and motion slots, the ones before the envelope slots.
    applySlots (0, firstEnvelopeSlot, n, false);

    // After the controllers, which may have modulated its times and sustain.
    velocityCurve (sources.velocity, envelopeVelocity, envelopePeak, sources.steadyNotes ? 1 : n);
    const auto block = [this] (int index)
    {
        const auto found = buffers->getVoiceBlock (voiceIndex, (uint64_t) index);
        return BlockParameter::block (found.values, found.constant);
    };
    // With a batch, the decays are queued, so envelopeOutput is final only after the batch runs.
    envelope.render (envelopeOutput, n, sources.gate, envelopePeak, sources.trigger,
                     { block (EnvelopeAttack), block (EnvelopeDecay), block (EnvelopeSustain), block (EnvelopeRelease) },
                     sources.steadyNotes, batch);
    sourceBlocks[assignableEnvelope] = envelopeOutput;

    // Without a batch the output is already final, so the envelope slots run now; with one, the
    // caller runs them after the batch.
    if (batch == nullptr)
        applyEnvelopeModulation (n);
}

void VoiceModulation::applyEnvelopeModulation (int n)
{
    applySlots (firstEnvelopeSlot, firstLfoSlot, n, false);
}

void VoiceModulation::renderLfo (int n, int lfo, const float* trigger, Lfo::SharedRender* shared)
{
    auto& stage = lfos[(size_t) lfo];
    LfoParameters parameters;
    // Rate and sync offset are this voice's buffers, so they reflect any modulation applied to
    // them earlier in the pass.
    parameters.rate = buffers->getBuffer (voiceIndex, (uint64_t) stage.rateParameter);
    parameters.syncOffset = buffers->getBuffer (voiceIndex, (uint64_t) stage.syncOffsetParameter);
    stage.lfo.render (stage.output, n, parameters, trigger, shared);
}

void VoiceModulation::applyLfoModulation (int n, int lfo)
{
    const auto first = lfos[(size_t) lfo].firstSlot;
    // Each LFO owns two consecutive slots.
    applySlots (first, first + 2, n, false);
}

void VoiceModulation::applySharedModulation (int n)
{
    // Only bits of the shared mask run here, across all slots.
    applySlots (0, numSlots, n, true);
}

int sharedModulationVoice (int newestVoice, bool newestActive) noexcept
{
    // With no newest voice (-1) or a silent one, voice 0 carries the shared modulation.
    return newestVoice >= 0 && newestActive ? newestVoice : 0;
}
