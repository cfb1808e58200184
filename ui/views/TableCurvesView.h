#pragma once

#include "ui/controls/ButtonLookAndFeel.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIContainer.h"
#include "ui/views/ViewSupport.h"

#include <string>

// Where a table of curves comes from: rows of pointsPerRow values, row after row, kept
// by their source, which raises `changed` when it rewrote them (and `resetRequest` to
// force a redraw). The window clears both flags.
struct CurveTableSource
{
    const float* data = nullptr;
    const int* rowCount = nullptr;
    bool* changed = nullptr;
    bool* resetRequest = nullptr;

    bool isAttached() const noexcept { return data != nullptr && rowCount != nullptr; }
};

// Curves out of a table of rows: in 2D the curve at the current table position (the two
// rows around it blended) centred over the window; in 3D also a stack of up to
// `maxShownRows` rows from the first (lowest, in front) to the last (highest, behind).
// A press or drag sets the position parameter from the height (100 at the top, 0 at the
// bottom) and the second parameter from across (-100 at the left edge, +100 at the right).
//
// Without a table source it draws its frame (and, in 2D, the grid where it has one).
class CurveTableWindow : public juce::Component
{
public:
    CurveTableWindow (size_t maxShownRows, bool gridIn2D);

    // Takes a changed table or changed display values; repaints when anything changed.
    void refresh();

    // Switches between the stacked 3D view and the single 2D curve.
    void setThreeD (bool on);

    // The point of column j of the curve at a table position, for the window's size.
    juce::Point<float> rowPoint (float position, size_t column) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::Colour stackColour { defaultAccentColour };
    juce::RangedAudioParameter* positionParameter = nullptr;
    juce::RangedAudioParameter* secondParameter = nullptr;
    DisplayEntry positionFeedback, secondFeedback;
    CurveTableSource table;

    const size_t pointsPerRow = 400;
    const size_t maxShownRows;
    const bool gridIn2D;
    size_t rowCount = 2;
    size_t shownRows = 2;
    juce::Path gridPath, stackPath, curvePath;
    float lastPosition = 0.0f, lastSecond = 0.0f;
    bool threeD = false;
    bool dragging = false;

private:
    // The source's row count (at least one), read afresh.
    size_t rowsInTable() const noexcept;
    // Takes the source's row count and drops the curves drawn for the old one.
    void takeRowCount();
    void addRowCurve (float position, juce::Path& path) const;
    void writeFromMouse (juce::Point<float> position);
};

// The table window with a vertical slider for the position parameter, a horizontal one
// for the second parameter and a "3D"/"2D" toggle, without a title of its own. A right
// click asks for the value editor of both parameters, the position first.
class CurveTableContainer : public UIContainer
{
public:
    ~CurveTableContainer() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // Declared before the toggle, which draws through it: it outlives the toggle.
    ButtonLookAndFeel toggleLookAndFeel;
    SwitchButton modeToggle;
    CurveTableWindow window;
    SliderContainer positionSlider;
    SliderContainer secondSlider;
    Parameter* positionSource = nullptr;
    Parameter* secondSource = nullptr;

protected:
    // The side column takes `sideFraction` of the width, the bottom row `bottomFraction`
    // of the height.
    CurveTableContainer (Parameter* position, Parameter* second, std::string name, size_t maxShownRows, bool gridIn2D,
                         bool startInThreeD, float sideFraction, float bottomFraction);

    // The toggle's click: the new mode.
    virtual void modeChanged (bool threeD);

    const float sideFraction, bottomFraction;
};
