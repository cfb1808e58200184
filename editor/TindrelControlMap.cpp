/*
 * Builds the map from parameter index to descriptor that tells the editor how to draw each
 * control: its caption, its kind, the other parameters the same control edits, its option texts
 * and its accent ticks. Three local overloads of control fill a descriptor from whichever of these
 * a row needs. createControlMap then assigns one entry per parameter, section by section. A lambda
 * writes the two LFOs alike, and a loop collects the sequencer's later steps. Because
 * std::map::operator[] overwrites, a second assignment to the same index would replace the first.
 */
#include "editor/TindrelDesign.h"

#include "core/ParameterIndex.h"

// The instrument's controls, page by page in the order of their sections and cells.
//
// Every destination dropdown carries an accent tick on its right edge and the amount knob
// beside it one on its left edge, so the pair reads as one; the vibrato speed and amount
// knobs are paired the same way. Dropdowns without option texts list their parameter's
// own value texts.

using namespace ParameterIndex;

namespace
{
    // Only one edge can be marked per control; the choice turns into the pair of left and right
    // flags in the descriptor.
    enum class Tick { none, left, right };

    using Texts = std::vector<std::string>;
    using Links = std::vector<int>;

    // The descriptor's fields follow this order: title, kind, linked indices, option texts, then
    // left and right tick flags; the last member is left empty.
    ControlDescriptor control (std::string title, int kind, Links linked = {}, Texts labels = {}, Tick tick = Tick::none)
    {
        return { std::move (title), kind, std::move (linked), std::move (labels),
                 { tick == Tick::left, tick == Tick::right }, {} };
    }

    // The overload for the paired knobs and dropdowns, which carry a tick but no links or texts.
    ControlDescriptor control (std::string title, int kind, Tick tick)
    {
        return control (std::move (title), kind, {}, {}, tick);
    }

    // For radios and dropdowns with their own option texts; the explicit Texts or Links types at
    // the call sites select between this overload and the first.
    ControlDescriptor control (std::string title, int kind, Texts labels)
    {
        return control (std::move (title), kind, {}, std::move (labels));
    }
}

std::map<int, ControlDescriptor> TindrelDesign::createControlMap()
{
    // Short local names so that each row reads as "control (title, kind, right)".
    const auto left = Tick::left;
    const auto right = Tick::right;

    // Filled per index; indices never assigned have no entry, so every parameter that has a
    // control must be listed here.
    std::map<int, ControlDescriptor> map;

    // GENERAL
    map[Peak] = control ("PEAK", meter);
    // The VOLUME section places this knob in its own cell, below the meter.
    map[Volume] = control ("VOLUME", knob);

    map[PolyMode] = control ("POLY", onOff);
    // Vibrato speed and amount are paired through their ticks, the speed marked on the right and
    // the amount on the left.
    map[VibratoSpeed] = control ("VIBRATO", knob, right);
    map[PitchBend] = control ("PITCH BEND", knob);
    map[Retrigger] = control ("RETRIGGER", onOff);
    map[VibratoAmount] = control ("AMOUNT", knob, left);
    map[Glide] = control ("GLIDE", knob);

    // A curve control also edits its linked feedback parameter, so the feedback gets no entry of
    // its own.
    map[ModWheelCurve] = control ("CURVE", curve, Links { ModWheelFeedback });
    map[ModWheelDestination1] = control ("DESTINATION", dropdown, right);
    map[ModWheelDestination2] = control ("DESTINATION", dropdown, right);
    map[ModWheelAmount1] = control ("AMOUNT", knob, left);
    map[ModWheelAmount2] = control ("AMOUNT", knob, left);

    // The slide curve is linked to two parameters, its feedback and its mode.
    map[SlideCurve] = control ("CURVE", curve, Links { SlideFeedback, SlideMode });
    map[SlideDestination1] = control ("DESTINATION", dropdown, right);
    map[SlideDestination2] = control ("DESTINATION", dropdown, right);
    map[SlideAmount1] = control ("AMOUNT", knob, left);
    map[SlideAmount2] = control ("AMOUNT", knob, left);

    map[PressureCurve] = control ("CURVE", curve, Links { PressureFeedback });
    map[PressureDestination1] = control ("DESTINATION", dropdown, right);
    map[PressureDestination2] = control ("DESTINATION", dropdown, right);
    map[PressureAmount1] = control ("AMOUNT", knob, left);
    map[PressureAmount2] = control ("AMOUNT", knob, left);

    map[ArpeggiatorState] = control ("STATE", onOff);
    // The three texts match the three groups of the ArpeggiatorSyncMode switch in
    // TindrelDesign.cpp, where the first group shows the free rate and the other two show the sync
    // rate.
    map[ArpeggiatorSyncMode] = control ("MODE", radio, Texts { "Free", "Sync", "Beat" });
    map[ArpeggiatorFreeRate] = control ("RATE", knob);
    // The free and sync rates share a caption because the layout stacks them in one cell and the
    // switch shows only one of them.
    map[ArpeggiatorSyncRate] = control ("RATE", knob);
    map[ArpeggiatorPlayMode] = control ("MODE", radio, Texts { "Normal", "Up", "Down", "Up & Down", "Random" });
    map[ArpeggiatorOctaveRange] = control ("OCTAVE", knob);
    map[ArpeggiatorGate] = control ("GATE", knob);
    map[ArpeggiatorRepeat] = control ("REPEAT", knob);

    // SAMPLE
    map[Record] = control ("Record", onOff);
    map[RecordingSource] = control ("Source", radio, Texts { "INPUT", "RESAMPLE" });

    // The sample display has no caption and edits eight parameters; several of them still have
    // controls of their own below.
    map[Sample] = control ("", sampleDisplay,
                           Links { Reverse, SampleGain, SampleStart, SampleEnd, LoopStart, SamplerMode, LoopMode, LoopCrossfade });
    map[LoadSample] = control ("LOAD", pushButton);
    map[CropSample] = control ("CROP", pushButton);
    map[Reverse] = control ("REVERSE", onOff);
    map[SampleGain] = control ("GAIN", knob);
    map[Octave] = control ("OCTAVE", knob);
    map[Tune] = control ("TUNE", knob);
    map[Fine] = control ("FINE", knob);
    map[SampleStart] = control ("START", knob);
    map[SampleEnd] = control ("END", knob);
    map[LoopStart] = control ("LOOP START", knob);

    // There is no caption here, because the MODE section's title already names this radio; its
    // three texts match the three groups of the SamplerMode switch.
    map[SamplerMode] = control ("", radio, Texts { "Normal", "Granular", "Cloud" });
    // The LOOP MODE rule in TindrelDesign.cpp shows LOOP START and CROSSFADE only for values 1 and
    // 2 of this parameter.
    map[LoopMode] = control ("LOOP MODE", radio, Texts { "forward", "forward/forward", "forward/backward" });
    map[CloudWindow] = control ("WINDOW", knob);
    map[GranularSpeed] = control ("SPEED", knob);
    map[CloudRate] = control ("RATE", knob);
    map[CloudPosition] = control ("POSITION", knob);
    map[LoopCrossfade] = control ("CROSSFADE", knob);
    map[GrainSize] = control ("GRAIN", knob);
    map[InnerTurbulence] = control ("TURBULENCE", knob);
    map[VolumeSpread] = control ("SPREAD", knob);

    // FILTER/ADSR
    map[PreFilterState] = control ("STATE", onOff);
    // DRIVE is the only slider in the map.
    map[PreFilterDrive] = control ("DRIVE", slider);
    // This is the only dropdown given its own texts and no tick; the other dropdowns list their
    // parameter's values. The STRENGTH rule in TindrelDesign.cpp looks for value 3 of this
    // parameter.
    map[PreFilterShape] = control ("SHAPE", dropdown, Texts { "Hard", "Soft", "Fold", "Tan H" });
    map[PreFilterStrength] = control ("STRENGTH", knob);
    map[PreFilterBlend] = control ("BLEND", knob);

    map[FilterState] = control ("STATE", onOff);
    map[FilterKeyboard] = control ("KEYBOARD", knob);
    map[FilterEnvelope] = control ("ENVELOPE", knob);
    // A single pad edits both cutoff and resonance, so resonance has no entry of its own.
    map[FilterCutoff] = control ("FILTER", filterPad, Links { FilterResonance });
    map[FilterType] = control ("TYPE", radio, Texts { "lowpass", "hipass", "bandpass", "notch" });

    // Each envelope control carries the attack index plus its decay, sustain, release and velocity
    // links.
    map[AmpAttack] = control ("AMPLITUDE", envelope, Links { AmpDecay, AmpSustain, AmpRelease, Velocity });
    map[FilterAttack] = control ("FILTER", envelope, Links { FilterDecay, FilterSustain, FilterRelease, VelocityFilterLevel });

    // MODULATION: two LFOs alike
    auto lfo = [&] (int meterIndex, int waveform, int syncOffset, int syncMode, int destination1, int destination2,
                    int freeRate, int syncRate, int amount1, int amount2)
    {
        map[meterIndex] = control ("METER", meter);
        map[waveform] = control ("SHAPE", radio, Texts { "sin", "tri", "saw", "isaw", "sqr", "rand" });
        map[syncOffset] = control ("OFFSET", knob);
        // Together with its switch, value 1 shows the sync rate, while values 0 and 2 show the
        // free rate; the OFFSET rule also needs value 1.
        map[syncMode] = control ("MODE", radio, Texts { "Free", "Beat", "Trig" });
        map[destination1] = control ("DESTINATION", dropdown, right);
        map[destination2] = control ("DESTINATION", dropdown, right);
        map[freeRate] = control ("RATE", knob);
        map[syncRate] = control ("RATE", knob);
        map[amount1] = control ("AMOUNT", knob, left);
        map[amount2] = control ("AMOUNT", knob, left);
    };

    lfo (Lfo1Meter, Lfo1Waveform, Lfo1SyncOffset, Lfo1SyncMode, Lfo1Destination1, Lfo1Destination2,
         Lfo1FreeRate, Lfo1SyncRate, Lfo1Amount1, Lfo1Amount2);
    lfo (Lfo2Meter, Lfo2Waveform, Lfo2SyncOffset, Lfo2SyncMode, Lfo2Destination1, Lfo2Destination2,
         Lfo2FreeRate, Lfo2SyncRate, Lfo2Amount1, Lfo2Amount2);

    // The assignable envelope is built with the same links pattern as the amplitude and filter
    // envelopes.
    map[EnvelopeAttack] = control ("EG", envelope, Links { EnvelopeDecay, EnvelopeSustain, EnvelopeRelease, EnvelopeVelocity });
    map[EnvelopeDestination1] = control ("DESTINATION", dropdown, right);
    map[EnvelopeAmount1] = control ("AMOUNT", knob, left);
    map[EnvelopeDestination2] = control ("DESTINATION", dropdown, right);
    map[EnvelopeAmount2] = control ("AMOUNT", knob, left);

    // MOTION
    map[MotionSeqState] = control ("STATE", onOff);
    map[MotionSeqMode] = control ("MODE", radio, Texts { "Trig", "Beat" });
    map[MotionSeqTrigForSteps] = control ("STEPS", knob);
    map[MotionSeqStepsPerBeat] = control ("STEPS", knob);
    map[MotionSeqArpReset] = control ("ARP RESET", onOff);
    map[MotionSeqDispatch] = control ("DISPATCH", radio, Texts { "Global", "Notes" });
    map[MotionSeqGridSnap] = control ("SNAP", onOff);

    // The loop collects every index from Step02 to Step16 inclusive, so it picks up the fifteen
    // later steps only if those indices are consecutive.
    std::vector<int> laterSteps;
    for (int step = MotionSeqStep02; step <= MotionSeqStep16; ++step)
        laterSteps.push_back (step);

    // A single step editor, keyed on the first step, edits all sixteen steps; the later steps get
    // no entries of their own.
    map[MotionSeqStep01] = control ("Sequencer", stepEditor, laterSteps);

    map[MotionSeqLength] = control ("LENGTH", knob);
    // Here the destination and amount captions are numbered, whereas the other modulation sources
    // repeat a bare DESTINATION and AMOUNT.
    map[MotionSeqDestination1] = control ("DESTINATION 1", dropdown, right);
    map[MotionSeqDestination2] = control ("DESTINATION 2", dropdown, right);
    map[MotionSeqRandomness] = control ("RANDOMNESS", knob);
    map[MotionSeqAmount1] = control ("AMOUNT 1", knob, left);
    map[MotionSeqAmount2] = control ("AMOUNT 2", knob, left);

    // FXs
    map[DelayState] = control ("STATE", onOff);
    map[DelayPingPong] = control ("PING PONG", onOff);
    map[DelayStereo] = control ("STEREO", knob);
    // The two texts match the two groups of the DelaySyncMode switch: free time, then sync time.
    map[DelaySyncMode] = control ("MODE", radio, Texts { "Free", "Sync" });
    map[DelayLowPass] = control ("LOW PASS", knob);
    map[DelayHighPass] = control ("HIGH PASS", knob);
    map[DelayFreeTime] = control ("TIME", knob);
    // Both delay times carry the caption TIME; they share a cell, and the switch shows only one.
    map[DelaySyncTime] = control ("TIME", knob);
    map[DelayFeedback] = control ("FEEDBACK", knob);
    map[DelayMix] = control ("MIX", knob);

    map[ReverbState] = control ("STATE", onOff);
    map[ReverbLowCut] = control ("LOW CUT", knob);
    map[ReverbPreDelay] = control ("PRE DELAY", knob);
    map[ReverbRoomSize] = control ("ROOM SIZE", knob);
    // Abbreviated captions keep the longer reverb names short; the shimmer captions are left in
    // full.
    map[ReverbModulationRate] = control ("MOD. RATE", knob);
    map[ReverbModulationAmount] = control ("MOD. AMOUNT", knob);
    map[ReverbShimmerPitch] = control ("SHIMMER PITCH", knob);
    map[ReverbShimmerDelayTime] = control ("SHIMMER DELAY TIME", knob);
    map[ReverbShimmerAmount] = control ("SHIMMER AMOUNT", knob);
    map[ReverbLength] = control ("LENGTH", knob);
    map[ReverbColor] = control ("COLOR", knob);
    map[ReverbMix] = control ("MIX", knob);

    // The map is returned by value and rebuilt on every call.
    return map;
}
