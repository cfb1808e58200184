/*
 * Implements the in-place block mappings declared in the header. The frequency and note pairs work
 * in note numbers, so that normalised values lie on a straight line between the notes of min and
 * max. The curve pairs raise to a power one way and take the matching root the other way.
 */
#include "core/ValueMapping.h"

#include "core/Vector.h"
#include "engine/NoteConversions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    // The to-plain mappings clamp through this, so inputs below 0 or above 1 land on min or max.
    float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }
}

void mapFrequencyToPlain (float min, float max, float* values, int count) noexcept
{
    const float low = frequencyToNote (min);
    // The span is in notes, so 0.5 lands on the note halfway between the notes of min and max.
    const float span = frequencyToNote (max) - low;

    for (int i = 0; i < count; ++i)
        values[i] = noteToFrequency (clamp01 (values[i]) * span + low);
}

void mapFrequencyToNormalised (float min, float max, float* values, int count) noexcept
{
    const float low = frequencyToNote (min);
    const float span = frequencyToNote (max) - low;

    for (int i = 0; i < count; ++i)
        values[i] = (frequencyToNote (std::clamp (values[i], min, max)) - low) / span;
}

void mapNotesToNormalised (float min, float max, float* notes, int count) noexcept
{
    const float low = frequencyToNote (min);
    const float high = frequencyToNote (max);

    // Clamping in notes before the shift keeps every result within 0..1.
    vec::clamp (notes, low, high, count);
    vec::add (notes, -low, count);
    vec::multiply (notes, 1.0f / (high - low), count);
}

void mapNormalisedToNotes (float min, float max, float* values, int count) noexcept
{
    const float low = frequencyToNote (min);

    // This runs the steps of mapNotesToNormalised in reverse order: clamp, scale, then shift.
    vec::clamp (values, 0.0f, 1.0f, count);
    vec::multiply (values, frequencyToNote (max) - low, count);
    vec::add (values, low, count);
}

void modulateNotes (float min, float max, const float* source, float scale, const float* amount, float* notes,
                    int count) noexcept
{
    const float low = frequencyToNote (min);
    const float high = frequencyToNote (max);

    // For each element the call clamps the note to low..high and converts it to 0..1 through
    // toUnit. It adds source x scale x amount, clamps the sum to 0..1, and maps it back through
    // span and low.
    vec::addScaledProductOnLine (source, scale, amount, low, high, 1.0f / (high - low), high - low, notes, count);
}

void mapCubicToPlain (float min, float max, float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = clamp01 (values[i]);
        // With min 0, max 100 and x 0.5, the result is 0.125 x 100 = 12.5.
        values[i] = x * x * x * (max - min) + min;
    }
}

void mapCubicToNormalised (float min, float max, float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::cbrt ((std::clamp (values[i], min, max) - min) / (max - min));
}

void mapSquareToPlain (float min, float max, float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float x = clamp01 (values[i]);
        // With min 0, max 100 and x 0.5, the result is 25.
        values[i] = x * x * (max - min) + min;
    }
}

void mapSquareToNormalised (float min, float max, float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::sqrt ((std::clamp (values[i], min, max) - min) / (max - min));
}

void mapBipolarCubicToPlain (float, float max, float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // This maps x in 0..1 to y in -1..1. With max 10 and x 0.75, y is 0.5 and the plain value
        // is 1.25.
        const float y = 2.0f * values[i] - 1.0f;
        values[i] = max * (y * y * y);
    }
}

void mapBipolarCubicToNormalised (float, float max, float* values, int count) noexcept
{
    const float reciprocal = 1.0f / max;

    for (int i = 0; i < count; ++i)
    {
        // The sign lives in a register, not in a shared scratch block, so calls from the
        // audio and message threads may overlap.
        const float x = values[i] * reciprocal;
        // Negative x takes -1 and x above FLT_MIN takes 1. Zero passes as itself, so plain 0 maps
        // to 0.5. With max 10, plain -1.25 gives x -0.125, whose cube root is 0.5, so the result
        // is (-0.5 + 1) / 2 = 0.25.
        const float sign = x < 0.0f ? -1.0f : (x > FLT_MIN ? 1.0f : x);
        values[i] = (std::cbrt (std::abs (x)) * sign + 1.0f) / 2.0f;
    }
}
