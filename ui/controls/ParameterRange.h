#pragma once

#include "core/Parameter.h"

#include <string>

// Minimum, maximum and id of a parameter, for controls of two parameters.
struct ParameterRange
{
    float min = 0.0f;
    float max = 1.0f;
    std::string id;

    static ParameterRange of (const Parameter& parameter) { return { parameter.min, parameter.max, parameter.id }; }
};
