#pragma once

#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIContainer.h"
#include "ui/views/MultibandCompressorBandView.h"

#include <string>
#include <vector>

// One step column of a step sequencer: a bar of the step's value. A click toggles the step
// between its minimum and maximum; a drag sets it from the mouse height. Its owner
// creates, attaches, places and refreshes it.
class StepSequencerStep : public UIContainer
{
public:
    StepSequencerStep (ParameterBase* parameter, std::string name);
    ~StepSequencerStep() override;

    void attachToState (juce::AudioProcessorValueTreeState& state) override;

    // Repaints when the step's value changed since the last tick.
    void refresh() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::RangedAudioParameter* hostParameter = nullptr;
    juce::Colour stepColour { defaultAccentColour };
    bool dragged = false;
    bool wasHigh = true;

private:
    ParameterInbox inbox;
};

// One band of a multiband compressor view: its two (or four) parameters, its two meter
// levels and the display switches its view reads. Its owner hands it the meter levels
// before attaching it.
class MultibandCompressorBandContainer : public UIContainer
{
public:
    // Two parameters (lower and upper threshold), or four (then the two ratios).
    MultibandCompressorBandContainer (std::vector<Parameter*> parameters, std::string name);
    ~MultibandCompressorBandContainer() override;

    // A right click asks for the value editor of both thresholds.
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;

    // Copies changed meter levels into the view; repaints it for them and for parameter
    // changes heard since the last tick.
    void refresh() override;

    bool hasFourParameters = false;
    DisplayValueSource meterValues;     // the band's two entries of the kernel's display values

    // Display switches the view reads through their addresses.
    bool bandMuted = false;
    bool showThresholds = true;
    bool showUpperZone = true;
    bool showLowerZone = true;
    bool faintZones = false;
    bool showRatioLines = false;

    MultibandCompressorBandView view { { &bandMuted, &showThresholds, &showUpperZone, &showLowerZone,
                                         &faintZones, &showRatioLines } };
    Parameter* bandParameters[4] {};

private:
    ParameterInbox inboxes[4];
};
