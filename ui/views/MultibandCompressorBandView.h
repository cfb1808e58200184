#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/views/ThresholdDrag.h"

// One band of the multiband compressor view: a -60..0 dB scale with an upper threshold
// zone (from the upper threshold to the top), a lower threshold zone (from the lower
// threshold to the bottom), the band's level bar with a marker, and a vertical drag that
// moves the threshold nearest the mouse, or both when the press is between them.
//
// Its band container hands it the state, the band's parameters, the two meter levels and
// the display switches it reads through their addresses.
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

    explicit MultibandCompressorBandView (Switches s);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Which thresholds a press at a height (pixels from the top) takes: the upper one
    // when at, above or within 3 dB of it, else the lower one when at, below or within
    // 3 dB of it, else both.
    enum class Zone { upper, lower, between };
    Zone zoneAt (float y) const;

    float markerLevel = 0.0f, barLevel = 0.0f;     // the band's two meter values (decibels)
    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::RangedAudioParameter* lowerThresholdParameter = nullptr;
    juce::RangedAudioParameter* upperThresholdParameter = nullptr;
    juce::RangedAudioParameter* lowerRatioParameter = nullptr;
    juce::RangedAudioParameter* upperRatioParameter = nullptr;

    float fillAlpha = 0.4f, faintFillAlpha = 0.1f;
    juce::Colour barColour { 0xff54bd61 };
    juce::Colour mutedBarColour = juce::Colour (0xffeee2df).darker (0.4f);
    juce::Colour upperZoneColour = juce::Colour (defaultAccentColour).darker (0.4f);
    juce::Colour lowerZoneColour = juce::Colour (defaultAccentColour).brighter (0.4f);
    const Switches switches;
    float ratioLineCount = 8.0f;
    ThresholdDrag drag;
    bool hoverUpper = false, hoverLower = false;

private:
    bool on (const bool* flag) const noexcept { return flag != nullptr && *flag; }
    void drawZone (juce::Graphics& g, bool upper) const;
};
