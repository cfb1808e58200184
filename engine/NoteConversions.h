#pragma once

// MIDI note numbers (60 = middle C, 69 = 440 Hz) and frequencies in hertz.
// Notes at or below -1500 give 0 Hz; non-positive frequencies give note -1500.
float noteToFrequency (float note) noexcept;
float frequencyToNote (float frequency) noexcept;

// The same conversions over a block (dst may be src), without the limits above: notes must
// stay within a few hundred of 0 and frequencies above 0.
void noteToFrequency (const float* notes, float* frequencies, int n) noexcept;
void frequencyToNote (const float* frequencies, float* notes, int n) noexcept;
