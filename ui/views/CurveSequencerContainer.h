#pragma once

#include "ui/views/CurveSequencerStep.h"

#include "ui/controls/UIContainer.h"

#include <atomic>
#include <memory>
#include <vector>

// A horizontal reference line of the sequencer grid.
struct GuideLine
{
    float value = 0.0f;         // 0..1
    juce::String label;
    bool labelBelow = false;
    float alpha = 0.4f;
};

// The grid over the step columns: guide lines, step separators and the mouse. A drag
// across the columns sets each step under the mouse to the height of the mouse (snapped
// to the nearest guide line when snapping is on); in the footer strip a click cycles a
// step's curve type and a drag copies the pressed step's type to the footers it passes.
class CurveSequencerGrid : public juce::Component
{
public:
    CurveSequencerGrid();
    ~CurveSequencerGrid() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The shown step under x (always one of the shown steps).
    int stepIndexAt (int x) const;

    // The value a drag at that height sets: the height's value, or the nearest guide line
    // when snapping is on.
    float valueAt (float y) const;

    void setGuideLines (std::vector<GuideLine> lines);

    // The number of shown steps, at least 1 however the field was set.
    int shownStepCount() const noexcept;

    // Height of the step bodies (above the footer strip).
    float stepAreaHeight() const noexcept { return (float) getHeight() * stepAreaFraction; }

    juce::AudioProcessorValueTreeState* state = nullptr;
    float stepAreaFraction = 0.88f;
    std::atomic<bool> snapToGuideLines { false };   // may be stored from any thread
    std::vector<CurveSequencerStep*> steps;
    float zoomCentre = 1.0f;        // the value that stays in place under the zoom
    bool dimmed = false;
    int activeStepCount = 16;
    float zoom = 1.0f;
    juce::Point<int> mouseDownPosition;
    bool pressedInFooter = false;
    int pressedStep = -1;
    std::vector<GuideLine> guideLines;
    bool combinedGuideStroke = false;
    std::vector<std::unique_ptr<juce::Label>> guideLabels;
    juce::Font labelFont;

private:
    // The height of a guide line's value under the zoom.
    float lineY (float value) const noexcept;

    // Sets a step's curve type and its parameter.
    void writeCurveType (CurveSequencerStep& step, int type);

    void addLabel();
};

// The motion-sequencer editor: 16 step columns under a grid. The first 16 parameters are
// the step values; with exactly 32, the other 16 are the steps' curve types, edited in a
// footer strip under each column.
//
// The owner (the product editor) sets the guide lines, the zoom centre and baselines, and
// passes on the sequence length, the randomness, the snap switch and the playing step;
// everything runs on the message thread except `snapToGuideLines`, which may be stored
// from a parameter listener.
class CurveSequencerContainer : public UIContainer,
                                public CurveSequencerStepDelegate
{
public:
    CurveSequencerContainer (Parameter* parameter, std::vector<Parameter*> linkedParameters, std::string name);
    ~CurveSequencerContainer() override;

    // A right click asks for the value editor of the step (or its curve) under the mouse.
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // Runs the previous shown step's curve to this step's start.
    void stepValueChanged (int stepIndex, float value) override;

    // Alternates the step colours in groups of `stepGrouping` steps.
    void applyStepColours();

    // Shows that many steps (limited to 1..16), each running its curve to the next shown
    // step's start and the last one back to the first, and lays them out anew.
    void setActiveStepCount (int count);

    // Every step's randomness bar, 0..1.
    void setRandomness (float newRandomness);

    // Flashes the step the kernel reports as playing, once each time it becomes the
    // playing one; a negative value (stopped) lets the same step flash again afterwards.
    // Any float is accepted: what names no step counts as none.
    void showPlayingStep (float kernelStep);

    // The colour group size: whole steps, at least 1.
    int groupSize() const noexcept;

    // Flash length in editor ticks: 12 for a grouping of 1, never below 1.
    float flashDuration() const noexcept;

    static constexpr int numSteps = 16;

    const float* currentStepFeedback = nullptr;   // play position in steps and output value
    float stepAreaFraction = 1.0f;
    int activeStepCount = numSteps;
    float stepGrouping = 1.0f;
    float randomness = 1.0f;
    std::vector<std::unique_ptr<CurveSequencerStep>> steps;
    CurveSequencerGrid grid;
    CurveSequencerStep* lastPlayStep = nullptr;
    int lastFlashedStep = -1;

private:
    void showPlayPosition();
};
