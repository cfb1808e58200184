/*
 * Runs a sampler instrument on the audio thread: the constructor builds the parameter list,
 * per-voice parameter blocks, the poly synth and the arpeggiator and motion sequencer stages, and
 * prepare() sizes the blocks for the host's largest block. process() cuts long blocks into pieces.
 * Each piece dispatches note changes, runs the arpeggiator and the sequencer, hands the voices
 * their notes, then renders in power-of-two sub-blocks through gain, meter and clamp. Note-ons and
 * arpeggiator notes fill triggerBuffer and newNoteIds, which are cleared at the end of each piece.
 * Nothing is assigned to voices or rendered until prepare() has set prepared.
 */
#include "core/TindrelDSPKernel.h"

#include "core/Curve.h"
#include "core/ParameterIndex.h"
#include "core/Random.h"
#include "core/TindrelParameterList.h"
#include "core/Vector.h"

#include <algorithm>
#include <cmath>

using namespace ParameterIndex;

TindrelDSPKernel::TindrelDSPKernel()
    : arpStage (ArpPattern::productPatterns())
{
    peakMeter.offsetMode = true;

    setParameterList (std::make_unique<TindrelParameterList>());

    // Every host parameter gets a buffer before any of them is given voice blocks.
    for (auto* p : parameterList->hostParameters)
        parameterBuffers.ensureBuffer ((uint64_t) p->index);

    // The blocks themselves come with the block size, in prepare().
    allocateVoiceBlocks (parameterBuffers, 0);
    polySynth = std::make_unique<SamplerPolySynth> (parameterBuffers, *parameterList, sampleBuffer);

    // Copies the held notes' per-note value sources once, here rather than on the note path.
    arpStage.arpeggiator.setInput (&notesState);

    // Maps each parameter index to the stage's own slot number.
    arpStage.parameterMap = { { ArpeggiatorSyncMode, 0 }, { ArpeggiatorGate, 1 }, { ArpeggiatorPlayMode, 2 },
                              { ArpeggiatorOctaveRange, 3 }, { ArpeggiatorRepeat, 4 } };
    motionStage.parameterMap = { { MotionSeqState, 0 }, { MotionSeqMode, 1 }, { MotionSeqTrigForSteps, 2 },
                                 { MotionSeqRandomness, 3 }, { MotionSeqLength, 4 }, { MotionSeqArpReset, 5 } };

    applyDefaults();
}

TindrelDSPKernel::~TindrelDSPKernel() = default;

void TindrelDSPKernel::applyDefaults()
{
    // Defaults go in only on the first call.
    if (defaultsApplied)
        return;

    for (auto* p : parameterList->hostParameters)
    {
        setParameter (p->index, p->defaultValue, smoothingSamples);

        // Without the snap each default would ramp in from wherever the ramp stood; some
        // parameters have no ramp.
        if (p->smoother.ramp != nullptr)
            p->smoother.ramp->snapToTarget();
    }

    defaultsApplied = true;
}

void TindrelDSPKernel::reset()
{
    polySynth->reset();
}

void TindrelDSPKernel::prepare()
{
    // A block size of 0 or less still gives pieces of 1 sample; anything above maxBlockSize is
    // capped to it.
    const int length = std::clamp (maximumBlockSize, 1, maxBlockSize);

    // Blocks are reallocated and the ramps re-rendered only when the length changes; pieceLength
    // is set last and is what process() splits by.
    if (length != pieceLength)
    {
        blockMemory::commit (length);
        allocateVoiceBlocks (parameterBuffers, length);
        longestSubBlock = length;
        renderAllRampsAgain();
        pieceLength = length;
    }

    gain.prepare (numChannels, sampleRate);
    peakMeter.prepare (numChannels, sampleRate);
    // The synth always renders two sides, even for a mono output; renderSubBlock folds them.
    polySynth->prepare (2, sampleRate);
    arpStage.prepare (sampleRate);
    motionStage.prepare (sampleRate);

    // From here on onNotesChanged assigns voices and processPiece renders.
    prepared = true;
}

//==============================================================================
float TindrelDSPKernel::adjustRandomValue (std::map<int, float> chosen, int index, float value)
{
    // Scales a unit random into the range from low to high.
    const auto between = [] (float low, float high) { return Random::nextUnit() * (high - low) + low; };

    // A value already chosen in this round, or the fallback when that parameter was not chosen.
    const auto chosenValue = [&chosen] (int i, float fallback)
    {
        const auto found = chosen.find (i);
        return found != chosen.end() ? found->second : fallback;
    };

    switch (index)
    {
        case ArpeggiatorSyncMode: return 0.0f;
        case ArpeggiatorGate:     return between (50.0f, 100.0f);
        case AmpRelease:          return between (2.0f, 3000.0f);
        // Rounds a unit random to one of the first two filter types.
        case FilterType:          return std::round (Random::nextUnit());
        case FilterResonance:     return between (-10.0f, 3.0f);
        case FilterEnvelope:      return Random::nextUnit() * 100.0f;

        case AmpAttack:
        {
            // An arpeggio's notes stay short enough to be heard.
            const bool arpeggio = std::lround (chosenValue (ArpeggiatorState, 0.0f)) == 1;
            // With the arpeggiator on, the attack tops out at half the free rate: a rate of 400
            // gives an attack between 2 and 200, and with no rate chosen, 250 gives 2 to 125.
            return between (2.0f, arpeggio ? chosenValue (ArpeggiatorFreeRate, 250.0f) * 0.5f : 2000.0f);
        }

        case FilterCutoff:
            // The random cutoff is kept in a band that suits the chosen type: a value of 800 with
            // type 1 becomes 300, with type 0 becomes 1500.
            switch (std::lround (chosenValue (FilterType, 0.0f)))
            {
                case 0:  return std::clamp (value, 1500.0f, 20000.0f);
                case 1:  return std::clamp (value, 20.0f, 300.0f);
                default: return std::clamp (value, 400.0f, 16000.0f);
            }

        default:
            return value;
    }
}

//==============================================================================
void TindrelDSPKernel::onParameterChanged (int index, float value)
{
    // The value as stored, clamped to the range (a sync rate arrives as its ratio).
    if (dynamic_cast<const SyncRateParameter*> (parameterList->getParameter (index)) == nullptr)
        value = getCurrentValue (index);

    // Switches count as on when they round to nonzero: 0.4 is off, 0.6 is on.
    const bool on = std::lround (value) != 0;

    switch (index)
    {
        case PitchBend:
            polySynth->pitchBendRange = (float) std::lround (value);
            break;

        case PolyMode:
            // Only a real change releases the voices from index 1 on; legato and note assignment
            // are brought up to date either way.
            if (on != polySynth->poly)
            {
                polySynth->poly = on;
                polySynth->releaseVoicesFrom (1);
            }

            polySynth->updateLegato();
            notesChanged = true;
            // Motion dispatch depends on poly mode as well.
            updateMotionDispatch();
            break;

        case Retrigger:
            polySynth->retrigger = on;
            polySynth->updateLegato();
            break;

        case ArpeggiatorState:
            // The next pass hands the voices the keys again, or the arpeggiator's notes: no
            // voice keeps a note that nothing will end.
            arpStage.on = on;
            notesChanged = true;
            notesState.changed = true;
            break;

        // The source takes effect only when Record is next set, which copies it in.
        case RecordingSource: pendingRecordingSource = (int) std::lround (value); break;
        case Record:          recordEnabled = on; recordingSource = pendingRecordingSource; break;

        // Re-applies the new curve to the current controller values.
        case ModWheelCurve: modWheelCurve = value; onModWheelChanged(); break;
        case PressureCurve: pressureCurve = value; onPressuresChanged(); break;
        case SlideCurve:    slideCurve = value; onSlidesChanged(); break;
        case SlideMode:     slideRelative = on; onSlidesChanged(); break;

        case Reverse: sampleBuffer.setReversed (on); break;

        // The host keeps the values as it set them; the voices get them in order.
        case SampleStart:
        case SampleEnd:
        case LoopStart:
            // Returns rather than breaks: the synth already got the ordered positions, and the raw
            // value must not overwrite them below.
            applySamplePositions();
            return;

        case MotionSeqDispatch:
            motionDispatch = on;
            updateMotionDispatch();
            break;

        default:
            // The step parameters run in one contiguous range; a stored 0 to 1 becomes -1 to 1, so
            // 0.25 gives -0.5.
            if (index >= MotionSeqStep01 && index <= MotionSeqStep16)
            {
                motionStage.setStepValue (index - MotionSeqStep01, value * 2.0f - 1.0f);
                break;
            }

            if (motionStage.kindOf (index) >= 0)
            {
                motionStage.setParameter (index, value);

                if (index == MotionSeqMode)
                    updateMotionDispatch();
            }

            // Every other index, motion parameter or not, is also offered to the arpeggiator
            // stage.
            arpStage.setParameter (index, value);
            break;
    }

    // All parameters but the sample positions reach the synth here.
    polySynth->setParameter (index, value);
}

void TindrelDSPKernel::applySamplePositions()
{
    const float end = getCurrentValue (SampleEnd);
    // The start never passes the end and the loop start stays between them: start 0.8, end 0.5 and
    // loop start 0.9 become 0.5, 0.5 and 0.5.
    const float start = std::min (getCurrentValue (SampleStart), end);

    polySynth->setParameter (SampleStart, start);
    polySynth->setParameter (SampleEnd, end);
    polySynth->setParameter (LoopStart, std::clamp (getCurrentValue (LoopStart), start, end));
}

void TindrelDSPKernel::updateMotionDispatch()
{
    // Called whenever any of these three changes: poly mode, dispatch or sequencer mode.
    const bool dispatch = motionDispatch && motionStage.mode == MotionSequencerStage::trigForStepsMode && polySynth->poly;

    for (int v = 0; v < numVoices; ++v)
        polySynth->getVoice (v).modulation.motionDispatch = dispatch;
}

//==============================================================================
void TindrelDSPKernel::onNoteOn (int64_t time)
{
    // With the arpeggiator on, triggers and new note ids come from its output in processPiece
    // instead.
    if (arpStage.on)
        return;

    // Several note-ons with the same time give one trigger, at the piece's first sample.
    if (time != lastTriggerTime)
    {
        triggerBuffer[0] = 1.0f;
        lastTriggerTime = time;
    }

    // The newest event with a note id is taken as the note just started.
    for (auto e = notesState.events.rbegin(); e != notesState.events.rend(); ++e)
    {
        if (e->noteId != 0)
        {
            addNewNoteId (e->noteId);
            break;
        }
    }
}

void TindrelDSPKernel::addNewNoteId (uint64_t id) noexcept
{
    // Ids beyond the array's capacity are dropped, but lastNoteId still moves on.
    if (numNewNoteIds < newNoteIds.size())
        newNoteIds[numNewNoteIds++] = id;

    lastNoteId = id;
}

void TindrelDSPKernel::onPitchBendChanged()
{
    // The controller target is set only when it differs from the current one.
    if (pitchBend != polySynth->pitchBend.getTarget())
        polySynth->pitchBend.setControllerTarget (pitchBend);
}

void TindrelDSPKernel::onModWheelChanged()
{
    const float curved = applyBipolarCurve (modWheel, modWheelCurve);

    if (curved != polySynth->modWheel.getTarget())
        polySynth->modWheel.setControllerTarget (curved);
}

// Pitch bends and controller 75 pass with a curve of 0; slides and pressures take their curve
// parameters.
void TindrelDSPKernel::onChannelPitchBendsChanged() { polySynth->channelExpression.setPitchBends (channelPitchBends, 0.0f); }
void TindrelDSPKernel::onSlidesChanged() { polySynth->channelExpression.setSlides (channelSlides, slideCurve); }
void TindrelDSPKernel::onPressuresChanged() { polySynth->channelExpression.setPressures (channelPressures, pressureCurve); }
void TindrelDSPKernel::onController75Changed() { polySynth->channelExpression.setController75Values (channelController75, 0.0f); }

void TindrelDSPKernel::onNotesChanged()
{
    // Before prepare the voices have no bound modulation, so no notes are assigned.
    if (! prepared)
        return;

    NotesState* notes = &notesState;

    if (arpStage.on)
    {
        arpStage.arpeggiator.rebuildNoteList();

        // The first arpeggiated note after all keys were released restarts the arpeggio, and the
        // sequencer too when arpReset is set.
        if (restartPending)
        {
            if (motionStage.arpReset)
                motionStage.sequencer.restart();

            arpStage.restart();
            restartPending = false;
        }

        // Voices still playing keys from before the arpeggiator came on end now.
        notes = &arpStage.arpeggiator.output;
        notes->changed = true;
    }

    polySynth->assignVoices (*notes);

    // Set even with the arpeggiator off, so turning it on after a release also starts from the
    // top.
    if (notesState.events.empty())
        restartPending = true;
}

//==============================================================================
int TindrelDSPKernel::firstSubBlockLength (int n) noexcept
{
    // The largest power of two not above n: 100 gives 64, and 1 or less gives 1.
    int length = 1;

    while (length * 2 <= n)
        length *= 2;

    return length;
}

float TindrelDSPKernel::valueAtPieceStart (int index) const noexcept
{
    // Rates read once per piece, from the ramp's current value; the index must have a ramp.
    return parameterList->getParameter (index)->smoother.ramp->getCurrentValue();
}

void TindrelDSPKernel::process (int numSamples, int startSample, int pass)
{
    // A host may send more than the largest block it prepared for; nothing is sized for more.
    if (pieceLength > 0 && numSamples > pieceLength)
    {
        // With pieces of 512, a block of 1300 runs as 512, 512 and 276.
        for (int done = 0; done < numSamples; done += pieceLength)
            processPiece (std::min (pieceLength, numSamples - done), startSample + done, pass);

        return;
    }

    // Before prepare pieceLength is 0 and nothing is split.
    processPiece (numSamples, startSample, pass);
}

void TindrelDSPKernel::processPiece (int numSamples, int startSample, int pass)
{
    // The voices read the sample only through the view this scope holds for the block.
    const SampleBuffer::ReadScope sampleScope (sampleBuffer);

    DSPKernel::process (numSamples, startSample, pass);
    // Output is cleared before the early return, so an unprepared kernel writes silence.
    clearOutput (numSamples, startSample);

    // The voices bind their modulation when prepared; until then there is nothing to play.
    if (! prepared || numSamples <= 0)
        return;

    // Note changes reach the voices before the arpeggiator renders this piece.
    dispatchNoteChanges (pass);

    polySynth->setTransport (transport, startSample);
    arpStage.setTransport (transport, transport.isPlaying);
    motionStage.setTransport (transport, transport.isPlaying);

    arpStage.render (numSamples, startSample, valueAtPieceStart (ArpeggiatorSyncRate), valueAtPieceStart (ArpeggiatorFreeRate));

    if (arpStage.on)
    {
        auto& output = arpStage.arpeggiator.output;

        for (const auto& e : output.events)
        {
            // Velocity 0 marks a note-off, which sets no trigger; offsets past this piece are
            // ignored.
            if (e.velocity != 0 && e.sampleOffset < numSamples)
                triggerBuffer[e.sampleOffset] = 1.0f;

            // Only ids above the last one seen count as new, so each arpeggiated note is recorded
            // once.
            if (e.noteId > lastNoteId)
                addNewNoteId (e.noteId);
        }

        polySynth->assignVoices (output);
    }

    // The sequencer reads the triggers, so they must all be in triggerBuffer before this call.
    motionStage.render (motionBuffer, numSamples, startSample, valueAtPieceStart (MotionSeqStepsPerBeat), triggerBuffer);
    setDisplayValue (MotionSeqCurrentStep, 0, (float) motionStage.sequencer.getCurrentStep());

    // A dispatching voice holds the sequencer's value at its note's start.
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = polySynth->getVoice (v);

        // Only a voice whose note began in this piece takes a value, from the note's offset
        // clamped into the piece: offset 300 in a 256-sample piece reads index 255.
        if (std::find (newNoteIds.begin(), newNoteIds.begin() + (long) numNewNoteIds, voice.currentNote.noteId)
            != newNoteIds.begin() + (long) numNewNoteIds)
            voice.modulation.dispatchedMotion = motionBuffer[std::clamp (voice.currentNote.sampleOffset, 0, numSamples - 1)];
    }

    const int largest = firstSubBlockLength (numSamples);

    // For 100 samples this renders 64 and then 36.
    for (int offset = 0; offset < numSamples; offset += largest)
        renderSubBlock (offset, startSample + offset, std::min (largest, numSamples - offset));

    // Cleared after rendering so the next piece starts with no triggers and no new ids.
    numNewNoteIds = 0;
    vec::zero (triggerBuffer, numSamples);

    // Display values are worked out only while an editor is attached.
    if (editorAttached.load (std::memory_order_relaxed))
        publishDisplayValues();
}

void TindrelDSPKernel::renderSubBlock (int offset, int startSample, int n)
{
    // Parameter blocks and control signals advance even when there is no output to write.
    renderParameterBlocks (parameterBuffers, n);

    polySynth->motionBlock = motionBuffer + offset;
    polySynth->renderControlSignals (n);

    if (outputChannels == nullptr || numChannels <= 0)
        return;

    // A mono output hears both sides of the voice sum.
    float* left = outputChannels[0] + startSample;
    // Mono output renders the right side into scratch and stores the average of both sides in the
    // left.
    float* right = numChannels > 1 ? outputChannels[1] + startSample : monoRight.data;
    polySynth->renderOutput (left, right, n);

    if (numChannels == 1)
    {
        vec::add (left, right, n);
        vec::multiply (left, 0.5f, n);
    }

    // Volume is a shared parameter, read from the first voice block.
    const auto volumeBlock = parameterBuffers.getVoiceBlock (0, Volume);
    const GainParameters volume { BlockParameter::block (volumeBlock.values, volumeBlock.constant) };

    // Channels past the meter's maximum get no gain, meter or clamp.
    for (int c = 0; c < std::min (numChannels, PeakMeter::maxChannels); ++c)
    {
        float* out = outputChannels[c] + startSample;
        gain.process (out, n, volume);
        peakMeter.process (out, n, c, {});
        // The meter reads each channel before the clamp, so peaks above full scale still show.
        vec::clamp (out, -1.0f, 1.0f, n);
        setDisplayValue (Peak, c, peakMeter.getLevel (c));
    }
}

void TindrelDSPKernel::publishDisplayValues()
{
    updateDisplayValues (parameterBuffers, getPerVoiceParameterTable());

    setDisplayValue (Lfo1Meter, 0, polySynth->getPublishedLfoValue (VoiceModulation::lfo1));
    setDisplayValue (Lfo2Meter, 0, polySynth->getPublishedLfoValue (VoiceModulation::lfo2));
    setDisplayValue (ModWheelFeedback, 0, modWheel);

    const auto* newest = polySynth->getNewestVoice();
    // With no voice playing, pressure and slide show 0.
    setDisplayValue (PressureFeedback, 0, newest != nullptr ? newest->pressure[0] : 0.0f);
    setDisplayValue (SlideFeedback, 0, newest != nullptr ? newest->slide[0] : 0.0f);
}

//==============================================================================
const std::vector<std::pair<uint64_t, bool>>& TindrelDSPKernel::getPerVoiceParameterTable()
{
    // Built once on first use; the function-local static makes that first build safe across
    // threads.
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

        // Sorted by parameter index, so the table is walked in index order.
        std::sort (pairs.begin(), pairs.end());
        return pairs;
    }();

    return table;
}

void TindrelDSPKernel::allocateVoiceBlocks (ParameterBufferList& buffers, int blockSize)
{
    for (const auto& [index, perVoice] : getPerVoiceParameterTable())
    {
        buffers.ensureBuffer (index);
        auto& record = *buffers.getRecord (index);
        record.perVoice = true;
        // Per-voice parameters get a block for every voice, shared ones a single block; a negative
        // block size counts as 0.
        record.allocateVoiceBlocks (perVoice ? (uint64_t) numVoices : 1, (uint64_t) std::max (blockSize, 0));
    }
}
