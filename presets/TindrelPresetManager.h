#pragma once

#include "presets/PresetManager.h"
#include "presets/TindrelPresetParser.h"

class TindrelPresetManager : public PresetManager
{
public:
    TindrelPresetManager();

    TindrelPresetParser& getTindrelParser() const noexcept { return static_cast<TindrelPresetParser&> (getParser()); }
};
