#pragma once

#include "ui/controls/XYControlContainer.h"

// The time-stop pad: an XY pad whose horizontal position chooses a curve shape and whose
// vertical position a time, with a third, momentary stop parameter that is 1 from a press
// to the release. While the stop is on, the time shows in milliseconds and, at a stop of
// exactly 1, a small picture of the curve; a square stop sign sits in the middle of a
// spiral band.
class TimeStopXYControlView : public XYControlView
{
public:
    TimeStopXYControlView();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Repaints when asked to (or every tick while running), and keeps the time text current.
    void refresh() override;

    // The stop parameter's value (0 without one).
    float getStopValue() const;

    // "1025ms" for the pad's vertical position, while the stop is on; else empty.
    juce::String timeText() const;

    // The spiral band in its 100 x 100 design box.
    static juce::Path spiralDesign();

    ParameterRange thirdRange;                              // made by the builder from the stop parameter
    juce::RangedAudioParameter* thirdParameter = nullptr;   // the state's stop parameter, found on attach
    Parameter* thirdSource = nullptr;                       // set by the builder

    float sweep = -1.0f;        // fraction of a turn through which the icon shows (-1: all of it)
    bool running = false;       // a white overlay pulses, repainted every tick
    int pulseCounter = 0;       // repaints asked by refresh; drives the pulse (kept within a few periods)
    juce::Label timeLabel, infoLabel;
    juce::Path spiralIcon;
    float labelHeight = 0.0f, curveBoxWidth = 0.0f, curveMargin = 0.0f;

    // The pulse repeats every 2 pi / 0.4 ticks; the counter wraps after ten periods (157
    // ticks, 0.003 rad short), which no eye can tell.
    static constexpr int pulseWrap = 157;

private:
    void drawTimeCurve (juce::Graphics& g, float stop);
    void drawSweep (juce::Graphics& g);
    void drawSpiralIcon (juce::Graphics& g);
};
