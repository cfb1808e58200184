/*
 * Runs one sampler voice through each sub-block. updateActive resets a voice that has gone silent.
 * renderEnvelopes fills the amplitude and filter envelopes, and finishEnvelopes (run directly, or
 * after a decay batch) then derives the sampler's own gate and trigger, vibrato, tuning, sample
 * offset and cutoff. renderChannel, or its two halves around the filter, reads those buffers for
 * each channel. The gate-tracking flags (gateWasHeld, samplerStartPending, samplerTriggerPending,
 * noteStarted) carry between sub-blocks, so a restart waits across block edges until the old note
 * has faded to zero.
 */
#include "engine/SamplerMonoSynth.h"

#include "core/ParameterBufferList.h"
#include "core/ParameterIndex.h"
#include "core/Vector.h"
#include "engine/VelocityCurve.h"

#include <algorithm>
#include <cmath>

using namespace ParameterIndex;

namespace
{
    // Display values outside this magnitude range (zero, denormals, infinities, NaN) show as 0.
    float displayValue (float x) noexcept
    {
        // The comparisons are false for NaN, so NaN falls through to 0. For example, 1e-20 shows
        // as 0 and 0.5 shows as 0.5.
        const auto magnitude = std::abs (x);
        return magnitude > 1.0e-15f && magnitude < 1.0e15f ? x : 0.0f;
    }
}

SamplerMonoSynth::SamplerMonoSynth()
{
    sampler.wrapReads = false;
    // Every channel reads the same gate, pitch and trigger buffers, which lets the sampler and
    // filter reuse channel 0's work for later channels.
    sampler.channelsShareInputs = true;
    filter.channelsShareInputs = true;
    // The sampler reads the voice's offset buffer, which finishEnvelopes fills in each sub-block.
    sampler.sampleOffset = sampleOffset;

    vibrato.waveform = Lfo::sine;
    // A triggered rate lets finishEnvelopes restart the vibrato's phase at the voice's first note
    // through vibratoRestart.
    vibrato.syncMode = Lfo::triggeredRate;
    vibrato.sampleAndHoldTimerOn = false;
}

void SamplerMonoSynth::prepare (int channels, double rate)
{
    MonoSynth::prepare (channels, rate);

    sampler.prepare (channels, rate);
    sampleGain.prepare (channels, rate);
    amplitudeEnvelope.prepare (channels, rate);
    // Keeps the envelope's fade, which stepSamplerStart waits out before the sample restarts.
    amplitudeEnvelope.noFade = false;
    modulation.prepare (rate);
    // One channel only: the vibrato moves pitch, which all channels share.
    vibrato.prepare (1, rate);

    drive.shaper.prepare (channels, rate);
    drive.shaper.harmonics = false;
    drive.shaper.dcBlocker = false;
    drive.mixer.prepare (channels, rate);
    drive.mixer.powerCurve = false;

    filter.prepare (channels, rate);

    // With no parameter list or buffers yet, no modulation destinations are bound.
    if (parameters != nullptr && buffers != nullptr)
        modulation.buildModulationTargets (*parameters, *buffers, voiceIndex,
                                           { pitch, volume, panStage.panBuffer, sampleOffset });
}

const float* SamplerMonoSynth::block (int index) noexcept
{
    const float* values = buffers != nullptr ? buffers->getBuffer (voiceIndex, (uint64_t) index) : nullptr;
    // Callers always get a readable pointer; noBlock stands in until the kernel supplies blocks.
    return values != nullptr ? values : noBlock.data;
}

void SamplerMonoSynth::setParameter (int index, float value) noexcept
{
    // Stepped settings use the nearest integer, so 1.6 selects 2.
    const auto rounded = (int) std::lround (value);

    switch (index)
    {
        case Velocity:            amplitudeVelocity = value; break;
        case VelocityFilterLevel: filterVelocity = value; break;
        // Out-of-range modes are pinned: 5 gives cloudMode and -1 gives normalMode.
        case SamplerMode:         samplerMode = std::clamp (rounded, (int) normalMode, (int) cloudMode); break;
        case SampleStart:         sampler.start = std::clamp (value, 0.0f, 100.0f); break;
        case SampleEnd:           sampler.end = std::clamp (value, 0.0f, 100.0f); break;
        case LoopMode:            sampler.loopMode = rounded; break;
        case LoopStart:           sampler.loopStart = std::clamp (value, 0.0f, 100.0f); break;
        case LoopCrossfade:       sampler.crossfade = std::clamp (value, 0.0f, 97.0f); break;
        case PreFilterState:      drive.on = value != 0.0f; break;
        case FilterState:         filter.enabled = value != 0.0f; break;
        // Only types 1 to 3 pass; 0, 4 or anything else becomes lowpass.
        case FilterType:          filter.filter.type = rounded >= 1 && rounded <= 3 ? rounded : BiquadFilter::lowpass; break;

        case PreFilterShape:
        {
            // Hard, soft, fold, tanh
            constexpr int shapes[] = { 0, 1, 4, 2 };

            // The table maps the parameter's order to the shaper's type numbers: index 2 selects
            // type 4. An index outside 0..3 leaves the shape unchanged.
            if (rounded >= 0 && rounded < 4)
                drive.shaper.type = shapes[rounded];
            break;
        }

        default:
            // Every other index is passed on to the modulation.
            modulation.setParameter (index, value);
            break;
    }
}

//==============================================================================
bool SamplerMonoSynth::isIdle() const
{
    // Idle only once the amplitude envelope's level is exactly zero.
    return amplitudeEnvelope.level == 0.0f;
}

void SamplerMonoSynth::release()
{
    // Jumps straight to the envelope's kill fade instead of its release stage.
    amplitudeEnvelope.state = VornixDSP::ADSR::killFade;
}

void SamplerMonoSynth::applyLegato()
{
    // The one legato flag sets the restart behaviour of all three envelopes and the sampler's
    // retrigger together.
    filter.envelope.restartOnTrigger = legato;
    amplitudeEnvelope.restartOnTrigger = legato;
    modulation.envelope.restartOnTrigger = legato;
    sampler.retrigger = legato;
}

void SamplerMonoSynth::setTransportAt (const TransportState& transport, double beatPosition)
{
    // Each LFO gets the host tempo and beat position; renderLfo then advances the position between
    // hand-overs.
    for (int i = 0; i < VoiceModulation::numLfos; ++i)
    {
        auto& lfo = modulation.getLfo (i);
        lfo.tempo = (float) transport.bpm;
        lfo.playing = transport.isPlaying;
        lfo.beatPosition = beatPosition;
    }
}

bool SamplerMonoSynth::updateActive()
{
    // A voice that has fallen silent since its last note started is reset once, before
    // anything else, so its next note starts the same whether it is already waiting or not.
    if (noteStarted && amplitudeEnvelope.level == 0.0f && gate[0] == 0.0f)
    {
        // Clearing the pending flags and gateWasHeld makes the next rising gate count as a fresh
        // start.
        amplitudeEnvelope.reset();
        filter.envelope.reset();
        sampler.reset();
        modulation.envelope.reset();

        // Voice 0 keeps rendering its modulation while quiet: no note may restart anything.
        vec::zero (gate, eventsWritten);
        vec::zero (trigger, eventsWritten);
        gateWasHeld = false;
        samplerStartPending = false;
        samplerTriggerPending = false;
        noteStarted = false;
    }

    const bool wasActive = active;
    // The voice stays active while a note has velocity, the envelope still sounds, the gate is
    // held or events are waiting.
    active = currentNote.velocity != 0 || amplitudeEnvelope.level != 0.0f || gate[0] != 0.0f || hasPendingEvents();

    if (wasActive && ! active)
        publishDisplayPoints();

    return active;
}

//==============================================================================
void SamplerMonoSynth::renderModulation (int n, const float* modWheel, const float* motion, VornixDSP::DecayBatch* batch) noexcept
{
    modulation.renderModulation (n, { modWheel, pressure, slide, motion, gate, trigger, velocity, hasSteadyNotes (n) }, batch);
}

void SamplerMonoSynth::shareChannelZero (SharedChannelZero* shared) noexcept
{
    // A null pointer detaches both the cloud sweep and the grain clock.
    sampler.sweepShared = shared != nullptr ? &shared->cloudSweep : nullptr;
    sampler.sharedClock = shared != nullptr ? &shared->grainClock : nullptr;
}

void SamplerMonoSynth::renderLfo (int n, int lfo, Lfo::SharedRender* shared) noexcept
{
    modulation.renderLfo (n, lfo, trigger, shared);

    // A tempo-locked LFO reads its position from here: it moves on with the sub-blocks
    // until the next transport hand-over.
    auto& oscillator = modulation.getLfo (lfo);
    // For example, 64 samples at 48000 Hz and 120 BPM advance 64/48000 × 2 ≈ 0.00267 beats.
    oscillator.beatPosition += (double) n / sampleRate * (double) oscillator.tempo / 60.0;
}

void SamplerMonoSynth::renderEnvelopes (int n, VornixDSP::DecayBatch* batch) noexcept
{
    if (! active)
        return;

    const auto times = [this] (int attack, int decay, int sustain, int releaseTime)
    {
        return ADSRParameters { blockParameter (attack), blockParameter (decay), blockParameter (sustain),
                                blockParameter (releaseTime) };
    };

    // Steady notes: one velocity, so one peak, which the envelopes read from the first sample.
    const bool steady = hasSteadyNotes (n);
    // With steady notes, only the first peak sample is computed.
    velocityCurve (velocity, amplitudeVelocity, amplitudePeak, steady ? 1 : n);
    velocityCurve (velocity, filterVelocity, filterPeak, steady ? 1 : n);

    amplitudeEnvelope.render (amplitude, n, gate, amplitudePeak, trigger,
                              times (AmpAttack, AmpDecay, AmpSustain, AmpRelease), steady, batch);

    // Filter envelope, in note offsets of the cutoff (added below).
    filter.envelope.render (filter.cutoffModulation, n, gate, filterPeak, trigger,
                            times (FilterAttack, FilterDecay, FilterSustain, FilterRelease), steady, batch);

    // Without a batch the decays are already rendered, so the rest runs now; with one, the caller
    // calls finishEnvelopes later.
    if (batch == nullptr)
        finishEnvelopes (n);
}

void SamplerMonoSynth::finishEnvelopes (int n, Lfo::SharedRender* vibratoShared) noexcept
{
    if (! active)
        return;

    // Must come first: it sets firstNoteAt and silentUntil, which the vibrato restart and
    // renderToFilter read.
    renderSamplerStarts (n);

    // Vibrato at the voice's own (modulated) speed, in phase with the voice's first note; the
    // depth in semitones. A depth of 0 throughout adds nothing: the vibrato only moves on.
    LfoParameters vibratoParameters;
    vibratoParameters.rate = block (VibratoSpeed);
    const auto depth = blockParameter (VibratoAmount);
    // Because of the clamp, a steady depth of zero or below also counts as silent.
    const bool silentVibrato = depth.steady && std::clamp (depth.buffer[0], 0.0f, 10.0f) == 0.0f;

    if (firstNoteAt >= 0)
    {
        // The restart mark is set for this render only and cleared right after, so vibratoRestart
        // stays all zero otherwise.
        vibratoRestart[firstNoteAt] = 1.0f;
        vibrato.render (vibratoOutput, n, vibratoParameters, vibratoRestart, vibratoShared);
        vibratoRestart[firstNoteAt] = 0.0f;
    }
    else if (silentVibrato)
    {
        vibrato.advance (n, vibratoParameters, vibratoOutput);
    }
    else
    {
        vibrato.render (vibratoOutput, n, vibratoParameters, nullptr, vibratoShared);
    }

    if (! silentVibrato)
    {
        // A steady depth, clamped once, scales the whole block.
        if (depth.steady)
        {
            // pitch += vibrato × depth. For example, depth 0.5 at an LFO value of 1 adds half a
            // semitone.
            vec::scaleAdd (vibratoOutput, std::clamp (depth.buffer[0], 0.0f, 10.0f), pitch, pitch, n);
        }
        else
        {
            vec::copy (depth.buffer, vibratoDepth, n);
            vec::clamp (vibratoDepth, 0.0f, 10.0f, n);
            vec::multiplyAdd (vibratoOutput, vibratoDepth, pitch, pitch, n);
        }
    }

    // Filter envelope and keyboard tracking; only a filter that is on reads them.
    if (filter.enabled)
    {
        // cutoff offset = envelope × amount × 0.97 + (pitch − keyReference) × keyboard. For
        // example, pitch 72 with keyReference 60 and keyboard 0.5 adds 6.
        vec::multiply (filter.cutoffModulation.data, block (FilterEnvelope), n);
        vec::multiply (filter.cutoffModulation.data, 0.97f, n);
        vec::add (pitch, (float) -filter.keyReference, filter.work, n);
        vec::multiplyAdd (filter.work, block (FilterKeyboard), filter.cutoffModulation, filter.cutoffModulation, n);
    }

    // Tuning at 0 throughout moves nothing.
    const auto octave = blockParameter (Octave), tune = blockParameter (Tune), fine = blockParameter (Fine);

    if (! (octave.steady && tune.steady && fine.steady && octave.buffer[0] == 0.0f && tune.buffer[0] == 0.0f
           && fine.buffer[0] == 0.0f))
    {
        // Octave 1, tune −2 and fine 50 add 12 − 2 + 0.5 = 10.5 semitones.
        vec::scaleAdd (octave.buffer, 12.0f, pitch, pitch, n);
        vec::add (pitch.data, tune.buffer, n);
        vec::scaleAdd (fine.buffer, 0.01f, pitch, pitch, n);
    }

    // Scaled by 100 into percent: a controller value of 0.25 moves the offset by 25.
    vec::scaleAdd (controller75, 100.0f, sampleOffset, sampleOffset, n);

    // The filter writes the modulated cutoff back for the display: into the voice's own copy.
    // A filter that is off reads no cutoff.
    cutoff = buffers != nullptr && filter.enabled ? buffers->getWritableVoiceBuffer (voiceIndex, (uint64_t) FilterCutoff) : nullptr;

    if (! filter.enabled)
        cutoff = ownCutoff;
    else if (cutoff == nullptr)
    {
        vec::copy (block (FilterCutoff), ownCutoff, n);
        cutoff = ownCutoff;
    }

    if (samplerMode != normalMode)
    {
        vec::copy (block (GrainSize), grainSize, n);
        // Only the granular and cloud modes read grainSize.
        vec::clamp (grainSize, 4.0f, 2000.0f, n);
    }
}

void SamplerMonoSynth::renderSamplerStarts (int n) noexcept
{
    // A voice with no note yet stays silent for the whole sub-block unless stepSamplerStart finds
    // the first start.
    silentUntil = noteStarted ? 0 : n;
    firstNoteAt = -1;

    // Most sub-blocks start nothing: a steady gate that does not rise, and no restart waiting.
    const bool steady = hasSteadyNotes (n);
    // No start is possible when the gate is constant and is either low or was already held, since
    // then it cannot rise.
    const bool steadyGate = (steady || vec::isConstant (gate, n)) && (gate[0] <= 0.0f || gateWasHeld);

    // Under legato, a trigger restarts the envelope even with a steady gate, so the fast path
    // needs none.
    if (! samplerStartPending && steadyGate && (steady || ! (legato && vec::findMaximum (trigger, n) > 0.0f)))
    {
        vec::copy (gate, samplerGate, n);
        vec::copy (trigger, samplerTrigger, n);
        gateWasHeld = gate[0] > 0.0f;
        return;
    }

    // Sample by sample only where something can change: after each such sample comes a
    // stretch with the same gate, no trigger and, while a start waits, no silence, in which
    // the sampler's gate and trigger are the voice's own (or nothing while a start waits).
    for (int i = 0; i < n;)
    {
        stepSamplerStart (i++);

        // The stretch ends where the gate changes or a trigger appears. For gate 0,0,1,1, stepping
        // sample 0 gives end = 2.
        int end = i + vec::findFirstNotEqual (gate + i, gate[i - 1], n - i);
        end = i + vec::findFirstNotEqual (trigger + i, 0.0f, end - i);

        if (samplerStartPending)
        {
            // While a start waits, the stretch also stops at the first silent amplitude sample, so
            // stepSamplerStart can release the start there.
            end = i + vec::findFirstEqual (amplitude + i, 0.0f, end - i);
            vec::zero (samplerGate + i, end - i);
            vec::zero (samplerTrigger + i, end - i);
        }
        else
        {
            vec::copy (gate + i, samplerGate + i, end - i);
            vec::copy (trigger + i, samplerTrigger + i, end - i);
        }

        i = end;
    }
}

void SamplerMonoSynth::stepSamplerStart (int i) noexcept
{
    const bool held = gate[i] > 0.0f;
    // A rising gate restarts the envelope, and so does any trigger under legato.
    const bool restartsEnvelope = (held && ! gateWasHeld) || (trigger[i] > 0.0f && legato);
    gateWasHeld = held;

    if (restartsEnvelope)
    {
        samplerStartPending = true;
        // Triggers collect across the wait, so the delayed start still carries one.
        samplerTriggerPending = samplerTriggerPending || trigger[i] > 0.0f;
    }

    if (! samplerStartPending)
    {
        samplerGate[i] = gate[i];
        samplerTrigger[i] = trigger[i];
    }
    else if (amplitude[i] == 0.0f)
    {
        // Silent: the sampler sees the note start here.
        samplerGate[i] = gate[i];
        samplerTrigger[i] = samplerTriggerPending ? 1.0f : 0.0f;
        samplerStartPending = false;
        samplerTriggerPending = false;

        if (! noteStarted)
        {
            noteStarted = true;
            firstNoteAt = silentUntil = i;
            // The sampler output and the filter both start at this sample: renderToFilter zeros
            // everything before silentUntil.
            filter.restartAt (i);
        }
    }
    else
    {
        // During the fade the sampler sees the gate as low.
        samplerGate[i] = 0.0f;
        samplerTrigger[i] = 0.0f;
    }
}

//==============================================================================
void SamplerMonoSynth::renderChannel (float* output, int n, int channel)
{
    vec::IIRLane filterLane;

    // The filter runs only when renderToFilter has prepared a lane.
    if (renderToFilter (output, n, channel, filterLane))
        vec::iirFilterLanes (&filterLane, 1, FilterStage::sections, n);

    finishChannel (output, n, channel);
}

bool SamplerMonoSynth::renderToFilter (float* output, int n, int channel, vec::IIRLane& filterLane)
{
    // The sampler runs from the voice's first note on: no grain clock, head or filter runs
    // ahead of it, wherever the sub-block began.
    const int s = silentUntil;
    // Sampler inputs skip the samples before the first note, and the output there is zeroed.
    const auto from = [s] (const float* values) { return values + s; };
    vec::zero (output, s);

    switch (samplerMode)
    {
        case granularMode:
            sampler.renderGrains (output + s, from (samplerGate), from (pitch), from (samplerTrigger), n - s, channel,
                                  { from (block (GranularSpeed)), from (grainSize), from (block (InnerTurbulence)),
                                    from (block (VolumeSpread)) });
            break;

        case cloudMode:
            // Cloud mode takes no gate or trigger.
            sampler.renderCloud (output + s, from (pitch), n - s, channel,
                                 { from (grainSize), from (block (CloudWindow)), from (block (InnerTurbulence)),
                                   from (block (CloudPosition)), from (block (CloudRate)), from (block (VolumeSpread)) });
            break;

        default:
            sampler.render (output + s, from (samplerGate), from (pitch), from (samplerTrigger), n - s, channel);
            break;
    }

    // The gain covers all n samples, including the zeroed lead-in.
    sampleGain.process (output, n, { blockParameter (SampleGain) });

    if (drive.on)
    {
        // Drive works on a copy: gain, shaper at PreFilterStrength, then tanh (bounded to ±1),
        // blended back in by PreFilterBlend.
        vec::copy (output, drive.work, n);
        drive.gain.process (drive.work, n, { blockParameter (PreFilterDrive) });
        drive.shaper.process (drive.work, n, channel, { BlockParameter::block (block (PreFilterStrength)),
                                                        BlockParameter::constant (0.0f),
                                                        BlockParameter::constant (0.0f),
                                                        BlockParameter::constant (0.0f) });
        vec::tanh (drive.work, drive.work, n);
        drive.mixer.mix (output, drive.work, output, n, block (PreFilterBlend));
    }

    // Filtering is skipped unless there is a cutoff and prepareLane succeeds.
    return cutoff != nullptr && filter.prepareLane (output, n, channel, { cutoff, block (FilterResonance), false }, filterLane);
}

void SamplerMonoSynth::finishChannel (float* output, int n, int channel)
{
    vec::multiply (output, amplitude.data, n);
    if (modulation.isPanModulated())
        panStage.render (output, n, channel, panStage.panBuffer);

    // Volume and pan are applied only when modulated.
    if (modulation.isVolumeModulated())
        vec::multiply (output, volume.data, n);

    if (channel == numChannels - 1)
        publishDisplayPoints();
}

void SamplerMonoSynth::publishDisplayPoints() noexcept
{
    DisplayPoints points;

    if (active)
    {
        const auto heads = sampler.getReadHeadPositions();
        // The first amplitude sample scales every marker's alpha.
        const float level = amplitude[0];

        for (const auto& head : heads)
            points.heads.add ({ displayValue (head.position), displayValue (head.alpha) * level });

        // Grains are shown only outside Normal mode, and only while a head is active.
        if (samplerMode != normalMode && ! heads.empty())
            for (const auto& grain : sampler.getGrains())
                points.grains.add ({ grain.channel, displayValue (grain.position), displayValue (grain.offset),
                                     displayValue (grain.alpha) * level });
    }

    // Written through the SeqLock, so getReadHeads and getGrainMarkers can copy from any thread.
    display.write (points);
}
