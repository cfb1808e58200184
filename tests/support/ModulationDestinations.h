#pragma once

#include "core/ModulationTargets.h"

#include <gtest/gtest.h>

#include <string>

// The value a destination parameter takes to choose the named target of a destination list.
inline float destinationIndex (int level, const std::string& name)
{
    const auto& list = *getModulationTargetList (level);

    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return (float) i;

    ADD_FAILURE() << name << " is not in list " << level;
    return 0.0f;
}
