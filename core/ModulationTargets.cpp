/*
 * Builds the destination lists that modulation sources choose from, and the parameter traits that
 * pick one entry by index. buildModulationTargetList appends a fixed head of voice signals and
 * unit-range parameters, then one group for each level reached, so higher levels only append.
 * Every destination index therefore means the same thing at every level. getModulationTargetList
 * builds the five lists once, in a function-local static. makeDestinationTraits points its traits
 * back at the list they name.
 */
#include "core/ModulationTargets.h"

#include <array>
#include <initializer_list>
#include <stdexcept>

ModulationTarget::ModulationTarget (std::string n, float scale, float mn, float mx)
    : name (std::move (n)), amountScale (scale), min (mn), max (mx)
{
}

ModulationTarget ModulationTarget::makeBipolar (std::string n, float scale, float mn, float mx)
{
    ModulationTarget target (std::move (n), scale, mn, mx);
    target.bipolar = true;
    return target;
}

bool ModulationTarget::isVoiceSignal() const
{
    // The match is on exact names, so renaming one of these entries in the list needs the same
    // change here.
    return name == "None" || name == "Volume" || name == "Pan" || name == "Pitch" || name == "SampleOffset";
}

//==============================================================================
ModulationTargetList buildModulationTargetList (int level)
{
    ModulationTargetList list;

    const auto addUnit = [&list] (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            list.add ({ name, 1.0f, 0.0f, 1.0f });
    };

    list.add ({ "None", 0.0f, 0.0f, 1.0f });
    list.add (ModulationTarget::makeBipolar ("Volume", 0.01f, 0.0f, 2.0f));
    list.add (ModulationTarget::makeBipolar ("Pan", 0.01f, -1.0f, 1.0f));
    // The list is fresh here, so Pitch gets the default pitchAmountScale of 0.12 in every built
    // list.
    list.add ({ "Pitch", list.pitchAmountScale, 0.0f, 1000.0f });
    list.add ({ "VibratoSpeed", 1.0f, 0.0f, 1.0f });
    list.add ({ "VibratoAmount", 0.005f, 0.0f, 1.0f });
    addUnit ({ "SampleGain", "Octave", "Tune", "Fine" });
    list.add ({ "SampleOffset", 1.0f, -100.0f, 100.0f });
    addUnit ({ "GranularSpeed", "GrainSize", "VolumeSpread", "InnerTurbulence", "CloudWindow", "CloudRate",
               "CloudPosition", "PreFilterDrive", "PreFilterBlend", "PreFilterStrength", "FilterCutoff",
               "FilterResonance", "FilterEnvelope", "FilterKeyboard", "AmpAttack", "AmpDecay", "AmpSustain",
               "AmpRelease", "FilterAttack", "FilterDecay", "FilterSustain", "FilterRelease", "DelayLowPass",
               "DelayHighPass", "DelayStereo", "DelayFreeTime", "DelayFeedback", "DelayMix", "ReverbPreDelay",
               "ReverbLowCut", "ReverbLength", "ReverbColor", "ReverbMix", "ReverbRoomSize",
               "ReverbModulationRate", "ReverbModulationAmount", "ReverbShimmerPitch",
               "ReverbShimmerDelayTime", "ReverbShimmerAmount" });

    // Levels accumulate: level 2 also holds the level-1 group, and level 4 adds nothing beyond
    // level 3. The counts run 50, 53, 56, 62, 62.
    if (level >= 1)
        addUnit ({ "Lfo1FreeRate", "Lfo1Amount1", "Lfo1Amount2" });

    if (level >= 2)
        addUnit ({ "Lfo2FreeRate", "Lfo2Amount1", "Lfo2Amount2" });

    if (level >= 3)
        addUnit ({ "EnvelopeAttack", "EnvelopeDecay", "EnvelopeSustain", "EnvelopeRelease",
                   "EnvelopeAmount1", "EnvelopeAmount2" });

    return list;
}

const ModulationTargetList* getModulationTargetList (int level)
{
    static const std::array<ModulationTargetList, 5> lists { buildModulationTargetList (0),
                                                             buildModulationTargetList (1),
                                                             buildModulationTargetList (2),
                                                             buildModulationTargetList (3),
                                                             buildModulationTargetList (4) };
    // at() throws for a level outside 0..4; the static lists live until the process ends, so the
    // returned pointer stays valid.
    return &lists.at ((size_t) level);
}

ParameterTraits makeDestinationTraits (const ModulationTargetList& list)
{
    std::vector<std::string> names;

    for (const auto& target : list.entries)
        names.push_back (target.name);

    // The index runs from 0 to the last entry, so the 50-entry level-0 list gives 0..49.
    // Unsmoothed, so a change of destination takes effect at once instead of ramping through the
    // indices in between.
    auto traits = ParameterTraits (0.0f, (float) list.size() - 1.0f, ValueKind::integer, { ParameterFlags::unsmoothed })
                    .withChoices (std::move (names));
    // The traits keep only a pointer, so the list must outlive every parameter built from them;
    // the shared lists from getModulationTargetList do.
    traits.modulationTargets = &list;
    return traits;
}
