#pragma once

#include "core/Parameter.h"
#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/ValueIndex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// What the module views share: the undo steps of their mouse edits, guarded writes and
// the reading of the kernel's display values.

// A press begins one undo step: whatever was written before lands in the step before.
inline void beginMouseEdit (juce::AudioProcessorValueTreeState* state)
{
    if (state == nullptr || state->undoManager == nullptr)
        return;

    recordPendingUndo (*state);
    state->undoManager->beginNewTransaction();
}

// A release closes the step: the edit's writes go into it now, not into whichever step is
// open when the state next flushes.
inline void endMouseEdit (juce::AudioProcessorValueTreeState* state)
{
    if (state != nullptr)
        recordPendingUndo (*state);
}

// Writes a plain value to a parameter the view may not have found; values that are not
// finite are never written.
inline void writeIfPresent (juce::RangedAudioParameter* target, float plainValue)
{
    if (target != nullptr && std::isfinite (plainValue))
        writePlainValue (*target, plainValue);
}

// A parameter's plain value, or the fallback when the view has no such parameter.
inline float plainOr (const juce::RangedAudioParameter* parameter, float fallback)
{
    return parameter != nullptr ? getPlainValue (*parameter) : fallback;
}

// The plain value behind a display value: the kernel publishes a few parameters in their
// own units and the others normalised through their own mapping.
inline float plainOfDisplayValue (const Parameter* parameter, float displayValue)
{
    if (parameter == nullptr || parameter->hasFlag (ParameterFlags::displayPlain))
        return displayValue;

    return parameter->toPlainValue (displayValue);
}

// One entry of a display-value source, read only where the source has it.
struct DisplayEntry
{
    DisplayValueSource source;
    int entry = 0;

    static DisplayEntry of (const DisplayValueSource& s, int e) { return s.has (e) ? DisplayEntry { s, e } : DisplayEntry {}; }

    bool isSet() const noexcept { return source.has (entry); }
    float get() const noexcept { return source.get (entry); }

    // Takes the value when it differs from `last` (a value that is not finite is ignored);
    // true when it did.
    bool takeChange (float& last) const noexcept
    {
        if (! isSet())
            return false;

        const auto v = get();

        if (! std::isfinite (v) || v == last)
            return false;

        last = v;
        return true;
    }
};
