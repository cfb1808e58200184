#pragma once

// Block mappings between a parameter's plain range and the normalised range 0..1 that
// hosts, controls and modulation use; each converts count values in place and has the
// BlockMapping signature. A parameter names one pair (or none: linear).
//
// Every to-plain mapping clamps its input to 0..1 and every to-normalised mapping its
// input to min..max, except the bipolar cubic pair, which clamps nothing. All of them
// are reentrant: any thread may call any mapping at any time.

// Even steps of pitch between min and max (hertz).
void mapFrequencyToPlain (float min, float max, float* values, int count) noexcept;
void mapFrequencyToNormalised (float min, float max, float* values, int count) noexcept;

// The same mapping for values in note numbers (frequencyToNote of hertz), with min and max
// still in hertz: a straight line between the notes of min and max.
void mapNotesToNormalised (float min, float max, float* notes, int count) noexcept;
void mapNormalisedToNotes (float min, float max, float* values, int count) noexcept;

// Modulation on that line: notes to normalised, + source x scale x amount, back to notes,
// clamped to the notes of min and max; one pass with the roundings of mapNotesToNormalised,
// vec::multiply, vec::multiplyAdd, mapNormalisedToNotes and vec::clamp in turn.
void modulateNotes (float min, float max, const float* source, float scale, const float* amount, float* notes,
                    int count) noexcept;

// Fine control near min: plain = min + x^3 (max - min).
void mapCubicToPlain (float min, float max, float* values, int count) noexcept;
void mapCubicToNormalised (float min, float max, float* values, int count) noexcept;

// plain = min + x^2 (max - min).
void mapSquareToPlain (float min, float max, float* values, int count) noexcept;
void mapSquareToNormalised (float min, float max, float* values, int count) noexcept;

// Symmetric around 0 with fine control there: plain = max (2x - 1)^3; min is not used.
void mapBipolarCubicToPlain (float min, float max, float* values, int count) noexcept;
void mapBipolarCubicToNormalised (float min, float max, float* values, int count) noexcept;
