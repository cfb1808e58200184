#include "presets/TindrelPresetManager.h"

TindrelPresetManager::TindrelPresetManager()
    : PresetManager ("tdrpx", "Default", std::make_unique<TindrelPresetParser>())
{
}
