#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>
#include <utility>

// A JUCE widget that the right mouse button never works: a right click belongs to the
// control's value editor (the container hears it through its child listener), so it never
// toggles, selects, presses, drags or resets. JUCE's own widgets react to any button.
template <class Widget>
class PrimaryClickWidget : public Widget
{
public:
    template <typename... Args>
    explicit PrimaryClickWidget (Args&&... args) : Widget (std::forward<Args> (args)...)
    {
        // A right press would otherwise take the focus (and show a button as pressed).
        this->setMouseClickGrabsKeyboardFocus (false);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseUp (e);
        else if constexpr (std::is_base_of_v<juce::Button, Widget>)
            this->setState (this->isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (! e.mods.isRightButtonDown())
            Widget::mouseDoubleClick (e);
    }
};
