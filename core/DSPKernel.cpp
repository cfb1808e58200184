/*
 * Implements the kernel's parameter handling and MIDI input. setParameterList sizes the per-slot
 * display storage, resolves each destination-choosing parameter's targets to parameter indices,
 * and registers every smoothed parameter's ramp with the ActiveRamps list; it must run before any
 * other call here, since they dereference parameterList. Parameter changes become ramp targets
 * (table entry, note value or scaled value), or direct values for unsmoothed parameters.
 * renderParameterBlocks renders only the listed ramps and drops each once it settles;
 * updateDisplayValues publishes block values to atomics for the editor, skipping unchanged blocks.
 * MidiKernel turns channel messages into held-note state and per-channel expression, then calls
 * its hooks.
 */
#include "core/DSPKernel.h"

#include "core/ModulationTargets.h"
#include "core/Random.h"
#include "core/Vector.h"
#include "engine/NoteConversions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // Frequency parameters ramp on the frequencyToNote scale unless flagged rampInHertz;
    // applyParameter, getCurrentValue and updateDisplayValues all use this test, so targets are
    // converted out of and back into hertz consistently.
    bool rampsInNoteSpace (const Parameter& p)
    {
        return p.valueKind == ValueKind::frequency && ! p.hasFlag (ParameterFlags::rampInHertz);
    }
}

DSPKernel::DSPKernel() = default;
DSPKernel::~DSPKernel() = default;

// The map arrives by value and holds the values already chosen for earlier host parameters in this
// pass; the default keeps the value as drawn.
float DSPKernel::adjustRandomValue (std::map<int, float>, int, float value)
{
    return value;
}

void DSPKernel::setParameterList (std::unique_ptr<ParameterList> list)
{
    // A later call returns here, and the list it was given is destroyed with the unique_ptr
    // argument.
    if (parameterListAttached)
        return;

    parameterList = std::move (list);
    const auto slots = (size_t) parameterList->getNumSlots();

    displayValues.clear();
    displayValues.resize (slots);
    displayValueFlags = std::make_unique<std::atomic<bool>[]> (slots);
    // NaN never compares equal, so each slot's first block is always published.
    displayedBlockValues.assign (slots, std::numeric_limits<float>::quiet_NaN());
    displayValueCounts.assign (slots, 0);

    for (size_t i = 0; i < slots; ++i)
    {
        displayValueFlags[i].store (false);
        auto* entry = parameterList->findEntry ((int) i);
        const auto count = entry != nullptr ? entry->displayValueCount : 0;
        // A negative count is stored as 0, so setDisplayValue rejects every entry for that slot.
        displayValueCounts[i] = std::max (count, 0);

        if (count > 0)
        {
            // Only slots with a positive count get storage; the rest stay null, and
            // getDisplayValues returns null for them.
            displayValues[i] = std::make_unique<std::atomic<float>[]> ((size_t) count);

            for (int k = 0; k < count; ++k)
                displayValues[i][(size_t) k].store (0.0f);
        }
    }

    displayFlagDefaults.assign (slots, noDisplayValue);
    // Capacity for every slot up front lets updateDisplayValues rebuild its entries without
    // allocating on the audio thread.
    vec::reserveWritten (displayEntries, slots);

    // Slots without display values keep noDisplayValue; the others default to 1 when flagged
    // alwaysFlagged, else 0.
    for (size_t i = 0; i < slots; ++i)
        if (auto* p = parameterList->getParameter ((int) i); p != nullptr && displayValues[i] != nullptr)
            displayFlagDefaults[i] = p->hasFlag (ParameterFlags::alwaysFlagged) ? 1 : 0;

    for (auto* p : parameterList->hostParameters)
        if (p->modulationTargets != nullptr)
            resolveDestinations (*p);

    for (auto* p : parameterList->hostParameters)
    {
        if (p->smoother.ramp != nullptr)
        {
            // The listener id is the ramp's position in ramps, read before emplace_back;
            // rampChanged uses it to index listed and ids.
            p->smoother.ramp->setListener (&activeRamps, (int) ramps.size());
            ramps.emplace_back ((uint64_t) p->index, p->smoother.ramp.get());
            // Kept parallel to ramps, so renderParameterBlocks can look it up by the same id.
            choosesDestination.push_back (p->modulationTargets != nullptr ? 1 : 0);
        }
    }

    // resize lists every ramp, so the first sub-block renders all of them.
    activeRamps.resize (ramps.size());
    parameterListAttached = true;
}

void DSPKernel::resolveDestinations (const Parameter& parameter)
{
    DestinationChoice choice { &parameter, {} };

    for (const auto& target : parameter.modulationTargets->entries)
    {
        const auto* named = target.isVoiceSignal() ? nullptr
                                                   : parameterList->findParameter (parameterNameForTarget (target.name));
        // targetIndices lines up with entries by position, so a chooser value d selects
        // targetIndices[d]; -1 marks voice signals and names with no parameter.
        choice.targetIndices.push_back (named != nullptr ? named->index : -1);
    }

    destinationChoices.push_back (std::move (choice));
}

void DSPKernel::setParameter (int index, float value, uint64_t rampSamples)
{
    // A ramp is never shorter than smoothingSamples: with 0 requested and smoothingSamples 64, it
    // lasts 64 samples.
    applyParameter (index, value, std::max (rampSamples, smoothingSamples));
}

void DSPKernel::setParameterAtOnce (int index, float value)
{
    applyParameter (index, value, 0);
}

void DSPKernel::applyParameter (int index, float value, uint64_t length)
{
    auto* p = parameterList->getParameter (index);

    // A NaN would pass every clamp below and poison the engine; keep the current value.
    if (p == nullptr || ! std::isfinite (value))
        return;

    // Any change to a destination chooser makes the next updateDisplayValues redo the flags.
    if (p->modulationTargets != nullptr)
        displayFlagsDirty = true;

    const float s = p->scale;

    if (! p->isSmoothed())
    {
        // Stored in scaled units: scale 100, range 0 to 1 and value 1.5 give clamp (150, 0, 100) =
        // 100.
        const float v = std::clamp (value * s, p->min * s, p->max * s);
        p->smoother.value = v;

        if (auto* sync = dynamic_cast<SyncRateParameter*> (p))
        {
            // The rounded value picks a rate pair, and the listener gets its ratio: a pair (1, 4)
            // sends 0.25.
            const auto i = std::clamp ((int) std::lround (v), 0, (int) sync->rates.size() - 1);
            const auto [numerator, denominator] = sync->rates[(size_t) i];
            onParameterChanged (index, (float) numerator / (float) denominator);
        }
        else
        {
            // The listener receives the value as passed, before scaling and clamping.
            onParameterChanged (index, value);
        }

        return;
    }

    float target;

    if (! p->valueTable.empty())
    {
        // currentIndex keeps the clamped fraction (2.6 stays 2.6) for getCurrentValue, while the
        // target uses the rounded index 3.
        p->currentIndex = std::clamp (value, 0.0f, p->max);
        const auto i = std::clamp ((int) std::lround (value), 0, (int) p->max);
        target = p->valueTable.at ((size_t) i);
    }
    else if (rampsInNoteSpace (*p))
    {
        // Both the value and the range are converted to notes, so the clamp happens in note space.
        target = std::clamp (frequencyToNote (value), frequencyToNote (p->min), frequencyToNote (p->max));
    }
    else
    {
        target = std::clamp (value * s, p->min * s, p->max * s);
    }

    p->smoother.ramp->setTarget (target, length, p->smoother.roundToInteger);
}

float DSPKernel::getCurrentValue (int index) const
{
    auto* p = parameterList->getParameter (index);

    if (p == nullptr)
        return 0.0f;

    // Table parameters report their stored index, not the ramped table value.
    if (! p->valueTable.empty())
        return p->currentIndex;

    const auto v = p->smoother.getCurrentValue();

    if (p->isSmoothed() && rampsInNoteSpace (*p))
        return noteToFrequency (v);

    // Undoes the scaling applyParameter applied.
    return v / p->scale;
}

std::vector<std::pair<Parameter*, float>> DSPKernel::createRandomParameterValues()
{
    // The next process() call resets the kernel.
    resetRequested = true;

    const auto exclusions = parameterList->getRandomiseExclusions();
    std::map<int, float> chosen;
    std::vector<std::pair<Parameter*, float>> result;

    for (auto* p : parameterList->hostParameters)
    {
        if (std::find (exclusions.begin(), exclusions.end(), (int64_t) p->index) != exclusions.end())
            continue;

        float value;

        if (p->valueKind == ValueKind::toggle)
        {
            // 1 when the remainder is above 500, which 499 of the 1000 possible remainders are;
            // otherwise 0.
            value = Random::next() % 1000 > 500 ? 1.0f : 0.0f;
        }
        else
        {
            value = p->toPlainValue (Random::nextUnit());

            if (p->valueKind == ValueKind::integer)
                value = std::round (value);
        }

        value = adjustRandomValue (chosen, p->index, value);
        // Recorded so adjustRandomValue sees it for every later parameter.
        chosen[p->index] = value;
        result.emplace_back (p, value);
    }

    return result;
}

void DSPKernel::ActiveRamps::resize (size_t numRamps)
{
    // ids has one slot per ramp; listed keeps an id from being added twice, so count never exceeds
    // the size.
    ids.assign (numRamps, 0);
    listed.assign (numRamps, 0);
    count = 0;

    for (size_t i = 0; i < numRamps; ++i)
        rampChanged ((int) i);
}

void DSPKernel::ActiveRamps::rampChanged (int id) noexcept
{
    // Out-of-range ids are ignored, and so are already listed ones.
    if ((size_t) id < listed.size() && listed[(size_t) id] == 0)
    {
        listed[(size_t) id] = 1;
        ids[count++] = id;
    }
}

void DSPKernel::ActiveRamps::controllerTargetChanged() noexcept
{
    // Set from the parameter threads; process() consumes it on pass 0.
    controllerChange.store (true, std::memory_order_release);
}

void DSPKernel::ActiveRamps::remove (size_t position) noexcept
{
    // Swap-remove: the last listed id moves into position, so the caller must test the same
    // position again instead of advancing.
    listed[(size_t) ids[position]] = 0;
    ids[position] = ids[--count];
}

void DSPKernel::renderParameterBlocks (ParameterBufferList& buffers, int numSamples)
{
    buffers.blockLength = (uint64_t) numSamples;
    buffers.clearAllVoiceCopies();

    // Settled ramps left their blocks in another list's records: render them all once.
    if (&buffers != renderedBuffers)
    {
        renderedBuffers = &buffers;

        for (size_t i = 0; i < ramps.size(); ++i)
            activeRamps.rampChanged ((int) i);
    }

    // Stays set until updateDisplayValues publishes.
    rampsRenderedSincePublish = rampsRenderedSincePublish || activeRamps.count > 0;

    for (size_t k = 0; k < activeRamps.count;)
    {
        const auto id = (size_t) activeRamps.ids[k];
        const auto& [index, ramp] = ramps[id];
        bool changed = false;
        auto* record = buffers.getRecord (index);
        record->data = ramp->renderBlock (numSamples, changed);
        record->constant = ramp->isBlockConstant();

        // A chooser's ramp moved, so the flagged destination may have changed.
        if (choosesDestination[id] != 0)
            displayFlagsDirty = true;

        if (record->constant)
        {
            // A settled ramp fills its block to the longest sub-block length, so the record stays
            // valid for any later sub-block and the ramp can leave the list.
            ramp->fillWholeBlock (longestSubBlock);
            activeRamps.remove (k);
        }
        else
        {
            ++k;
        }
    }
}

void DSPKernel::updateDisplayValues (ParameterBufferList& buffers, const std::vector<std::pair<uint64_t, bool>>& pairs)
{
    // Nothing is published while no editor is attached.
    if (! editorAttached.load (std::memory_order_relaxed))
        return;

    // The flags move only with the destination choices.
    if (displayFlagsDirty || flaggedPairs != &pairs)
    {
        displayFlagsDirty = false;
        flaggedPairs = &pairs;
        updateDisplayFlags (pairs);
    }

    if (displayEntriesPairs != &pairs || displayEntriesBuffers != &buffers)
    {
        displayEntriesPairs = &pairs;
        displayEntriesBuffers = &buffers;
        displayEntries.clear();

        // An entry needs a display value and a record; the capacity check keeps push_back from
        // reallocating.
        for (const auto& [index, perVoice] : pairs)
            if (index < displayFlagDefaults.size() && displayFlagDefaults[index] != noDisplayValue
                && buffers.getRecord (index) != nullptr && displayEntries.size() < displayEntries.capacity())
                displayEntries.push_back ({ buffers.getRecord (index), index, perVoice });

        // Rebuilt entries point at new records, so they are published this time even if no ramp
        // rendered.
        rampsRenderedSincePublish = true;
    }

    const bool voiceCopies = buffers.hasVoiceCopies();

    // Every entry would read the block it read last time.
    if (! rampsRenderedSincePublish && ! voiceCopies && ! publishedVoiceCopies)
        return;

    rampsRenderedSincePublish = false;
    publishedVoiceCopies = voiceCopies;

    const auto displayVoice = buffers.displayVoice;

    for (const auto& entry : displayEntries)
    {
        // As ParameterBufferList::getBuffer: the voice's copy once it has made one this block.
        const auto& record = *entry.record;
        const auto index = entry.index;
        const float* block = record.data;

        if (record.perVoice && record.anyCopied)
        {
            const auto voice = entry.perVoice ? displayVoice : 0;
            // Per-voice entries read the display voice and the others voice 0; an out-of-range
            // voice falls back to 0.
            const auto v = (size_t) (voice < record.voiceCount ? voice : 0);

            if (v < record.voiceCopied.size() && record.voiceCopied[v] != 0)
                block = record.voiceBlocks[v];
        }

        // Most blocks hold the value published last time: nothing to map again.
        if (block == nullptr || block[0] == displayedBlockValues[index])
            continue;

        auto* values = displayValues[index].get();
        auto* p = parameterList->getParameter ((int) index);
        displayedBlockValues[index] = block[0];
        float v;

        // Converted back to a plain value clamped to the parameter's range: the nearest table
        // index, hertz for note-space ramps, or the value divided by scale.
        if (! p->valueTable.empty())
            v = p->nearestValueIndex (block[0], 0.0f);
        else if (p->isSmoothed() && rampsInNoteSpace (*p))
            v = std::clamp (noteToFrequency (block[0]), p->min, p->max);
        else
            v = std::clamp (block[0] / p->scale, p->min, p->max);

        // Published normalised unless the parameter asks for its plain value.
        if (! p->hasFlag (ParameterFlags::displayPlain))
            v = p->toNormalisedValue (v);

        // Only entry 0 is written here; any further entries come from setDisplayValue.
        values[0].store (v, std::memory_order_relaxed);
    }
}

void DSPKernel::updateDisplayFlags (const std::vector<std::pair<uint64_t, bool>>& pairs)
{
    // Defaults first, then the chosen destinations; this order lets a chosen destination override
    // a 0 default.
    for (const auto& entry : pairs)
        if (entry.first < displayFlagDefaults.size() && displayFlagDefaults[entry.first] != noDisplayValue)
            displayValueFlags[entry.first].store (displayFlagDefaults[entry.first] != 0, std::memory_order_relaxed);

    // Flag the parameters currently chosen as a modulation destination.
    for (const auto& choice : destinationChoices)
    {
        // The chooser's plain value is truncated to a destination position: 2.0 selects
        // targetIndices[2].
        const auto d = (size_t) getCurrentValue (choice.parameter->index);

        if (d < choice.targetIndices.size() && choice.targetIndices[d] >= 0)
            displayValueFlags[(size_t) choice.targetIndices[d]].store (true, std::memory_order_relaxed);
    }
}

bool DSPKernel::getDisplayFlag (int index) const noexcept
{
    return displayValueFlags != nullptr && index >= 0 && index < parameterList->getNumSlots()
        && displayValueFlags[(size_t) index].load (std::memory_order_relaxed);
}

void DSPKernel::process (int, int, int pass)
{
    // exchange clears the request, so each request causes a single reset.
    if (resetRequested.exchange (false))
        reset();

    // Only on pass 0: ramps whose controller target changed restart over the list's smoothing
    // length.
    if (pass == 0 && activeRamps.controllerChange.exchange (false, std::memory_order_acq_rel))
        for (const auto& entry : ramps)
            if (entry.second->hasControllerChange())
                entry.second->startRamp (parameterList->smoothingSamples);
}

//==============================================================================
MidiKernel::MidiKernel()
{
    // notesState reads these amounts through pointers, so later changes to the members take effect
    // without being copied.
    notesState.keyPositionCurve = &keyPositionAmount;
    notesState.noteValueCurve = &noteValueAmount;
}

void MidiKernel::clearHeldNotes()
{
    if (! isNoteInputEnabled())
        return;

    notesState.clear();
    notesState.sustain = false;
    notesChanged = true;
}

void MidiKernel::prepare()
{
    clearHeldNotes();
}

void MidiKernel::stopAllNotes()
{
    clearHeldNotes();
    reset();
}

void MidiKernel::clearOutput (int numSamples, int startSample) noexcept
{
    if (outputChannels == nullptr)
        return;

    for (int c = 0; c < numChannels; ++c)
        if (outputChannels[c] != nullptr)
            vec::zero (outputChannels[c] + startSample, numSamples);
}

void MidiKernel::dispatchNoteChanges (int pass)
{
    // Hooks run at most once per block, on pass 0 or below, and only after MIDI changed the notes.
    if (pass <= 0 && isNoteInputEnabled() && notesChanged)
    {
        onNotesChanged();
        onChannelPitchBendsChanged();
        onPressuresChanged();
        onSlidesChanged();
        notesChanged = false;
    }
}

void MidiKernel::process (int numSamples, int startSample, int pass)
{
    DSPKernel::process (numSamples, startSample, pass);
    clearOutput (numSamples, startSample);
    dispatchNoteChanges (pass);
}

void MidiKernel::handleMidiMessage (const uint8_t* data, int64_t time, int64_t)
{
    if (! isNoteInputEnabled())
        return;

    // Status in the high nibble, channel in the low nibble.
    const int status = data[0] & 0xf0;
    const int c = data[0] & 0x0f;

    // Channel pressure has one data byte; every other handled message has two.
    if (data[1] >= 128 || (status != 0xd0 && data[2] >= 128))
        return;

    const float unipolar = (float) data[2] / 127.0f;
    // 0 gives -1, 64 gives 0 and 127 gives 1; the two divisors let both ends be reached exactly.
    const float bipolar = data[2] < 64 ? (float) (data[2] - 64) / 64.0f : (float) (data[2] - 64) / 63.0f;

    switch (status)
    {
        case 0x80:
            notesState.noteOff (data[1], false);
            onNoteOff (time);
            notesChanged = true;
            // Release velocity per channel: 64 gives about 0.504.
            releaseVelocities[c] = (float) ((double) data[2] / 127.0);
            onReleaseVelocitiesChanged();
            break;

        case 0x90:
            channelController75[c] = 0.0f;
            onController75Changed();
            releaseVelocities[c] = 0.0f;
            onReleaseVelocitiesChanged();
            // A note on starts relative slide from the channel's current raw position, and clears
            // controller 75 and release velocity.
            slideBase[c] = slideRaw[c];

            if (slideRelative)
                channelSlides[c] = 0.0f;

            onSlidesChanged();

            // Velocity 0 counts as a note off.
            if (data[2] == 0)
            {
                notesState.noteOff (data[1], false);
                onNoteOff (time);
            }
            else
            {
                notesState.noteOn (data[1], data[2], c, 0);
                onNoteOn (time);
            }

            notesChanged = true;
            break;

        case 0xb0:
            switch (data[1])
            {
                case 1:
                    modWheel = unipolar;
                    onModWheelChanged();
                    break;

                case 64:
                    // 64 gives 0.504 and turns sustain on; 63 gives 0.496 and turns it off.
                    notesState.setSustain (unipolar > 0.5f);
                    notesChanged = true;
                    break;

                case 74:
                {
                    slideRaw[c] = unipolar;
                    // Relative slide is twice the distance from the base, clamped to -1..1: base
                    // 0.5 and raw 0.75 give 0.5.
                    const float value = slideRelative ? (unipolar - slideBase[c]) * 2.0f : unipolar;
                    channelSlides[c] = slideRelative ? std::clamp (value, -1.0f, 1.0f) : std::clamp (value, 0.0f, 1.0f);
                    onSlidesChanged();
                    break;
                }

                case 75:
                {
                    // Ignored unless a held note is on this channel.
                    const bool held = std::any_of (notesState.events.begin(), notesState.events.end(),
                                                   [c] (const NoteEvent& e) { return e.channel == c; });
                    if (held)
                    {
                        channelController75[c] = bipolar;
                        onController75Changed();
                    }
                    break;
                }

                case 113:
                    controller113 = bipolar;
                    onController113Changed();
                    break;

                case 114:
                    controller114 = bipolar;
                    onController114Changed();
                    break;

                default:
                    break;
            }
            break;

        case 0xd0:
        {
            // Channel pressure carries its value in the first data byte; squaring maps 64 to about
            // 0.254.
            const float pressure = (float) data[1] / 127.0f;
            channelPressures[c] = pressure * pressure;
            onPressuresChanged();
            break;
        }

        case 0xe0:
            // Channel 0 drives the global bend in -1..1; other channels combine LSB and MSB into a
            // 14-bit value centred at 8192 and scaled to ±48: 8192 gives 0 and 16383 about 47.99.
            if (c == 0)
            {
                pitchBend = bipolar;
                onPitchBendChanged();
            }
            else
            {
                channelPitchBends[c] = ((float) (data[1] + 128 * data[2]) / 16384.0f - 0.5f) * 2.0f * 48.0f;
                onChannelPitchBendsChanged();
            }
            break;

        default:
            break;
    }
}
