/*
 * Moves a float linearly to a target. It keeps an end value, a per-sample step and a count of
 * remaining samples, so the current value is endValue + remaining * step. Targets come straight
 * from setTarget(), or from setControllerTarget() through a counter that startRamp() checks.
 * Rendering writes into one block buffer and reuses it while the value is settled.
 */
#include "engine/RampedValue.h"

#include "core/Vector.h"

#include <algorithm>
#include <cmath>

RampedValue::RampedValue (float initialValue)
    : target (initialValue), endValue (initialValue)
{
}

void RampedValue::setTarget (float v, uint64_t length, bool roundToInteger)
{
    target.store (v, std::memory_order_relaxed);

    // Only the ramp's end is rounded; when length > 0 the stored target stays unrounded.
    if (roundToInteger)
        v = std::round (v);

    if (length > 0)
    {
        // Restarts from the current value with step = (current - v) / length. For example, current
        // 1, v 0 and length 4 give step 0.25, which renders 1, 0.75, 0.5, 0.25.
        step = ((float) remaining * step + endValue - v) / (float) length;
        endValue = v;
        remaining = length;
    }
    else
    {
        target.store (v, std::memory_order_relaxed);
        constantFilled = false;
        endValue = v;
        step = 0.0f;
        remaining = 0;
    }

    notifyChange();
}

void RampedValue::setControllerTarget (float v) noexcept
{
    target.store (v, std::memory_order_relaxed);
    // The release increment pairs with the acquire load in startRamp(), so a reader that sees the
    // new count also sees the target stored before it.
    changeCounter.fetch_add (1, std::memory_order_release);

    if (listener != nullptr)
        listener->controllerTargetChanged();
}

void RampedValue::startRamp (uint64_t length) noexcept
{
    const auto counter = changeCounter.load (std::memory_order_acquire);


    // With no new count since the last pick-up, the running ramp continues.
    if (counter == seenCounter)
        return;

    seenCounter = counter;
    const auto newTarget = target.load (std::memory_order_relaxed);

    if (length > 0)
    {
        step = ((float) remaining * step + endValue - newTarget) / (float) length;
        remaining = length;
        endValue = newTarget;
    }
    else
    {
        endValue = newTarget;
        step = 0.0f;
        remaining = 0;
        constantFilled = false;
    }

    notifyChange();
}

const float* RampedValue::renderChangedBlock (int n, bool& changed) noexcept
{
    if (remaining > 0)
    {
        const float start = (float) remaining * step + endValue;
        vec::slope (block.data, start, -step, n);
        // The clamp stops float rounding from overshooting, and holds endValue after a ramp that
        // ends partway through the block.
        vec::clamp (block.data, std::min (start, endValue), std::max (start, endValue), n);
        changed = true;
        remaining = (uint64_t) n >= remaining ? 0 : remaining - (uint64_t) n;
        constantFilled = false;
        blockConstant = false;
        return block.data;
    }

    // A settled value is refilled only when the buffer no longer holds it or the length changed.
    if (! constantFilled || (uint64_t) n != lastConstantLength)
    {
        vec::fill (block.data, endValue, n);
        constantFilled = true;
        lastConstantLength = (uint64_t) n;
        changed = true;
    }

    blockConstant = true;
    return block.data;
}

void RampedValue::snapToTarget() noexcept
{
    endValue = target.load (std::memory_order_relaxed);
    step = 0.0f;
    remaining = 0;
    constantFilled = false;
    notifyChange();
}

void RampedValue::fillWholeBlock (int length) noexcept
{
    // Only a settled value whose last block was constant is extended, with the length kept within
    // 1..maxBlockSize.
    if (remaining > 0 || ! blockConstant)
        return;

    length = std::clamp (length, 1, maxBlockSize);
    vec::fill (block.data, endValue, length);
    constantFilled = true;
    lastConstantLength = (uint64_t) length;
}
