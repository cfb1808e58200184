#pragma once

#include <cstddef>

// The sample a fresh instance holds, and any preset or host state without a sample: a WAV
// file (16-bit stereo, 44,100 Hz, 110,348 frames) of a bell-like electric-piano tone at
// middle C, made at build time by DefaultSampleGenerator.
extern const unsigned char defaultSampleWav[];
extern const std::size_t defaultSampleWavSize;
