#pragma once

// The peak level an envelope reaches for a note's velocity (0..1): an amount of 0 %
// ignores the velocity (1.0 for every note), 100 % follows it, values between blend the
// two linearly. curve may be velocity.
void velocityCurve (const float* velocity, float amountPercent, float* curve, int n) noexcept;
