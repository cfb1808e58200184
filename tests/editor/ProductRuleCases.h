/*
 * Lists the product's dimming and show/hide rules as table-driven expectations. Each case names
 * the parameter values to apply and the control indices that must then be dimmed, enabled, shown
 * or hidden. Three shared control lists serve as whole expectation sets for the arpeggiator,
 * motion sequencer and reverb. The rules-and-switches test runs each case on a fresh bench,
 * starting from defaults. It hears the values on another thread, ticks once, then checks each of
 * the four lists.
 */
#pragma once

#include "core/ParameterIndex.h"

#include <utility>
#include <vector>

// The product's dimming rules and show/hide switches as cases: parameter values (plain),
// then the controls that are dimmed, enabled, shown and hidden once they are applied, the
// other parameters keeping their defaults.
namespace ProductRuleCases
{
    using namespace ParameterIndex;

    // One scenario; `name` is what the test passes to SCOPED_TRACE, so failures report it.
    struct Case
    {
        const char* name;
        // Pairs of parameter index and plain value, heard in this order. The bench cuts each value
        // toward zero before any rule sees it, so fractional values act as their whole part.
        std::vector<std::pair<int, float>> values;
        // Each list is checked on its own, and an empty list checks nothing. A control named in
        // none of the four is not checked. A control that no switch has ever applied counts as
        // visible.
        std::vector<int> dimmed, enabled, shown, hidden;
    };

    // Leaves out ArpeggiatorState itself, so the "off" case dims the whole list but must name the
    // toggle separately as enabled.
    const std::vector<int> arpeggiatorControls { ArpeggiatorPlayMode, ArpeggiatorSyncMode, ArpeggiatorFreeRate, ArpeggiatorSyncRate,
                                                 ArpeggiatorOctaveRange, ArpeggiatorGate, ArpeggiatorRepeat };
    // Used whole as the dimmed list when motion is off and as the enabled list in the Trig case.
    // The Beat case names its enabled members one by one instead, because there MotionSeqArpReset
    // and MotionSeqDispatch are dimmed.
    const std::vector<int> motionControls { MotionSeqMode, MotionSeqStepsPerBeat, MotionSeqTrigForSteps, MotionSeqGridSnap,
                                            MotionSeqStep01, MotionSeqLength, MotionSeqRandomness, MotionSeqDestination1,
                                            MotionSeqDestination2, MotionSeqAmount1, MotionSeqAmount2, MotionSeqArpReset, MotionSeqDispatch };
    // Like the others, it excludes its own on/off parameter. The "reverb off" case therefore
    // expects nothing enabled.
    const std::vector<int> reverbControls { ReverbPreDelay, ReverbLowCut, ReverbLength, ReverbColor, ReverbMix, ReverbRoomSize,
                                            ReverbModulationRate, ReverbModulationAmount, ReverbShimmerPitch,
                                            ReverbShimmerDelayTime, ReverbShimmerAmount };

    // The order of cases carries no meaning, since each one starts from defaults. Worked example,
    // last case: ReverbState 0.4 becomes 0, so ReverbMix is dimmed. Lfo1SyncMode 1.9 becomes 1,
    // the Beat mode, so Lfo1SyncRate shows, Lfo1FreeRate hides and Lfo1SyncOffset is live, just as
    // in the "LFO 1 Beat" case. In the Cloud case, LoopMode 1 still leaves LoopStart dimmed and
    // LoopMode hidden, because the sampler mode decides.
    const std::vector<Case> cases {
        { "arpeggiator off dims all but its toggle", { { ArpeggiatorState, 0 } }, arpeggiatorControls, { ArpeggiatorState }, {}, {} },
        { "arpeggiator on", { { ArpeggiatorState, 1 } }, {}, arpeggiatorControls, {}, {} },
        { "arpeggiator Free shows the free rate", { { ArpeggiatorSyncMode, 0 } }, {}, {}, { ArpeggiatorFreeRate }, { ArpeggiatorSyncRate } },
        { "arpeggiator Sync shows the sync rate", { { ArpeggiatorSyncMode, 1 } }, {}, {}, { ArpeggiatorSyncRate }, { ArpeggiatorFreeRate } },
        { "arpeggiator Beat shows the sync rate", { { ArpeggiatorSyncMode, 2 } }, {}, {}, { ArpeggiatorSyncRate }, { ArpeggiatorFreeRate } },
        { "LFO 1 Trig: free rate, offset dimmed", { { Lfo1SyncMode, 2 } }, { Lfo1SyncOffset }, {}, { Lfo1FreeRate }, { Lfo1SyncRate } },
        { "LFO 1 Beat: sync rate, offset live", { { Lfo1SyncMode, 1 } }, {}, { Lfo1SyncOffset }, { Lfo1SyncRate }, { Lfo1FreeRate } },
        { "LFO 1 Free", { { Lfo1SyncMode, 0 } }, { Lfo1SyncOffset }, {}, { Lfo1FreeRate }, { Lfo1SyncRate } },
        { "LFO 2 Beat", { { Lfo2SyncMode, 1 } }, {}, { Lfo2SyncOffset }, { Lfo2SyncRate }, { Lfo2FreeRate } },
        { "LFO 2 Trig", { { Lfo2SyncMode, 2 } }, { Lfo2SyncOffset }, {}, { Lfo2FreeRate }, { Lfo2SyncRate } },
        { "drive off dims all four", { { PreFilterState, 0 }, { PreFilterShape, 3 } },
          { PreFilterShape, PreFilterDrive, PreFilterBlend, PreFilterStrength }, {}, {}, {} },
        { "drive on, Hard: strength stays dimmed", { { PreFilterState, 1 }, { PreFilterShape, 0 } },
          { PreFilterStrength }, { PreFilterShape, PreFilterDrive, PreFilterBlend }, {}, {} },
        { "drive on, Tan H: all live", { { PreFilterState, 1 }, { PreFilterShape, 3 } },
          {}, { PreFilterShape, PreFilterDrive, PreFilterBlend, PreFilterStrength }, {}, {} },
        { "filter off", { { FilterState, 0 } }, { FilterKeyboard, FilterEnvelope, FilterCutoff, FilterType }, {}, {}, {} },
        { "filter on", { { FilterState, 1 } }, {}, { FilterKeyboard, FilterEnvelope, FilterCutoff, FilterType }, {}, {} },
        { "mono mode: retrigger live", { { PolyMode, 0 } }, {}, { Retrigger }, {}, {} },
        { "poly mode dims retrigger", { { PolyMode, 1 } }, { Retrigger }, {}, {}, {} },
        { "Cloud: loop start and crossfade dimmed, crossfade hidden", { { SamplerMode, 2 }, { LoopMode, 1 } },
          { LoopStart, LoopCrossfade }, {}, { CloudWindow, GrainSize, CloudRate, CloudPosition, InnerTurbulence, VolumeSpread },
          { LoopMode, LoopCrossfade, GranularSpeed } },
        { "Normal, forward: loop start and crossfade dimmed", { { SamplerMode, 0 }, { LoopMode, 0 } },
          { LoopStart, LoopCrossfade }, {}, { LoopMode, LoopCrossfade },
          { CloudWindow, GrainSize, GranularSpeed, CloudRate, CloudPosition, InnerTurbulence, VolumeSpread } },
        { "Normal, forward/forward: looping live", { { SamplerMode, 0 }, { LoopMode, 1 } }, {}, { LoopStart, LoopCrossfade }, {}, {} },
        { "Granular, forward/backward", { { SamplerMode, 1 }, { LoopMode, 2 } },
          {}, { LoopStart, LoopCrossfade }, { LoopMode, GrainSize, GranularSpeed, InnerTurbulence, VolumeSpread },
          { LoopCrossfade, CloudWindow, CloudRate, CloudPosition } },
        { "recording dims the source and CROP", { { Record, 1 } }, { RecordingSource, CropSample }, {}, {}, {} },
        { "not recording", { { Record, 0 } }, {}, { RecordingSource, CropSample }, {}, {} },
        { "motion off dims the sequencer page", { { MotionSeqState, 0 } }, motionControls, { MotionSeqState }, {}, {} },
        { "motion on, Trig: reset and dispatch live", { { MotionSeqState, 1 }, { MotionSeqMode, 0 } },
          {}, motionControls, { MotionSeqTrigForSteps }, { MotionSeqStepsPerBeat } },
        { "motion on, Beat: reset and dispatch dimmed", { { MotionSeqState, 1 }, { MotionSeqMode, 1 } },
          { MotionSeqArpReset, MotionSeqDispatch }, { MotionSeqMode, MotionSeqStep01 }, { MotionSeqStepsPerBeat }, { MotionSeqTrigForSteps } },
        { "motion mode without a group shows neither steps knob", { { MotionSeqMode, 2 } },
          {}, {}, {}, { MotionSeqStepsPerBeat, MotionSeqTrigForSteps } },
        { "delay on, ping pong off: stereo dimmed", { { DelayState, 1 }, { DelayPingPong, 0 } },
          { DelayStereo }, { DelayPingPong, DelaySyncMode, DelayLowPass, DelayHighPass, DelayFreeTime, DelaySyncTime, DelayFeedback, DelayMix }, {}, {} },
        { "delay on, ping pong on", { { DelayState, 1 }, { DelayPingPong, 1 } }, {}, { DelayStereo }, {}, {} },
        { "delay off, ping pong on: stereo dimmed", { { DelayState, 0 }, { DelayPingPong, 1 } },
          { DelayStereo, DelayPingPong, DelayFreeTime, DelaySyncTime }, {}, {}, {} },
        { "delay Sync shows the sync time", { { DelaySyncMode, 1 } }, {}, {}, { DelaySyncTime }, { DelayFreeTime } },
        { "delay Free shows the free time", { { DelaySyncMode, 0 } }, {}, {}, { DelayFreeTime }, { DelaySyncTime } },
        { "reverb off", { { ReverbState, 0 } }, reverbControls, {}, {}, {} },
        { "reverb on", { { ReverbState, 1 } }, {}, reverbControls, {}, {} },
        { "automation values keep their whole part", { { ReverbState, 0.4f }, { Lfo1SyncMode, 1.9f } },
          { ReverbMix }, { Lfo1SyncOffset }, { Lfo1SyncRate }, { Lfo1FreeRate } },
    };
}
