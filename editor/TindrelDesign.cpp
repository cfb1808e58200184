/*
 * Builds the instrument's editor design once, in the constructor. It first creates the sections of
 * weighted cell columns and groups them into six titled pages. It then adds the rules that tie
 * controls to conditions on other parameters, and the switches that map a selector parameter to
 * groups of controls. The design owns every Section, Page, ControlRule and ControlSwitch through
 * vectors of unique_ptr. getRules, getSwitches and createPages hand out raw pointers that stay
 * valid for the design's lifetime. Small builder helpers keep each layout line close to the grid
 * it draws.
 */
#include "editor/TindrelDesign.h"

#include "core/ParameterIndex.h"
#include "editor/Artwork.h"

using namespace ParameterIndex;

namespace
{
    // A cell written the way the layout reads: cell (Peak).size (2).
    struct Cell
    {
        // The constructor is implicit, so the builders can start a chain straight from a parameter
        // index.
        Cell (int index) : cell (index) {}

        // Each setter returns the builder, so calls chain in any order; calling alternate twice
        // adds two alternates.
        Cell& size (float s)        { cell.size = s; return *this; }
        Cell& gap (float g)         { cell.gapBefore = g; return *this; }
        Cell& span (float s)        { cell.span = s; return *this; }
        Cell& alternate (int index) { cell.alternates.push_back (index); return *this; }

        // The conversion lets a chain sit directly in a std::vector<SectionCell> initialiser list.
        operator SectionCell() const { return cell; }

        SectionCell cell;
    };

    Cell cell (int index) { return Cell (index); }

    // The weight comes first to match the reading order; the aggregate itself stores the cells
    // first.
    SectionColumn column (float widthWeight, std::vector<SectionCell> cells)
    {
        return { std::move (cells), widthWeight };
    }

    // The Section flag means "no title", so the named constants invert it for readability.
    constexpr bool titleShown = false;
    constexpr bool titleHidden = true;

    // on gives a condition with an empty value list, and in gives one with the listed values; how
    // each is judged is left to ControlRule.
    ControlRuleCondition on (int index)                        { return { index, {} }; }
    ControlRuleCondition in (int index, std::vector<int> values) { return { index, std::move (values) }; }
}

// The layout and its pages are built before the rules and switches; the header image is set first.
TindrelDesign::TindrelDesign() : PluginDesign (1400, 590, 0.5f, 1.2f)
{
    headerImage = Artwork::createProductSvg();

    createSections();
    createRulesAndSwitches();
}

TindrelDesign::~TindrelDesign() = default;

// The returned pointer stays valid as the vector grows, since only the unique_ptr moves and the
// Section itself does not.
Section* TindrelDesign::addSection (std::vector<SectionColumn> columns, std::string title, juce::Colour colour, bool noTitle)
{
    sections.push_back (std::make_unique<Section> (std::move (columns), std::move (title), colour, noTitle));
    return sections.back().get();
}

// Each entry pairs a section with a number, for example 1 for VOLUME and 3 for ARPEGGIATOR on the
// GENERAL page.
void TindrelDesign::addPage (std::vector<PageSectionEntry> entries, std::string title)
{
    productPages.push_back (std::make_unique<Page> (std::move (entries), std::move (title)));
}

void TindrelDesign::createSections()
{
    // The section tints use these colours; accent comes from the design's accentColour.
    const juce::Colour accent (accentColour);
    const juce::Colour green (0xff54bd61), orange (0xffffa600), yellow (0xffffcc00), red (0xffff6759),
                       purple (0xff977be4), lightGrey (0xffd3d3d3);

    // GENERAL
    {
        // The meter takes two of the three vertical units and the volume knob takes the third.
        auto* volume = addSection ({ column (1, { cell (Peak).size (2), cell (Volume) }) },
                                   "VOLUME", green, titleShown);

        auto* voices = addSection ({ column (1, { cell (PolyMode), cell (VibratoSpeed), cell (PitchBend) }),
                                     column (1, { cell (Retrigger), cell (VibratoAmount), cell (Glide) }) },
                                   "VOICES", orange, titleShown);

        // Curve editor across both columns, the destinations below it; the first amount
        // knob skips the curve's row.
        auto expression = [this] (int curveIndex, int destination1, int amount1, int destination2, int amount2,
                                  std::string title, juce::Colour colour)
        {
            // Two weight-1 columns with the curve spanning 2 give a full-width curve in row one;
            // gap 1 drops amount1 beside destination1 and amount2 beside destination2.
            return addSection ({ column (1, { cell (curveIndex).span (2), cell (destination1), cell (destination2) }),
                                 column (1, { cell (amount1).gap (1), cell (amount2) }) },
                               std::move (title), colour, titleShown);
        };

        auto* modWheel = expression (ModWheelCurve, ModWheelDestination1, ModWheelAmount1, ModWheelDestination2, ModWheelAmount2,
                                     "MOD. WHEEL", yellow);
        auto* slide = expression (SlideCurve, SlideDestination1, SlideAmount1, SlideDestination2, SlideAmount2,
                                  "SLIDE", red);
        auto* pressure = expression (PressureCurve, PressureDestination1, PressureAmount1, PressureDestination2, PressureAmount2,
                                     "PRESSURE", purple);

        // Each column totals 3 units, so PLAY MODE at size 3 fills its column; the free and sync
        // rates overlap in the bottom cell.
        auto* arpeggiator = addSection ({ column (1, { cell (ArpeggiatorState), cell (ArpeggiatorSyncMode),
                                                       cell (ArpeggiatorFreeRate).alternate (ArpeggiatorSyncRate) }),
                                          column (1, { cell (ArpeggiatorPlayMode).size (3) }),
                                          column (1, { cell (ArpeggiatorOctaveRange), cell (ArpeggiatorGate), cell (ArpeggiatorRepeat) }) },
                                        "ARPEGGIATOR", accent, titleShown);

        addPage ({ { volume, 1 }, { voices, 2 }, { modWheel, 1.5f }, { slide, 1.5f }, { pressure, 1.5f }, { arpeggiator, 3 } },
                 "GENERAL");
    }

    // SAMPLE: the sample display over seven of ten units across all nine columns, the
    // buttons and knobs below it.
    {
        // Both sections use 10 units, 7 + 3 here and 7 + 1.5 + 1.5 in SAMPLE, so the rows line up
        // across the page.
        auto* record = addSection ({ column (1, { cell (Record).size (7), cell (RecordingSource).size (3) }) },
                                   "RECORD", lightGrey, titleHidden);

        // The display spans 9 in a weight-1 column, and together with the eight knob columns added
        // below this makes nine equal columns, so it covers the full width.
        std::vector<SectionColumn> sampleColumns {
            column (1, { cell (Sample).size (7).span (9), cell (LoadSample).size (1.5f), cell (CropSample).size (1.5f) })
        };

        // Each knob sits in its own column below the display's 7 units and takes the remaining 3;
        // REVERSE is placed the same way, although it is an on/off control.
        for (auto knob : { Reverse, SampleGain, Octave, Tune, Fine, SampleStart, SampleEnd, LoopStart })
            sampleColumns.push_back (column (1, { cell (knob).size (3).gap (7) }));

        auto* sample = addSection (std::move (sampleColumns), "SAMPLE", accent, titleHidden);

        // Both columns total 10 units (1 + 3 + 3 + 3, and a gap of 1 + 3 + 3 + 3), and SamplerMode
        // spans both columns in the top row.
        auto* mode = addSection ({ column (1, { cell (SamplerMode).span (2),
                                                cell (LoopMode).size (3).alternate (CloudWindow),
                                                cell (GranularSpeed).size (3).alternate (CloudRate),
                                                cell (CloudPosition).size (3) }),
                                   column (1, { cell (LoopCrossfade).size (3).gap (1).alternate (GrainSize),
                                                cell (InnerTurbulence).size (3),
                                                cell (VolumeSpread).size (3) }) },
                                 "MODE", orange, titleHidden);

        addPage ({ { record, 2 }, { sample, 9 }, { mode, 2 } }, "SAMPLE");
    }

    // FILTER/ADSR
    {
        // STATE with a two-unit slider below it matches the three single cells of the second
        // column.
        auto* drive = addSection ({ column (1, { cell (PreFilterState), cell (PreFilterDrive).size (2) }),
                                    column (1, { cell (PreFilterShape), cell (PreFilterStrength), cell (PreFilterBlend) }) },
                                  "DRIVE", red, titleShown);

        // Weights 1 and 3 give the pad three quarters of the width; 2.4 + 0.6 units match the
        // first column's 3.
        auto* filter = addSection ({ column (1, { cell (FilterState), cell (FilterKeyboard), cell (FilterEnvelope) }),
                                     column (3, { cell (FilterCutoff).size (2.4f), cell (FilterType).size (0.6f) }) },
                                   "FILTER", accent, titleShown);

        // A single column holds the amplitude envelope above the filter envelope.
        auto* adsr = addSection ({ column (1, { cell (AmpAttack), cell (FilterAttack) }) }, "ADSR", orange, titleShown);

        addPage ({ { drive, 2 }, { filter, 4 }, { adsr, 3.5f } }, "FILTER/ADSR");
    }

    // MODULATION
    {
        // Column weights 1, 3, 3 and 3 total 10, so the meter takes a tenth of the width and its 3
        // units fill the section's height.
        auto lfo = [this] (int meterIndex, int waveform, int syncOffset, int syncMode, int destination1, int destination2,
                           int freeRate, int syncRate, int amount1, int amount2, std::string title, juce::Colour colour)
        {
            return addSection ({ column (1, { cell (meterIndex).size (3) }),
                                 column (3, { cell (waveform).size (2), cell (syncOffset) }),
                                 column (3, { cell (syncMode), cell (destination1), cell (destination2) }),
                                 column (3, { cell (freeRate).alternate (syncRate), cell (amount1), cell (amount2) }) },
                               std::move (title), colour, titleShown);
        };

        auto* lfo1 = lfo (Lfo1Meter, Lfo1Waveform, Lfo1SyncOffset, Lfo1SyncMode, Lfo1Destination1, Lfo1Destination2,
                          Lfo1FreeRate, Lfo1SyncRate, Lfo1Amount1, Lfo1Amount2, "LFO 1", green);
        auto* lfo2 = lfo (Lfo2Meter, Lfo2Waveform, Lfo2SyncOffset, Lfo2SyncMode, Lfo2Destination1, Lfo2Destination2,
                          Lfo2FreeRate, Lfo2SyncRate, Lfo2Amount1, Lfo2Amount2, "LFO 2", accent);

        // The EG curve spans all four weight-1 columns across two rows; each other column skips
        // those rows with a gap of 2, so its control sits in row three beside
        // EnvelopeDestination1.
        auto* envelope = addSection ({ column (1, { cell (EnvelopeAttack).size (2).span (4), cell (EnvelopeDestination1) }),
                                       column (1, { cell (EnvelopeAmount1).gap (2) }),
                                       column (1, { cell (EnvelopeDestination2).gap (2) }),
                                       column (1, { cell (EnvelopeAmount2).gap (2) }) },
                                     "ASSIGNBLE EG", orange, titleShown);

        // Both LFOs and the EG get the numbers 10, 10 and 12 here.
        addPage ({ { lfo1, 10 }, { lfo2, 10 }, { envelope, 12 } }, "MODULATION");
    }

    // MOTION: the two side sections keep an empty title row, so their controls line up
    // with the sequencer below its title.
    {
        // The title is an empty string, yet titleShown keeps the title row, so these controls
        // start at the same height as the sequencer's.
        auto* settings = addSection ({ column (1, { cell (MotionSeqState), cell (MotionSeqMode),
                                                    cell (MotionSeqTrigForSteps).alternate (MotionSeqStepsPerBeat) }),
                                       column (1, { cell (MotionSeqArpReset), cell (MotionSeqDispatch), cell (MotionSeqGridSnap) }) },
                                     "", accent.brighter (0.2f), titleShown);

        auto* sequencer = addSection ({ column (1, { cell (MotionSeqStep01) }) }, "MOTION SEQUENCER", accent, titleShown);

        auto* targets = addSection ({ column (1, { cell (MotionSeqLength), cell (MotionSeqDestination1), cell (MotionSeqDestination2) }),
                                      column (1, { cell (MotionSeqRandomness), cell (MotionSeqAmount1), cell (MotionSeqAmount2) }) },
                                    "", accent.darker (0.2f), titleShown);

        addPage ({ { settings, 2 }, { sequencer, 6 }, { targets, 2 } }, "MOTION");
    }

    // FXs
    {
        // There are three equal columns of three cells; the free and sync delay times overlap in
        // the last column's top cell.
        auto* delay = addSection ({ column (1, { cell (DelayState), cell (DelayPingPong), cell (DelayStereo) }),
                                    column (1, { cell (DelaySyncMode), cell (DelayLowPass), cell (DelayHighPass) }),
                                    column (1, { cell (DelayFreeTime).alternate (DelaySyncTime), cell (DelayFeedback), cell (DelayMix) }) },
                                  "DELAY", yellow, titleShown);

        // Four equal columns of three cells hold the twelve reverb controls.
        auto* reverb = addSection ({ column (1, { cell (ReverbState), cell (ReverbLowCut), cell (ReverbPreDelay) }),
                                     column (1, { cell (ReverbRoomSize), cell (ReverbModulationRate), cell (ReverbModulationAmount) }),
                                     column (1, { cell (ReverbShimmerPitch), cell (ReverbShimmerDelayTime), cell (ReverbShimmerAmount) }),
                                     column (1, { cell (ReverbLength), cell (ReverbColor), cell (ReverbMix) }) },
                                   "REVERB", accent, titleShown);

        addPage ({ { delay, 1 }, { reverb, 1 } }, "FXs");
    }
}

void TindrelDesign::createRulesAndSwitches()
{
    // Rules are appended in this order and owned by the design; getRules returns them in the same
    // order.
    auto rule = [this] (std::vector<ControlRuleCondition> conditions, std::vector<int> targets)
    {
        rules.push_back (std::make_unique<ControlRule> (std::move (conditions), std::move (targets)));
    };

    // A control whose dependency has two levels repeats the outer condition, so that no
    // control is the target of two rules.
    // While a take runs the display shows the take, not the sample CROP would cut.
    rule ({ in (Record, { 0 }) }, { RecordingSource, CropSample });
    // SamplerMode groups 0 and 1 are the only ones that show LoopMode, and LoopMode in {1, 2} is
    // where LOOP START and CROSSFADE apply.
    rule ({ in (LoopMode, { 1, 2 }), in (SamplerMode, { 0, 1 }) }, { LoopStart, LoopCrossfade });
    rule ({ in (PolyMode, { 0 }) }, { Retrigger });
    // STATE itself is not a target, so the arpeggiator can always be switched back on.
    rule ({ on (ArpeggiatorState) },
          { ArpeggiatorPlayMode, ArpeggiatorSyncMode, ArpeggiatorFreeRate, ArpeggiatorSyncRate,
            ArpeggiatorOctaveRange, ArpeggiatorGate, ArpeggiatorRepeat });
    rule ({ on (PreFilterState) }, { PreFilterShape, PreFilterDrive, PreFilterBlend });
    // STRENGTH needs the pre-filter on and SHAPE at value 3.
    rule ({ on (PreFilterState), in (PreFilterShape, { 3 }) }, { PreFilterStrength });
    rule ({ on (FilterState) }, { FilterKeyboard, FilterEnvelope, FilterCutoff, FilterType });
    // OFFSET follows value 1 of the mode, which is also the only value whose switch group shows
    // the sync rate.
    rule ({ in (Lfo1SyncMode, { 1 }) }, { Lfo1SyncOffset });
    rule ({ in (Lfo2SyncMode, { 1 }) }, { Lfo2SyncOffset });
    rule ({ on (MotionSeqState) },
          { MotionSeqMode, MotionSeqStepsPerBeat, MotionSeqTrigForSteps, MotionSeqGridSnap, MotionSeqStep01,
            MotionSeqLength, MotionSeqRandomness, MotionSeqDestination1, MotionSeqDestination2,
            MotionSeqAmount1, MotionSeqAmount2 });
    rule ({ on (DelayState) },
          { DelayPingPong, DelaySyncMode, DelayLowPass, DelayHighPass, DelayFreeTime, DelaySyncTime,
            DelayFeedback, DelayMix });
    rule ({ on (ReverbState) },
          { ReverbPreDelay, ReverbLowCut, ReverbLength, ReverbColor, ReverbMix, ReverbRoomSize,
            ReverbModulationRate, ReverbModulationAmount, ReverbShimmerPitch, ReverbShimmerDelayTime,
            ReverbShimmerAmount });
    // ARP RESET and DISPATCH need the sequencer on and MODE at value 0; they are left out of the
    // MotionSeqState rule above, so each of them is the target of one rule only.
    rule ({ on (MotionSeqState), in (MotionSeqMode, { 0 }) }, { MotionSeqArpReset, MotionSeqDispatch });
    // STEREO needs both the delay and ping-pong on, and it is left out of the DelayState rule for
    // the same reason.
    rule ({ on (DelayState), on (DelayPingPong) }, { DelayStereo });

    // Each switch takes a selector parameter and its groups of controls; switches are owned by the
    // design.
    auto controlSwitch = [this] (int selector, std::vector<std::vector<int>> groups)
    {
        switches.push_back (std::make_unique<ControlSwitch> (selector, std::move (groups)));
    };

    // There are three groups for the three option texts; the free rate appears only in the first,
    // and the sync rate in the second and third.
    controlSwitch (ArpeggiatorSyncMode, { { ArpeggiatorFreeRate }, { ArpeggiatorSyncRate }, { ArpeggiatorSyncRate } });
    // LoopMode appears only in the first two groups and CloudWindow only in the third, which
    // matches the alternates sharing cells in the MODE section.
    controlSwitch (SamplerMode, { { LoopMode, LoopCrossfade },
                                  { LoopMode, GrainSize, GranularSpeed, InnerTurbulence, VolumeSpread },
                                  { CloudWindow, GrainSize, CloudRate, CloudPosition, InnerTurbulence, VolumeSpread } });
    // The free rate is in groups one and three and the sync rate only in group two.
    controlSwitch (Lfo1SyncMode, { { Lfo1FreeRate }, { Lfo1SyncRate }, { Lfo1FreeRate } });
    controlSwitch (Lfo2SyncMode, { { Lfo2FreeRate }, { Lfo2SyncRate }, { Lfo2FreeRate } });
    // MotionSeqMode has two groups, one per option text: the trigger step count, then the steps
    // per beat.
    controlSwitch (MotionSeqMode, { { MotionSeqTrigForSteps }, { MotionSeqStepsPerBeat } });
    controlSwitch (DelaySyncMode, { { DelayFreeTime }, { DelaySyncTime } });
}

// The pointers stay owned by the design and remain valid for as long as it lives.
std::vector<ControlRule*> TindrelDesign::getRules()
{
    std::vector<ControlRule*> result;

    for (auto& r : rules)
        result.push_back (r.get());

    return result;
}

std::vector<ControlSwitch*> TindrelDesign::getSwitches()
{
    std::vector<ControlSwitch*> result;

    for (auto& s : switches)
        result.push_back (s.get());

    return result;
}

// Returns the pages built in the constructor; every call yields the same pointers.
std::vector<Page*> TindrelDesign::createPages()
{
    std::vector<Page*> result;

    for (auto& p : productPages)
        result.push_back (p.get());

    return result;
}

// The twelve preset category names, always returned in this fixed order.
std::vector<juce::String> TindrelDesign::getPresetCategories()
{
    return { "Arpeggiator", "Bass", "Drum", "Experimental", "Fxs", "Keys",
             "Lead", "Mpe", "Pads", "Sequence", "Orchestral", "Choir" };
}
