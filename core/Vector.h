#pragma once

#include <cstddef>
#include <cstdint>

// The engine's vector layer: element-wise primitives on 32-bit floats, written so the
// compiler vectorises them. Memory from allocate() is 64-byte aligned; nothing here
// allocates except allocate() itself, so every primitive is safe on the audio thread.
namespace vec
{
    constexpr size_t alignment = 64;

    // CPU feature set-up; safe to call repeatedly (the processor calls it in prepare).
    void initialise();

    // 64-byte aligned, zero-filled storage for n floats; release with release().
    float* allocate (size_t n);
    void release (float* p) noexcept;

    void fill (float* dst, float value, int n) noexcept;
    void zero (float* dst, int n) noexcept;
    void copy (const float* src, float* dst, int n) noexcept;

    // dst[i] = offset + slope * i
    void slope (float* dst, float offset, float slope, int n) noexcept;

    // dst[i] = max(dst[i], level)
    void thresholdBelow (float* dst, float level, int n) noexcept;
    // dst[i] = min(dst[i], level)
    void thresholdAbove (float* dst, float level, int n) noexcept;
    // dst[i] = clamp(dst[i], low, high)
    void clamp (float* dst, float low, float high, int n) noexcept;
}
