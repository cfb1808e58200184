#pragma once

// MIDI note numbers (60 = middle C, 69 = 440 Hz) and frequencies in hertz.
// Notes at or below -1500 give 0 Hz; non-positive frequencies give note -1500.
float noteToFrequency (float note) noexcept;
float frequencyToNote (float frequency) noexcept;
