#pragma once

#include "core/Parameter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The default accent of controls, views and look-and-feels.
constexpr juce::uint32 defaultAccentColour = 0xff00b8f8;

// Colours of a dimmed control keep their hue and take this alpha.
constexpr juce::uint8 dimmedAlpha = 0x66;

// Converts count values in place between a displayed range (min, max) and parameter values.
using ConversionFunction = void (*) (float min, float max, float* values, int count);

// One row of the control value editor.
struct ControlEditorParameterInfo
{
    ControlEditorParameterInfo (juce::String title, Parameter* parameter);

    // A row with its own displayed range, default, unit and conversions.
    ControlEditorParameterInfo (juce::String title, Parameter* parameter, float defaultValue, juce::String labelText,
                                float rangeMin, float rangeMax, ConversionFunction convertToValue,
                                ConversionFunction convertToDisplay);

    juce::String title;
    Parameter* parameter = nullptr;   // null for an entry that is no host parameter
    bool hasCustomRange = false;
    float defaultValue = 0.0f;
    juce::String labelText;
    float rangeMin = 0.0f;            // displayed value at parameter value 0
    float rangeMax = 0.0f;            // displayed value at parameter value 1
    ConversionFunction convertToValue = nullptr;    // null: (display - rangeMin) / (rangeMax - rangeMin)
    ConversionFunction convertToDisplay = nullptr;  // null: rangeMin + value x (rangeMax - rangeMin)
};

// The owner of the controls (the editor): opens the value editor a control asks for.
class UIContainerDelegate
{
public:
    virtual ~UIContainerDelegate() = default;
    virtual void showControlEditor (std::vector<ControlEditorParameterInfo> entries) = 0;
};

class SimpleButtonContainer;

// Told when a push button is clicked; the button's bound parameter says which one it is.
class SimpleButtonContainerDelegate
{
public:
    virtual ~SimpleButtonContainerDelegate() = default;
    virtual void simpleButtonClicked (SimpleButtonContainer* button) = 0;
};

// Base of the drawing views that containers own.
class UIView : public juce::Component
{
public:
    void paint (juce::Graphics&) override {}
    void resized() override {}

    bool dimmed = false;
    juce::Colour accentColour { defaultAccentColour };
};

// A CamelCase parameter id as a title: "FilterCutoff" gives "FILTER CUTOFF".
std::string makeDisplayName (const std::string& id);

// Upper case in the C locale (ASCII letters only; other bytes unchanged).
std::string toUpperCaseAscii (std::string text);

// A colour given as a number in a layout description: a whole number from 0 to 0xffffffff
// is a 32-bit ARGB colour; anything else (negative, fractional, larger, not a number) is
// no colour.
std::optional<juce::Colour> colourFromValue (double value) noexcept;

// Optional outline drawn behind a container.
class ContainerBackgroundShape
{
public:
    virtual ~ContainerBackgroundShape() = default;
    virtual juce::Path createPath (float x, float y, float width, float height) const = 0;
};

// A titled control bound to one parameter: the base of every control of the editor.
//
// The owner (the editor) builds it, sets `delegate`, calls attachToState with the
// processor's parameter state, files it, gives it the layout's style flags and its
// section's accent, and calls timerTick from its 16 ms timer. Everything runs on the
// message thread; values that subclasses hear from other threads are applied in refresh.
//
// A right click anywhere in the container (its own area or any child widget) asks the
// delegate for the value editor once and writes nothing.
class UIContainer : public juce::Component
{
public:
    explicit UIContainer (std::string name);
    UIContainer (ParameterBase* parameter, std::string name);
    ~UIContainer() override;

    virtual void setParameter (ParameterBase* newParameter);
    virtual void attachToState (juce::AudioProcessorValueTreeState& state) = 0;
    virtual void setAccentColour (juce::Colour colour);
    virtual void setDimmed (bool shouldBeDimmed);
    virtual void refresh();

    float getPaddingLeft() const;
    float getPaddingRight() const;
    float getPaddingTop() const;
    float getPaddingBottom() const;
    float getTitleHeight() const;
    void setTitleText (std::string text);

    // Turns the title band off (and lays out again).
    void hideTitle();

    // The area inside the title band and the paddings, truncated to whole pixels.
    juce::Rectangle<int> getContentArea() const;

    // One tick of the owner's timer: re-colours the title after a dimming change, then
    // refreshes when the container asks for it.
    void timerTick();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    UIContainerDelegate* delegate = nullptr;
    std::vector<bool> styleFlags { false, false };   // accent tick at the left, at the right edge
    bool wantsRefresh = false;
    ParameterBase* parameter = nullptr;
    bool dimmed = false;
    bool showsFeedback = true;
    juce::Colour accentColour { defaultAccentColour };
    float titleHeight = defaultTitleHeight;
    bool showTitle = true;
    std::unique_ptr<juce::Label> titleLabel;
    std::string name;
    std::unique_ptr<ContainerBackgroundShape> backgroundShape;
    juce::Path backgroundPath;
    bool padLeft = true, padRight = true, padTop = true, padBottom = true;
    bool dirty = false;
    // The state given to attachToState (null before).
    juce::AudioProcessorValueTreeState* state = nullptr;

    static constexpr float defaultTitleHeight = 24.0f;

private:
    // Hands the presses on child widgets to mouseDown, in this container's coordinates.
    // (Registering the container itself as a deep listener would also deliver a press on
    // its own area a second time.)
    struct ChildPressForwarder : juce::MouseListener
    {
        explicit ChildPressForwarder (UIContainer& c) : owner (c) {}
        void mouseDown (const juce::MouseEvent& e) override;
        UIContainer& owner;
    };

    bool styleFlag (size_t i) const { return i < styleFlags.size() && styleFlags[i]; }

    ChildPressForwarder childPresses { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UIContainer)
};
