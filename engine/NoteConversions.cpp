/*
 * Converts between MIDI note numbers and hertz by an exponential and its inverse, singly with
 * limits or over blocks without them.
 */
#include "engine/NoteConversions.h"

#include "core/Vector.h"

#include <cmath>

float noteToFrequency (float note) noexcept
{
    // NaN also fails this test and gives 0 Hz.
    if (! (note > -1500.0f))
        return 0.0f;

    if (note > 1499.0f)
        note = 1499.0f;

    // Note 69 gives about 440 Hz; each 12 notes double it, since exp(12 × 0.057762265) ≈ 2.
    return 8.175799f * std::exp (0.057762265f * note);
}

float frequencyToNote (float frequency) noexcept
{
    if (! (frequency > 0.0f))
        return -1500.0f;

    return 17.31234f * std::log (0.1223122f * frequency);
}

void noteToFrequency (const float* notes, float* frequencies, int n) noexcept
{
    vec::multiply (notes, 0.057762265f, frequencies, n);
    vec::exp (frequencies, frequencies, n);
    vec::multiply (frequencies, 8.175799f, n);
}

void frequencyToNote (const float* frequencies, float* notes, int n) noexcept
{
    vec::multiply (frequencies, 0.1223122f, notes, n);
    vec::log (notes, notes, n);
    vec::multiply (notes, 17.31234f, n);
}
