#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/views/ViewSupport.h"

#include <string>
#include <vector>

// A phaser as a band from note 13 (about 17 Hz) to note 138 (about 24 kHz) on a
// note-linear axis: frequency grid lines, a centre line and, for each of two rows (upper
// and lower half), a group of notch markers around a note the owner supplies. A drag
// across the whole width moves the frequency parameter (the first linked one) by 127
// semitones; vertical movement does nothing.
class PhaserViewContainer : public UIContainer
{
public:
    PhaserViewContainer (Parameter* parameter, Parameter* frequencyParameter, std::string name);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;

    // The x of a frequency's grid line in a band w wide (at the nearest edge outside it).
    float xOfFrequency (float hz, float w) const noexcept;

    // The centre x of notch k of a row, or a value that is not finite when it lies outside
    // the band.
    float notchCentre (int row, int k, float w) const noexcept;

    int notchCount = 1;
    float notchWidth = 4.0f;
    float notchOpacity = 1.0f;
    const float* notchNotes = nullptr;      // the note of each row's notch group (two entries)
    const float* notchSpreads = nullptr;    // each row's spread (24: neutral spacing)
    juce::Path outline;
    juce::Point<int> mouseDownPosition;
    float noteAtMouseDown = 0.0f;
    Parameter* frequencyParameter = nullptr;
    juce::RangedAudioParameter* frequencyTarget = nullptr;
    int minNote = 13;
    int maxNote = 138;
    std::vector<int> majorGridFrequencies { 100, 1000, 10000 };
    std::vector<int> minorGridFrequencies { 20, 30, 40, 50, 60, 80, 90, 200, 300, 400, 500, 600, 800, 900,
                                            2000, 3000, 4000, 5000, 6000, 8000, 9000, 20000 };
    bool dragging = false;

    // Semitones a drag across the whole width moves.
    static constexpr float dragSemitones = 127.0f;

private:
    void drawGrid (juce::Graphics& g, float w, float h);
    void drawNotches (juce::Graphics& g, float w, float h);
};
