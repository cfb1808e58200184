#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// Drives the X server as a user does and reads the screen as a user sees it, over a
// connection of its own: the real pointer and keyboard through the XTEST extension, and
// the pixels of windows that belong to other connections (a hosted plug-in draws into an
// X window of its own, inside the host's window, which no component snapshot sees).
//
// Windows are X ids (what juce::ComponentPeer::getNativeHandle() holds on Linux). Screen
// pixels are taken to be the components' logical pixels (a desktop scale of 1, as under
// Xvfb). Message thread only.
class X11Driver
{
public:
    // Null, with error set, when there is no display or the server lacks XTEST.
    static std::unique_ptr<X11Driver> open (juce::String& error);
    ~X11Driver();

    juce::Rectangle<int> getScreenBounds() const;

    // A point in a window's coordinates on the screen.
    juce::Point<int> toScreen (juce::uint64 window, juce::Point<int> windowPoint) const;

    // Whether a window two levels down shows inside this one: a plug-in's editor shows
    // inside the window a JUCE host embeds it through (XEmbed).
    bool hasViewableGrandchild (juce::uint64 window) const;

    void movePointer (juce::Point<int> screenPoint);

    // Buttons as X numbers them: 1 left, 2 middle, 3 right, 4 and 5 the wheel up and down.
    void setButton (int button, bool down);

    // Presses and releases a key named as X names it ("Return", "Escape", "Left", "a",
    // "F1", "space", "comma"), with modifiers before it: "ctrl+z", "shift+Tab",
    // "alt+ctrl+Delete". Fails for a name the keyboard map lacks.
    juce::Result typeKey (const juce::String& combination);

    // Returns when the server has handled every request sent so far.
    void sync();

    // The pixels of an area of a window (window coordinates), opaque ARGB. Fails when
    // the area is not wholly inside the window and on the screen.
    juce::Result capture (juce::uint64 window, juce::Rectangle<int> area, juce::Image& image);

private:
    struct Connection;
    explicit X11Driver (std::unique_ptr<Connection>);

    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (X11Driver)
};
