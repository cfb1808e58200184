#pragma once

#include "core/Parameter.h"

#include <cstdint>
#include <string>
#include <vector>

class ParameterBufferList;

// One modulation destination. The shared lists hold only the fields from the name to
// the range; a voice binds its own copy of each list to its signals and parameter blocks.
struct ModulationTarget
{
    ModulationTarget (std::string name, float amountScale, float min, float max);

    static ModulationTarget makeBipolar (std::string name, float amountScale, float min, float max);

    // "None", "Volume", "Pan", "Pitch" and "SampleOffset" name a voice's own signals,
    // not parameters ("Volume" is the voice volume, not the master "Volume").
    bool isVoiceSignal() const;

    bool perVoice = true;
    uint64_t voiceIndex = 0;
    std::string name;
    float amountScale;
    bool logMapping = false;
    bool bipolar = false;
    ParameterBufferList* buffers = nullptr;
    float* block = nullptr;
    float min, max;
    bool snap = false;
    BlockMapping toNormalised = nullptr;
    BlockMapping toPlain = nullptr;
    bool expMapping = false;
    Parameter* parameter = nullptr;
};

// The destinations of one modulation source, by destination index.
class ModulationTargetList
{
public:
    void add (ModulationTarget target) { entries.push_back (std::move (target)); }

    size_t size() const noexcept { return entries.size(); }
    const ModulationTarget& operator[] (size_t index) const { return entries[index]; }
    ModulationTarget& operator[] (size_t index) { return entries[index]; }

    std::vector<ModulationTarget> entries;
    float pitchAmountScale = 0.12f;
};

// The destinations of level 0 (LFO 1) to level 4 (mod wheel, pressure, slide); each level
// adds the sources processed after the previous one. Built once, shared by every plug-in
// instance in the process and never changed afterwards. Throws std::out_of_range for a
// level outside 0..4.
const ModulationTargetList* getModulationTargetList (int level);
ModulationTargetList buildModulationTargetList (int level);

// A stepped integer parameter that chooses one destination of the list by index, showing
// the destination names.
ParameterTraits makeDestinationTraits (const ModulationTargetList& list);
