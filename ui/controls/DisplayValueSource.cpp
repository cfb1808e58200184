/*
 * Looks up the state's kernel and returns the display values it publishes for one parameter, sized
 * by that parameter's display value count.
 */
#include "ui/controls/DisplayValueSource.h"

#include "core/DSPKernel.h"
#include "ui/controls/ParameterAccess.h"

DisplayValueSource DisplayValueSource::of (juce::AudioProcessorValueTreeState& state, const ParameterBase* parameter)
{
    auto* kernel = kernelOf (state);

    // A missing kernel or parameter gives an empty source, whose has() refuses every entry.
    if (kernel == nullptr || parameter == nullptr)
        return {};

    auto* values = kernel->getDisplayValues (parameter->index);
    return values != nullptr ? DisplayValueSource { values, parameter->displayValueCount } : DisplayValueSource {};
}
