/*
 * Builds the instrument's parameter list from one table. makeTable describes every slot as a Row,
 * made by four builders: plain ranged parameters, modulation destinations, tempo-synced rates, and
 * UI-only entries without a host position. buildTable sorts the rows by host order and registers
 * each through the matching add method. The registration order therefore follows the host-order
 * column, not the order rows are written in. The constructor sizes the list to numSlots before the
 * table is built, so each row's index must fit within that count.
 */
#include "core/TindrelParameterList.h"

#include "core/ModulationTargets.h"
#include "core/ParameterIndex.h"
#include "core/ValueMapping.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using namespace ParameterIndex;
    using namespace ValueKind;
    using namespace ParameterFlags;

    // How a parameter moves between values: stepped rows get the unsmoothed flag in row(), and
    // smoothed rows get no extra flag.
    enum Changes { smoothed, stepped };

    // Empty flag set, used both as a row's own flags and as the second flag of a smoothed row.
    constexpr uint32_t noFlags = 0;

    // The pair of block mapping functions handed to ParameterTraits::withMapping, one for each
    // direction between normalised and plain values.
    struct Mapping
    {
        // Both directions must describe the same curve, so a row's normalised value maps to plain
        // and back to where it started.
        BlockMapping toPlain, toNormalised;
    };

    // Linear rows pass null pointers instead of functions; it is the only mapping built that way.
    constexpr Mapping linearMapping { nullptr, nullptr };
    // Each of these named mappings pairs the to-plain and to-normalised function of a single curve
    // from ValueMapping.
    constexpr Mapping frequencyMapping { mapFrequencyToPlain, mapFrequencyToNormalised };
    constexpr Mapping cubicMapping { mapCubicToPlain, mapCubicToNormalised };
    constexpr Mapping squareMapping { mapSquareToPlain, mapSquareToNormalised };
    constexpr Mapping bipolarCubicMapping { mapBipolarCubicToPlain, mapBipolarCubicToNormalised };

    // Sixteen arpeggiator rates as fractions, from shortest (1/64) to longest (4/1); the table's
    // default of 1/16 is the fourth entry.
    const SyncRateParameter::RateSet arpeggiatorRates {
        { { 1, 64 }, { 1, 32 }, { 1, 24 }, { 1, 16 }, { 1, 12 }, { 1, 8 }, { 1, 6 }, { 3, 16 },
          { 1, 4 }, { 5, 16 }, { 1, 3 }, { 3, 8 }, { 1, 2 }, { 1, 1 }, { 2, 1 }, { 4, 1 } },
        1
    };

    // Fifteen LFO rates, ordered the other way, from 4/1 down to 1/32; both LFO rows default to
    // 1/2, the fourth entry.
    const SyncRateParameter::RateSet lfoRates {
        { { 4, 1 }, { 2, 1 }, { 1, 1 }, { 1, 2 }, { 3, 8 }, { 1, 3 }, { 5, 16 }, { 1, 4 },
          { 3, 16 }, { 1, 6 }, { 1, 8 }, { 1, 12 }, { 1, 16 }, { 1, 24 }, { 1, 32 } },
        0
    };

    // Thirteen delay rates from 1/32 up to 1/1; DelaySyncTime defaults to 3/16, the seventh entry.
    const SyncRateParameter::RateSet delayRates {
        { { 1, 32 }, { 1, 24 }, { 1, 16 }, { 1, 12 }, { 1, 8 }, { 1, 6 }, { 3, 16 }, { 1, 4 },
          { 5, 16 }, { 1, 3 }, { 3, 8 }, { 1, 2 }, { 1, 1 } },
        0
    };

    // One entry of the table.
    struct Row
    {
        // The slot the parameter occupies in the list, independent of where it is registered.
        int index;
        // Text identifier passed to the registered parameter or UI entry.
        std::string id;
        int hostOrder;  // position among the host parameters; -1 for UI-only entries
        // Default-constructed for sync-rate and UI rows, whose registration paths never read it.
        ParameterTraits traits;
        // Read only on the plain-parameter path; sync-rate rows take their default from the rate
        // pair instead.
        float defaultValue;
        // Display-value count, passed on for plain and UI rows; sync-rate registration ignores it.
        int displayValues;
        // Present only for rows made by syncRate(); its presence is what sends a host row to
        // addSyncRateParameter.
        std::optional<std::pair<SyncRateParameter::RateSet, SyncRateParameter::Rate>> syncRate;

        // Rvalue-qualified so it can only be chained onto a freshly built row. For SlideMode,
        // value 1 gives "Relative"; a value outside the list makes at() throw std::out_of_range.
        Row withTexts (std::vector<std::string> texts) &&
        {
            // The texts are moved into the lambda, so the function owns its copy and does not
            // depend on the caller's vector.
            traits.textFunction = [texts = std::move (texts)] (int value) { return texts.at ((size_t) value); };
            // Moves the row out so further chained calls, such as withValueTable, keep working on
            // the same temporary.
            return std::move (*this);
        }

        // Used by MotionSeqStepsPerBeat, whose 0 to 4 integer range has five table entries {2, 3,
        // 4, 6, 8} alongside its five texts.
        Row withValueTable (std::vector<float> table) &&
        {
            traits.valueTable = std::move (table);
            return std::move (*this);
        }
    };

    // Every plain parameter is built here; the argument order matches the column legend in
    // makeTable.
    Row row (int index, std::string id, float min, float max, float defaultValue, int kind, float scale,
             Changes changes, uint32_t flags, Mapping mapping, int displayValues, int hostOrder)
    {
        // The flag pair is the row's own flags plus the change flag. PitchBend, which is stepped
        // with no flags, gets {noFlags, unsmoothed}; Volume, which is smoothed, gets {noFlags,
        // noFlags}.
        const auto traits = ParameterTraits (min, max, kind, { flags, changes == stepped ? unsmoothed : noFlags }, scale)
                              .withMapping (mapping.toPlain, mapping.toNormalised);
        // No sync rate, so buildTable registers this row as a plain parameter as long as its host
        // order is not negative.
        return { index, std::move (id), hostOrder, traits, defaultValue, displayValues, std::nullopt };
    }

    // Takes its traits from the modulation target list of the given level. The table uses 0 for
    // LFO 1, 1 for LFO 2, 2 for the envelope, 3 for the motion sequencer, and 4 for the mod wheel,
    // pressure and slide sources.
    Row destination (int index, std::string id, int level, float defaultValue, int hostOrder)
    {
        // The default is a destination index, not a ranged value; ModWheelDestination1 defaults to
        // 5 and the other destinations default to 0.
        return { index, std::move (id), hostOrder, makeDestinationTraits (*getModulationTargetList (level)), defaultValue, 0, std::nullopt };
    }

    // Sync-rate rows carry only the rate set and its default rate; SyncRateParameter is built from
    // these alone.
    Row syncRate (int index, std::string id, const SyncRateParameter::RateSet& rates,
                  SyncRateParameter::Rate defaultRate, int hostOrder)
    {
        // Traits, default value and display-value count are left empty because
        // addSyncRateParameter never reads them.
        return { index, std::move (id), hostOrder, {}, 0.0f, 0, std::make_pair (rates, defaultRate) };
    }

    // UI-only entry: host order -1 marks it, and the sort in buildTable places it ahead of every
    // host parameter.
    Row ui (int index, std::string id, int displayValues)
    {
        return { index, std::move (id), -1, {}, 0.0f, displayValues, std::nullopt };
    }

    // The sixteen motion-sequencer steps: "MotionSeqStep01" to "MotionSeqStep16".
    Row motionStep (int step)
    {
        // Pads steps below 10 with a zero: step 1 gives "MotionSeqStep01" and step 12 gives
        // "MotionSeqStep12".
        const auto id = std::string (step < 10 ? "MotionSeqStep0" : "MotionSeqStep") + std::to_string (step);
        // Assumes the sixteen step indices are consecutive from MotionSeqStep01. Each step ranges
        // 0 to 1, defaults to 0.5, is stepped, and has host order 107 + step, so the steps take
        // 108 to 123, between MotionSeqTrigForSteps (107) and MotionSeqAmount1 (124).
        return row (MotionSeqStep01 + step - 1, id, 0, 1, 0.5f, number, 1, stepped, noFlags, linearMapping, 0, 107 + step);
    }

    // Rows are written grouped by feature, but the last column (host order) decides registration
    // order. Retrigger (4) is registered before PolyMode (5), and Octave (36), Tune (37) and Fine
    // (38) reach the host in that order, even though Fine is written before Tune.
    std::vector<Row> makeTable()
    {
        // row(): index, id, min, max, default, value kind, scale, changes, flags, block mapping,
        //        display-value count, host order
        // destination(): index, id, destination list level, default (a destination index), host order
        // syncRate(): index, id, rates, default rate, host order
        // ui(): index, id, display-value count
        return {
            row (Volume,                 "Volume",                  -60,     12,    0,    decibels,     1,     smoothed, noFlags,      squareMapping,       0, 0),
            ui  (Peak,                   "Peak",                    2),
            row (PitchBend,              "PitchBend",               1,       12,    2,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 1),
            row (Glide,                  "Glide",                   0,       4000,  0,    milliseconds, 1,     smoothed, noFlags,      cubicMapping,        0, 2),
            row (SampleGain,             "SampleGain",              -24,     24,    0,    decibels,     1,     smoothed, noFlags,      linearMapping,       1, 3),
            row (PolyMode,               "PolyMode",                0,       1,     1,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 5),
            row (Retrigger,              "Retrigger",               0,       1,     1,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 4),
            row (VibratoSpeed,           "VibratoSpeed",            0.25,    20,    8,    rate,         1,     smoothed, noFlags,      squareMapping,       1, 6),
            row (VibratoAmount,          "VibratoAmount",           0,       100,   0,    percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 7),
            row (ArpeggiatorState,       "ArpeggiatorState",        0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 8),
            row (ArpeggiatorSyncMode,    "ArpeggiatorSyncMode",     0,       2,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 10),
            syncRate (ArpeggiatorSyncRate, "ArpeggiatorSyncRate", arpeggiatorRates, { 1, 16 }, 12),
            row (ArpeggiatorFreeRate,    "ArpeggiatorFreeRate",     20,      4000,  250,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        0, 11),
            row (ArpeggiatorPlayMode,    "ArpeggiatorPlayMode",     0,       4,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 9),
            row (ArpeggiatorOctaveRange, "ArpeggiatorOctaveRange",  0,       5,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 13),
            row (ArpeggiatorGate,        "ArpeggiatorGate",         0,       100,   50,   percent,      1,     stepped,  noFlags,      linearMapping,       0, 14),
            row (ArpeggiatorRepeat,      "ArpeggiatorRepeat",       1,       8,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 15),
            row (RecordingSource,        "RecordingSource",         0,       1,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 16),
            row (Record,                 "Record",                  0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 17),
            row (Octave,                 "Octave",                  -2,      2,     0,    integer,      1,     smoothed, noFlags,      linearMapping,       1, 36),
            row (Fine,                   "Fine",                    -50,     50,    0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 38),
            row (Tune,                   "Tune",                    -12,     12,    0,    integer,      1,     smoothed, noFlags,      linearMapping,       1, 37),
            row (Velocity,               "Velocity",                0,       100,   0,    percent,      1,     stepped,  noFlags,      linearMapping,       0, 18),
            row (VelocityFilterLevel,    "VelocityFilterLevel",     0,       100,   100,  percent,      1,     stepped,  noFlags,      linearMapping,       0, 19),
            destination (ModWheelDestination1, "ModWheelDestination1", 4, 5, 21),
            row (ModWheelAmount1,        "ModWheelAmount1",         -100,    100,   100,  percent,      1,     smoothed, noFlags,      linearMapping,       0, 20),
            destination (ModWheelDestination2, "ModWheelDestination2", 4, 0, 23),
            row (ModWheelAmount2,        "ModWheelAmount2",         -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 22),
            destination (PressureDestination1, "PressureDestination1", 4, 0, 25),
            row (PressureAmount1,        "PressureAmount1",         -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 24),
            destination (PressureDestination2, "PressureDestination2", 4, 0, 27),
            row (PressureAmount2,        "PressureAmount2",         -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 26),
            destination (SlideDestination1, "SlideDestination1", 4, 0, 29),
            row (SlideAmount1,           "SlideAmount1",            -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 28),
            destination (SlideDestination2, "SlideDestination2", 4, 0, 31),
            row (SlideAmount2,           "SlideAmount2",            -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 30),
            row (ModWheelCurve,          "ModWheelCurve",           -0.95,   0.95,  0,    number,       1,     stepped,  noFlags,      linearMapping,       0, 32),
            row (PressureCurve,          "PressureCurve",           -0.95,   0.95,  0,    number,       1,     stepped,  noFlags,      linearMapping,       0, 33),
            row (SlideCurve,             "SlideCurve",              -0.95,   0.95,  0,    number,       1,     stepped,  noFlags,      linearMapping,       0, 34),
            row (SlideMode,              "SlideMode",               0,       1,     1,    integer,      1,     stepped,  storedAsText, linearMapping,       0, 35).withTexts ({ "Absolute", "Relative" }),
            ui  (ModWheelFeedback,       "ModWheelFeedback",        1),
            ui  (PressureFeedback,       "PressureFeedback",        1),
            ui  (SlideFeedback,          "SlideFeedback",           1),
            ui  (LoadSample,             "LoadSample",              0),
            ui  (CropSample,             "CropSample",              0),
            ui  (Sample,                 "Sample",                  0),
            row (SamplerMode,            "SamplerMode",             0,       2,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 39),
            row (Reverse,                "Reverse",                 0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 40),
            row (SampleStart,            "SampleStart",             0,       100,   0,    percent,      1,     stepped,  noFlags,      linearMapping,       0, 41),
            row (SampleEnd,              "SampleEnd",               0,       100,   100,  percent,      1,     stepped,  noFlags,      linearMapping,       0, 42),
            row (LoopMode,               "LoopMode",                0,       2,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 43),
            row (LoopStart,              "LoopStart",               0,       100,   0,    percent,      1,     stepped,  noFlags,      linearMapping,       0, 44),
            row (LoopCrossfade,          "LoopCrossfade",           0,       100,   0,    percent,      1,     stepped,  noFlags,      linearMapping,       0, 45),
            row (GranularSpeed,          "GranularSpeed",           -4,      4,     1,    number,       1,     smoothed, noFlags,      bipolarCubicMapping, 1, 46),
            row (GrainSize,              "GrainSize",               4,       500,   200,  milliseconds, 1,     smoothed, noFlags,      linearMapping,       1, 47),
            row (InnerTurbulence,        "InnerTurbulence",         0,       100,   0,    percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 52),
            row (VolumeSpread,           "VolumeSpread",            0,       100,   0,    percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 48),
            row (CloudPosition,          "CloudPosition",           0,       100,   50,   percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 49),
            row (CloudWindow,            "CloudWindow",             0,       100,   20,   percent,      0.005, smoothed, noFlags,      linearMapping,       1, 50),
            row (CloudRate,              "CloudRate",               0.03125, 8,     0.25, rate,         1,     smoothed, noFlags,      squareMapping,       1, 51),
            row (AmpAttack,              "AmpAttack",               2,       16000, 2,    milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 53),
            row (AmpDecay,               "AmpDecay",                2,       16000, 100,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 54),
            row (AmpSustain,             "AmpSustain",              0,       1,     0.85, number,       1,     smoothed, noFlags,      linearMapping,       1, 55),
            row (AmpRelease,             "AmpRelease",              2,       16000, 500,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 56),
            row (PreFilterState,         "PreFilterState",          0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 58),
            row (PreFilterShape,         "PreFilterShape",          0,       3,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 59),
            row (PreFilterDrive,         "PreFilterDrive",          0,       36,    0,    decibels,     1,     smoothed, noFlags,      linearMapping,       1, 57),
            row (PreFilterStrength,      "PreFilterStrength",       0,       100,   25,   percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 61),
            row (PreFilterBlend,         "PreFilterBlend",          0,       100,   100,  percent,      1,     smoothed, noFlags,      linearMapping,       1, 60),
            row (FilterState,            "FilterState",             0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 62),
            row (FilterType,             "FilterType",              0,       3,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 63),
            row (FilterCutoff,           "FilterCutoff",            20,      20000, 3500, frequency,    1,     smoothed, displayPlain, frequencyMapping,    1, 64),
            row (FilterResonance,        "FilterResonance",         -24,     24,    -3,   decibels,     1,     smoothed, displayPlain, linearMapping,       1, 65),
            row (FilterEnvelope,         "FilterEnvelope",          -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 66),
            row (FilterKeyboard,         "FilterKeyboard",          0,       100,   0,    percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 67),
            row (FilterAttack,           "FilterAttack",            2,       16000, 2,    milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 68),
            row (FilterDecay,            "FilterDecay",             2,       16000, 100,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 69),
            row (FilterSustain,          "FilterSustain",           0,       1,     0.85, number,       1,     smoothed, noFlags,      linearMapping,       1, 70),
            row (FilterRelease,          "FilterRelease",           2,       16000, 500,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 71),
            row (Lfo1SyncMode,           "Lfo1SyncMode",            0,       2,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 72),
            syncRate (Lfo1SyncRate, "Lfo1SyncRate", lfoRates, { 1, 2 }, 73),
            row (Lfo1SyncOffset,         "Lfo1SyncOffset",          0,       100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 74),
            row (Lfo1FreeRate,           "Lfo1FreeRate",            0.0625,  40,    1,    rate,         1,     smoothed, noFlags,      cubicMapping,        1, 75),
            row (Lfo1Waveform,           "Lfo1Waveform",            0,       5,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 76),
            ui  (Lfo1Meter,              "Lfo1Meter",               1),
            destination (Lfo1Destination1, "Lfo1Destination1", 0, 0, 78),
            row (Lfo1Amount1,            "Lfo1Amount1",             -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 77),
            destination (Lfo1Destination2, "Lfo1Destination2", 0, 0, 80),
            row (Lfo1Amount2,            "Lfo1Amount2",             -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 79),
            row (Lfo2SyncMode,           "Lfo2SyncMode",            0,       2,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 81),
            syncRate (Lfo2SyncRate, "Lfo2SyncRate", lfoRates, { 1, 2 }, 82),
            row (Lfo2SyncOffset,         "Lfo2SyncOffset",          0,       100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 83),
            row (Lfo2FreeRate,           "Lfo2FreeRate",            0.0625,  40,    1,    rate,         1,     smoothed, noFlags,      cubicMapping,        1, 84),
            row (Lfo2Waveform,           "Lfo2Waveform",            0,       5,     0,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 85),
            ui  (Lfo2Meter,              "Lfo2Meter",               1),
            destination (Lfo2Destination1, "Lfo2Destination1", 1, 0, 87),
            row (Lfo2Amount1,            "Lfo2Amount1",             -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 86),
            destination (Lfo2Destination2, "Lfo2Destination2", 1, 0, 89),
            row (Lfo2Amount2,            "Lfo2Amount2",             -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 88),
            row (EnvelopeAttack,         "EnvelopeAttack",          2,       16000, 2,    milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 90),
            row (EnvelopeDecay,          "EnvelopeDecay",           2,       16000, 100,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 91),
            row (EnvelopeSustain,        "EnvelopeSustain",         0,       1,     0.85, number,       1,     smoothed, noFlags,      linearMapping,       1, 92),
            row (EnvelopeRelease,        "EnvelopeRelease",         2,       16000, 500,  milliseconds, 1,     smoothed, noFlags,      cubicMapping,        1, 93),
            row (EnvelopeVelocity,       "EnvelopeVelocity",        0,       100,   0,    percent,      1,     stepped,  noFlags,      linearMapping,       0, 94),
            destination (EnvelopeDestination1, "EnvelopeDestination1", 2, 0, 96),
            row (EnvelopeAmount1,        "EnvelopeAmount1",         -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 95),
            destination (EnvelopeDestination2, "EnvelopeDestination2", 2, 0, 98),
            row (EnvelopeAmount2,        "EnvelopeAmount2",         -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 97),
            row (MotionSeqState,         "MotionSeqState",          0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 99),
            row (MotionSeqMode,          "MotionSeqMode",           0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 100),
            row (MotionSeqLength,        "MotionSeqLength",         1,       16,    16,   integer,      1,     stepped,  noFlags,      linearMapping,       0, 101),
            row (MotionSeqArpReset,      "MotionSeqArpReset",       0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 102),
            row (MotionSeqDispatch,      "MotionSeqDispatch",       0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 103),
            row (MotionSeqGridSnap,      "MotionSeqGridSnap",       0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 104),
            row (MotionSeqStepsPerBeat,  "MotionSeqStepsPerBeat",   0,       4,     2,    integer,      1,     smoothed, noFlags,      linearMapping,       0, 106)
                .withTexts ({ "8th", "8th T.", "16th", "16th T.", "32th" }).withValueTable ({ 2, 3, 4, 6, 8 }),
            row (MotionSeqTrigForSteps,  "MotionSeqTrigForSteps",   1,       16,    1,    integer,      1,     stepped,  noFlags,      linearMapping,       0, 107),
            row (MotionSeqRandomness,    "MotionSeqRandomness",     0,       100,   0,    percent,      1,     stepped,  noFlags,      linearMapping,       0, 105),
            motionStep (1),
            motionStep (2),
            motionStep (3),
            motionStep (4),
            motionStep (5),
            motionStep (6),
            motionStep (7),
            motionStep (8),
            motionStep (9),
            motionStep (10),
            motionStep (11),
            motionStep (12),
            motionStep (13),
            motionStep (14),
            motionStep (15),
            motionStep (16),
            ui  (MotionSeqCurrentStep,   "MotionSeqCurrentStep",    1),
            destination (MotionSeqDestination1, "MotionSeqDestination1", 3, 0, 125),
            row (MotionSeqAmount1,       "MotionSeqAmount1",        -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 124),
            destination (MotionSeqDestination2, "MotionSeqDestination2", 3, 0, 127),
            row (MotionSeqAmount2,       "MotionSeqAmount2",        -100,    100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       0, 126),
            row (DelayState,             "DelayState",              0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 128),
            row (DelayPingPong,          "DelayPingPong",           0,       1,     1,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 129),
            row (DelaySyncMode,          "DelaySyncMode",           0,       1,     1,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 130),
            row (DelayLowPass,           "DelayLowPass",            20,      20000, 10000, frequency,    1,     smoothed, rampInHertz,  cubicMapping,        1, 134),
            row (DelayHighPass,          "DelayHighPass",           20,      20000, 200,  frequency,    1,     smoothed, rampInHertz,  cubicMapping,        1, 135),
            row (DelayStereo,            "DelayStereo",             -100,    100,   100,  percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 136),
            row (DelayFreeTime,          "DelayFreeTime",           10,      2000,  250,  milliseconds, 1,     smoothed, noFlags,      squareMapping,       1, 131),
            syncRate (DelaySyncTime, "DelaySyncTime", delayRates, { 3, 16 }, 132),
            row (DelayFeedback,          "DelayFeedback",           0,       100,   20,   percent,      0.01,  smoothed, noFlags,      linearMapping,       1, 133),
            row (DelayMix,               "DelayMix",                0,       100,   50,   percent,      1,     smoothed, noFlags,      linearMapping,       1, 137),
            row (ReverbState,            "ReverbState",             0,       1,     0,    toggle,       1,     stepped,  noFlags,      linearMapping,       0, 138),
            row (ReverbPreDelay,         "ReverbPreDelay",          10,      200,   8,    milliseconds, 1,     smoothed, noFlags,      linearMapping,       1, 139),
            row (ReverbLowCut,           "ReverbLowCut",            20,      4000,  200,  frequency,    1,     smoothed, noFlags,      frequencyMapping,    1, 140),
            row (ReverbLength,           "ReverbLength",            0.2,     16,    2.3,  seconds,      1,     smoothed, noFlags,      squareMapping,       1, 141),
            row (ReverbColor,            "ReverbColor",             800,     18000, 3000, frequency,    1,     smoothed, rampInHertz,  frequencyMapping,    1, 142),
            row (ReverbMix,              "ReverbMix",               0,       100,   50,   percent,      1,     smoothed, noFlags,      linearMapping,       1, 143),
            row (ReverbRoomSize,         "ReverbRoomSize",          0,       100,   50,   percent,      1,     smoothed, noFlags,      linearMapping,       1, 144),
            row (ReverbModulationRate,   "ReverbModulationRate",    0.5,     12.5,  2.5,  rate,         1,     smoothed, noFlags,      linearMapping,       1, 145),
            row (ReverbModulationAmount, "ReverbModulationAmount",  0,       100,   30,   percent,      1,     smoothed, noFlags,      linearMapping,       1, 146),
            row (ReverbShimmerPitch,     "ReverbShimmerPitch",      -12,     12,    0,    integer,      1,     smoothed, noFlags,      linearMapping,       1, 147),
            row (ReverbShimmerDelayTime, "ReverbShimmerDelayTime",  40,      1000,  200,  milliseconds, 1,     smoothed, noFlags,      linearMapping,       1, 149),
            row (ReverbShimmerAmount,    "ReverbShimmerAmount",     0,       100,   0,    percent,      1,     smoothed, noFlags,      linearMapping,       1, 148),
        };
    }
}

// The base list is sized to numSlots first, then buildTable fills the slots; any row index must be
// below that count.
TindrelParameterList::TindrelParameterList() : ParameterList (numSlots)
{
    buildTable();
}

// A fixed list of four ids, written out rather than derived from the table, so it must be edited
// by hand if indices move.
std::vector<int> TindrelParameterList::getPairedParameterIds() const
{
    return { 48, 49, 71, 72 };
}

// Twenty-three indices, listed unsorted and written out by hand; the table does not generate them,
// so a reindexed parameter needs updating here too.
std::vector<int64_t> TindrelParameterList::getRandomiseExclusions() const
{
    return { 17, 18, 0, 47, 21, 20, 51, 48, 49, 4, 2, 25, 27, 24, 26, 29, 31, 28, 30, 33, 35, 32, 34 };
}

// Convenience overload that builds plain linear traits from a range, kind, flags and scale, with
// no mapping, texts or value table, and forwards them to the traits overload.
void TindrelParameterList::addParameter (int index, const std::string& id, float min, float max, float defaultValue,
                                         int valueKind, std::initializer_list<uint32_t> flags, float scale)
{
    addParameter (index, id, ParameterTraits (min, max, valueKind, flags, scale), defaultValue);
}

// The list takes ownership of the new Parameter through the unique_ptr handed to
// registerParameter.
void TindrelParameterList::addParameter (int index, const std::string& id, const ParameterTraits& traits,
                                         float defaultValue, int displayValueCount)
{
    registerParameter (std::make_unique<Parameter> (index, id, traits, defaultValue, displayValueCount));
}

// The rate set and default rate go to SyncRateParameter, which builds its own traits, so no range
// or mapping is given here.
void TindrelParameterList::addSyncRateParameter (int index, const std::string& id, const SyncRateParameter::RateSet& rateSet,
                                                 SyncRateParameter::Rate defaultRate)
{
    registerParameter (std::make_unique<SyncRateParameter> (index, id, rateSet, defaultRate));
}

// UI entries go through registerEntry instead of registerParameter, which keeps them apart from
// the host parameters.
void TindrelParameterList::addUiParameter (int index, const std::string& id, int displayValueCount)
{
    registerEntry (std::make_unique<ParameterUI> (index, id, displayValueCount));
}

void TindrelParameterList::buildTable()
{
    // Host parameters are registered in host order, which is the order hosts and preset
    // files see; UI-only entries only take their slot.
    auto rows = makeTable();
    // All UI rows share the key -1, so the stable sort keeps them in table order, with Peak ahead
    // of ModWheelFeedback, and places them before host order 0 (Volume).
    std::stable_sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b) { return a.hostOrder < b.hostOrder; });

    // Rows are registered one at a time in sorted order, so each registration happens in the
    // host's order.
    for (const auto& r : rows)
    {
        // The host-order test runs first, so a UI row is never registered as a parameter, whatever
        // else it holds. A sync-rate row takes the second branch, and every remaining row becomes
        // a plain parameter.
        if (r.hostOrder < 0)
            addUiParameter (r.index, r.id, r.displayValues);
        else if (r.syncRate.has_value())
            addSyncRateParameter (r.index, r.id, r.syncRate->first, r.syncRate->second);
        else
            addParameter (r.index, r.id, r.traits, r.defaultValue, r.displayValues);
    }
}
