#pragma once

#include <juce_core/juce_core.h>

// Starts queued pack downloads one at a time.
class PresetDownloadQueue : public juce::Thread
{
public:
    PresetDownloadQueue();
    ~PresetDownloadQueue() override;

    void run() override;
};
