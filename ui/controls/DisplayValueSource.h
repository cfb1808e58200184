#pragma once

#include "core/Parameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The display values the kernel publishes for one parameter entry, with their count so
// no reader runs past them. The audio thread writes them; the editor reads them without
// a lock on its timer.
struct DisplayValueSource
{
    std::atomic<float>* values = nullptr;
    int count = 0;

    // The source for a parameter's entry in the state's kernel; empty when there is none.
    static DisplayValueSource of (juce::AudioProcessorValueTreeState& state, const ParameterBase* parameter);

    bool has (int entry) const noexcept { return values != nullptr && entry >= 0 && entry < count; }
    float get (int entry) const noexcept { return values[entry].load (std::memory_order_relaxed); }
};

// Whether a display value differs from the last one taken. A value that stays NaN is no
// change, so a source stuck at NaN does not redraw its view every tick.
inline bool displayValueChanged (float value, float last) noexcept
{
    return ! (value == last || (value != value && last != last));
}
