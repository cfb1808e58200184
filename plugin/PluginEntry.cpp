#include "core/TindrelProcessor.h"

// JUCE's VST3 and AAX wrappers create the instrument through this hook.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TindrelProcessor();
}
