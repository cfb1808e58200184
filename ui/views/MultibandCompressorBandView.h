#pragma once

#include "ui/controls/UIContainer.h"

// One band of the multiband compressor view: a level scale with threshold zones.
//
// It holds what its band container hands it (the state, the band's parameters, the two
// meter levels and the display switches it reads through their addresses). Its own
// drawing and threshold dragging are not here yet: until they are, it draws its outline.
class MultibandCompressorBandView : public UIView
{
public:
    struct Switches
    {
        const bool* bandMuted;
        const bool* showThresholds;
        const bool* showUpperZone;
        const bool* showLowerZone;
        const bool* faintZones;
        const bool* showRatioLines;
    };

    explicit MultibandCompressorBandView (Switches s) : switches (s) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white.withAlpha (dimmed ? dimmedAlpha : (juce::uint8) 0xff));
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }

    float markerLevel = 0.0f, barLevel = 0.0f;     // the band's two meter values (decibels)
    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::RangedAudioParameter* lowerThresholdParameter = nullptr;
    juce::RangedAudioParameter* upperThresholdParameter = nullptr;
    juce::RangedAudioParameter* lowerRatioParameter = nullptr;
    juce::RangedAudioParameter* upperRatioParameter = nullptr;
    const Switches switches;
};
