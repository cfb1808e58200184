#pragma once

#include "core/PluginProcessor.h"

// Sets a host parameter from its plain value, as a host's automation would.
inline void setPlain (PluginProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setPlain (PluginProcessor& processor, int index, float value)
{
    setPlain (processor, juce::String (processor.getKernel().getParameterList().getEntry (index).id), value);
}

// The parameter list's entry at an index, as a control is bound to it.
inline ParameterBase* entryAt (PluginProcessor& processor, int index)
{
    return &processor.getKernel().getParameterList().getEntry (index);
}

// The host parameter at an index (null for a display-only entry).
inline Parameter* parameterAt (PluginProcessor& processor, int index)
{
    return processor.getKernel().getParameterList().getParameter (index);
}
