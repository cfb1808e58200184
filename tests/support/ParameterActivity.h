/*
 * Counts how often a processor's listeners hear of one parameter: its value changes, gesture
 * begins and gesture ends. The counters are atomic, so a test can read them while notifications
 * arrive on another thread.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Counts what the host hears of one parameter: value changes and change gestures.
class ParameterActivity : private juce::AudioProcessorListener
{
public:
    ParameterActivity (juce::AudioProcessor& p, const juce::AudioProcessorParameter& parameter)
        : processor (p), index (parameter.getParameterIndex())
    {
        processor.addListener (this);
    }

    // Removing the listener in the destructor means the processor must outlive this object.
    ~ParameterActivity() override { processor.removeListener (this); }

    std::atomic<int> changes { 0 }, gestureBegins { 0 }, gestureEnds { 0 };

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override
    {
        if (i == index)
            ++changes;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++gestureBegins;
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            ++gestureEnds;
    }

    juce::AudioProcessor& processor;
    const int index;
};
