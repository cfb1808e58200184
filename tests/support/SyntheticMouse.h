#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Puts a component in a window of its own and feeds it mouse input through JUCE's real
// dispatch (peer, mouse source, deep listeners, drag tracking). Positions are in the
// component's coordinates. Every event is a second after the last, so no two presses
// make a double click.
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& c) : component (c)
    {
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
    }

    ~SyntheticMouse()
    {
        juce::ModifierKeys::currentModifiers = {};
        component.removeFromDesktop();
    }

    void click (juce::Point<float> position, bool rightButton = false)
    {
        moveTo (position);
        press (position, rightButton);
        release (position);
    }

    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8, bool rightButton = false)
    {
        moveTo (from);
        press (from, rightButton);

        for (int i = 1; i <= steps; ++i)
            send (from + (to - from) * ((float) i / (float) steps), buttons);

        release (to);
    }

    void moveTo (juce::Point<float> position)                     { send (position, {}); }
    void press (juce::Point<float> position, bool rightButton)
    {
        buttons = rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        send (position, buttons);
    }
    void release (juce::Point<float> position)                    { buttons = {}; send (position, {}); }
    // A move with the pressed buttons held.
    void dragTo (juce::Point<float> position)                     { send (position, buttons); }

private:
    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        time += 1000;
        component.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& component;
    juce::ModifierKeys buttons;
    juce::int64 time = juce::Time::currentTimeMillis();
};
