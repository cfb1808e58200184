#include "presets/PresetDownloadQueue.h"

PresetDownloadQueue::PresetDownloadQueue() : juce::Thread ("PresetDownloadQueue") {}

PresetDownloadQueue::~PresetDownloadQueue()
{
    stopThread (2000);
}

void PresetDownloadQueue::run()
{
    while (! threadShouldExit())
        wait (100);
}
