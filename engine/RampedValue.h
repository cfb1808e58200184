#pragma once

#include "core/ProcessBlock.h"

#include <atomic>
#include <cstdint>

// A value that moves linearly to a new target and renders itself block by block.
//
// Two kinds of writers: setTarget() starts a ramp at once and must be serialised with
// rendering (the kernel calls it on the audio thread); controller writers on any thread
// call setControllerTarget(), and the audio side picks the change up in startRamp().
class RampedValue
{
public:
    // Told when the values a ramp renders may change, so that an owner of many ramps renders
    // only those that move. rampChanged() comes from the threads that call setTarget(),
    // snapToTarget() and startRamp(); controllerTargetChanged() from any thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void rampChanged (int id) noexcept = 0;
        virtual void controllerTargetChanged() noexcept = 0;
    };

    explicit RampedValue (float initialValue = 0.0f);

    RampedValue (const RampedValue&) = delete;
    RampedValue& operator= (const RampedValue&) = delete;

    // Ramp from the current value to v over length samples (a jump when length is 0).
    void setTarget (float v, uint64_t length, bool roundToInteger);

    // Controller writer: publish a new target; any thread.
    void setControllerTarget (float v) noexcept;

    // Audio side: when a controller changed the target, ramp to it over length samples.
    void startRamp (uint64_t length) noexcept;

    // Only one listener; id tells the listener which of its ramps changed.
    void setListener (Listener* l, int id) noexcept
    {
        listener = l;
        listenerId = id;
    }

    // Audio side: n values of the current ramp (n <= maxBlockSize); sets changed when the
    // returned block differs from the previous call's.
    const float* renderBlock (int n, bool& changed) noexcept
    {
        // Settled, and the block already holds the value: most parameters, most blocks.
        if (remaining == 0 && constantFilled && (uint64_t) n == lastConstantLength)
        {
            blockConstant = true;
            return block.data;
        }

        return renderChangedBlock (n, changed);
    }

    // Whether the block of the last renderBlock() holds one value throughout.
    bool isBlockConstant() const noexcept { return blockConstant; }

    // Once settled, with the last block constant: fills the block with the value up to the
    // longest length its owner renders, so that the block serves every later length
    // unrendered until the ramp changes.
    void fillWholeBlock (int length = maxBlockSize) noexcept;

    // Audio side: whether startRamp() would find a controller change to pick up.
    bool hasControllerChange() const noexcept { return changeCounter.load (std::memory_order_acquire) != seenCounter; }

    // End the ramp at once: the value becomes the target.
    void snapToTarget() noexcept;

    float getTarget() const noexcept { return target.load (std::memory_order_relaxed); }
    float getEndValue() const noexcept { return endValue; }
    float getCurrentValue() const noexcept { return endValue + (float) remaining * step; }
    bool isRamping() const noexcept { return remaining > 0; }
    uint64_t getRemaining() const noexcept { return remaining; }

private:
    const float* renderChangedBlock (int n, bool& changed) noexcept;

    void notifyChange() noexcept
    {
        if (listener != nullptr)
            listener->rampChanged (listenerId);
    }

    std::atomic<float> target;
    float endValue;
    float step = 0.0f;
    uint64_t remaining = 0;
    std::atomic<int32_t> changeCounter { 0 };
    int32_t seenCounter = 0;
    bool constantFilled = false;
    bool blockConstant = false;
    uint64_t lastConstantLength = 0;
    WorkBuffer block;
    Listener* listener = nullptr;
    int listenerId = 0;
};
