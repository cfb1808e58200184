#include "core/ImagePages.h"
#include "core/TindrelProcessor.h"

// JUCE's VST3 and AAX wrappers create the instrument through this hook. The first instance
// of a process faults the plug-in's whole image in, JUCE's wrapper included, so that no
// code or table the audio thread reaches later costs it a page fault.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    static const bool imageFaultedIn = [] { imagePages::faultIn(); return true; }();
    juce::ignoreUnused (imageFaultedIn);
    return new TindrelProcessor();
}
