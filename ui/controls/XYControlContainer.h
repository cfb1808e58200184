#pragma once

#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIContainer.h"

#include <atomic>
#include <memory>
#include <string>

// A pad that edits two parameters with one drag: the horizontal position sets the first
// (x), the vertical the second (y, 0 at the bottom). A plain pad springs back to its home
// position when released, unless it holds.
class XYControlView : public UIView
{
public:
    // Repaints when something asked for it.
    virtual void refresh();

    // Writes a position 0..1 of the range to the parameter.
    virtual void positionToParameter (float position, juce::RangedAudioParameter* target, const ParameterRange& range);

    // The position 0..1 of a plain value in the range.
    virtual void parameterToPosition (float value, float* position, const ParameterRange& range);

    void setPositionFromMouse (const juce::MouseEvent& e);

    // Turning the hold off springs the pad home at once.
    void setHold (bool on);

    // A plain value of either parameter, by id (other ids and values that are not finite
    // are ignored).
    void handleParameterChange (const juce::String& id, float value);

    void setPositionsFromParameters();

    // The handle's centre and diameter as drawn in a pad of that size.
    juce::Point<float> getHandleCentre (float width, float height) const;
    float getHandleSize() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    ParameterRange xRange, yRange;
    juce::RangedAudioParameter* xParameter = nullptr;
    juce::RangedAudioParameter* yParameter = nullptr;
    Parameter* xSource = nullptr;
    Parameter* ySource = nullptr;
    juce::AudioProcessorValueTreeState* state = nullptr;
    DisplayValueSource xDisplayValue, yDisplayValue;
    // Set by the pad's own edits and by owners that change what it draws; owners may set
    // it from a parameter listener on any thread, the next refresh repaints.
    std::atomic<bool> needsRepaint { false };
    float xPosition = 0.0f, yPosition = 0.0f;
    float homeX = 0.0f, homeY = 0.0f;
    bool dragging = false;
    bool showHandle = true;
    bool handleOnlyWhileDragging = true;    // tint, lines and handle only during a drag
    bool tinted = true;                     // tint the pad by the position instead of cross lines
    bool hold = false;                      // a release leaves the pad where it is
    bool hovering = false;

private:
    void writePositions();
};

// The MIDI pad: cross lines and a handle always shown, homed at the centre, holding.
class XYMidiView : public XYControlView
{
public:
    XYMidiView();
};

// Binds a pad to its two parameters in the processor's state. Values arriving from any
// thread wait in inboxes until the owner's timer applies them (refresh).
class XYPadContainer : public UIContainer
{
public:
    ~XYPadContainer() override;

    // A right click asks for the value editor of both parameters.
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    XYControlView& getPad() noexcept { return *pad; }

protected:
    XYPadContainer (std::unique_ptr<XYControlView> view, Parameter* x, Parameter* y, std::string name);

    // Applies the parameter values that arrived since the last tick.
    virtual void applyArrivedValues();

    std::unique_ptr<XYControlView> pad;
    ParameterInbox xInbox, yInbox;
};

// A pad container of a given pad view class.
template <class View>
class XYControlContainer : public XYPadContainer
{
public:
    XYControlContainer (Parameter* x, Parameter* y, std::string name)
        : XYPadContainer (std::make_unique<View>(), x, y, std::move (name)), view (static_cast<View&> (*pad))
    {
    }

    View& view;
};

using XYPlainContainer = XYControlContainer<XYControlView>;

// The MIDI pad: springs back to its centre on release unless its "HOLD" switch (a third
// parameter) is on; turning the switch off springs it back at once. Without a third
// parameter it has no switch and holds.
class XYMidiContainer : public XYControlContainer<XYMidiView>
{
public:
    XYMidiContainer (Parameter* x, Parameter* y, Parameter* holdParameter, std::string name);
    ~XYMidiContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    std::unique_ptr<OnOffContainer> holdSwitch;

protected:
    void applyArrivedValues() override;

private:
    ParameterInbox holdInbox;
};
