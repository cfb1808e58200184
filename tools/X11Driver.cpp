/*
 * Drives an X server over a Display of its own, which open() connects, checks for XTEST and keeps
 * in a Connection that closes it when the driver is destroyed. The pointer, button and key methods
 * send XTEST fake events and only flush them, so they return before the server has acted; sync()
 * waits until it has. hasViewableGrandchild and capture query windows that may vanish between
 * requests, so they run under an ErrorTrap, which swaps in a recording error handler only while
 * they run. capture reads a window area with XGetImage and turns each pixel into an opaque colour
 * through the image's own red, green and blue masks.
 */
#include "tools/X11Driver.h"

#include "core/LocaleFreeText.h"

// Xlib's macros (None, Bool, KeyPress...) collide with JUCE's names: its headers come last
// and nothing below names those JUCE types.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace
{
    // Catches the errors of the requests made while it lives, instead of Xlib's default
    // handler ending the process. The handler is process-wide, so it is kept only around
    // requests that can fail and put back at once.
    class ErrorTrap
    {
    public:
        // The sync delivers errors from earlier requests to the previous handler before this one
        // is installed, and errorCode is reset so that an error left over from an earlier trap is
        // not counted here.
        explicit ErrorTrap (Display* d) : display (d)
        {
            XSync (display, False);
            errorCode = 0;
            previous = XSetErrorHandler (record);
        }

        // Syncing before the handler is put back makes sure errors from this trap's requests reach
        // record rather than the previous handler.
        ~ErrorTrap()
        {
            XSync (display, False);
            XSetErrorHandler (previous);
        }

        // The sync waits for replies to every request sent so far, so any error they cause has
        // already been recorded.
        bool failed()
        {
            XSync (display, False);
            return errorCode != 0;
        }

    private:
        // Only the code of the latest error is kept, and the handler returns instead of ending the
        // process.
        static int record (Display*, XErrorEvent* event)
        {
            errorCode = event->error_code;
            return 0;
        }

        // The value is static because record is a plain function with no object to reach, so traps
        // that are alive at the same time share it.
        static inline int errorCode = 0;
        Display* display;
        XErrorHandler previous;
    };

    // Counts the zero bits below the mask's lowest set bit: mask 0xFF00 gives 8. A zero mask gives
    // 0.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return shift;
    }

    // Scales a colour field to 0..255. With mask 0xF800 (shift 11, maximum 31), a field of 31
    // gives 255 and a field of 16 gives 16 * 255 / 31 = 131. A zero mask gives 0.
    juce::uint8 channel (unsigned long pixel, unsigned long mask)
    {
        const auto shift = shiftOf (mask);
        const auto maximum = mask >> shift;
        return maximum == 0 ? 0 : (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    }

    // Any case is accepted, and each name maps to the left-hand key; any other name gives
    // NoSymbol, which typeKey reports as an unknown modifier.
    KeySym modifierKey (const juce::String& name)
    {
        const auto lower = localeFree::toLowerCase (name);

        if (lower == "ctrl" || lower == "control")                  return XK_Control_L;
        if (lower == "shift")                                       return XK_Shift_L;
        if (lower == "alt")                                         return XK_Alt_L;
        if (lower == "super" || lower == "meta" || lower == "win")  return XK_Super_L;

        return NoSymbol;
    }
}

//==============================================================================
struct X11Driver::Connection
{
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

// The display is owned by the Connection from the start, so returning early on a missing XTEST
// still closes it.
std::unique_ptr<X11Driver> X11Driver::open (juce::String& error)
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay (nullptr);

    if (connection->display == nullptr)
    {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor))
    {
        error = "the X server lacks the XTEST extension";
        return nullptr;
    }

    error.clear();
    return std::unique_ptr<X11Driver> (new X11Driver (std::move (connection)));
}

X11Driver::X11Driver (std::unique_ptr<Connection> c) : connection (std::move (c)) {}

X11Driver::~X11Driver() = default;

// Only the default screen is used, and its bounds start at 0,0.
juce::Rectangle<int> X11Driver::getScreenBounds() const
{
    auto* display = connection->display;
    const auto screen = DefaultScreen (display);
    return { DisplayWidth (display, screen), DisplayHeight (display, screen) };
}

// The result is in root window coordinates; the child window that XTranslateCoordinates reports is
// not used.
juce::Point<int> X11Driver::toScreen (juce::uint64 window, juce::Point<int> windowPoint) const
{
    auto* display = connection->display;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), windowPoint.x, windowPoint.y, &x, &y, &child);
    return { x, y };
}

bool X11Driver::hasViewableGrandchild (juce::uint64 window) const
{
    auto* display = connection->display;
    ErrorTrap trap (display);

    // Lists only the children whose map_state is IsViewable. A window that can't be queried yields
    // an empty list.
    const auto viewableChildren = [display] (Window parent)
    {
        std::vector<Window> result;
        Window root = 0, itsParent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &root, &itsParent, &children, &count) == 0)
            return result;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            // A child destroyed between XQueryTree and this call fails here and is skipped.
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                result.push_back (children[i]);
        }

        if (children != nullptr)
            XFree (children);

        return result;
    };

    bool found = false;

    // Once found is set, the || short-circuits, so no more grandchildren are queried.
    for (auto child : viewableChildren ((Window) window))
        found = found || ! viewableChildren (child).empty();

    // Any X error during the search gives false, even when a grandchild was found.
    return found && ! trap.failed();
}

void X11Driver::movePointer (juce::Point<int> screenPoint)
{
    // CurrentTime sends the event without delay, and XFlush sends it without waiting for the
    // server.
    XTestFakeMotionEvent (connection->display, -1, screenPoint.x, screenPoint.y, CurrentTime);
    XFlush (connection->display);
}

void X11Driver::setButton (int button, bool down)
{
    XTestFakeButtonEvent (connection->display, (unsigned int) button, down ? True : False, CurrentTime);
    XFlush (connection->display);
}

juce::Result X11Driver::typeKey (const juce::String& combination)
{
    auto* display = connection->display;
    auto names = juce::StringArray::fromTokens (combination, "+", {});
    names.trim();

    // Refuses a combination with no names, or with a name that is empty once trimmed.
    if (names.isEmpty() || names.contains ({}))
        return juce::Result::fail ("no key in '" + combination + "'");

    // The last name is the key, and every name before it is a modifier, kept in the order given:
    // in "shift+Tab" the modifier is shift and the key is Tab.
    const auto keyName = names[names.size() - 1];
    std::vector<KeyCode> keys;

    for (int i = 0; i < names.size() - 1; ++i)
    {
        const auto modifier = modifierKey (names[i]);

        if (modifier == NoSymbol)
            return juce::Result::fail ("unknown modifier '" + names[i] + "' (ctrl, shift, alt or super)");

        keys.push_back (XKeysymToKeycode (display, modifier));
    }

    // Fails when the name is no keysym, or when the keysym is on no key of the current map
    // (keycode 0).
    const auto symbol = XStringToKeysym (keyName.toRawUTF8());
    const auto code = symbol == NoSymbol ? 0 : XKeysymToKeycode (display, symbol);

    if (code == 0)
        return juce::Result::fail ("no key named '" + keyName + "' on the X keyboard");

    // A symbol on a key's shifted level ("A", "question") needs shift held.
    if (XkbKeycodeToKeysym (display, code, 0, 0) != symbol && XkbKeycodeToKeysym (display, code, 0, 1) == symbol)
        keys.push_back (XKeysymToKeycode (display, XK_Shift_L));

    keys.push_back (code);

    // Keys are pressed in list order and released in reverse, so the key goes up before its
    // modifiers: "ctrl+z" presses Control_L and then z, and releases z and then Control_L.
    for (auto key : keys)
        XTestFakeKeyEvent (display, key, True, CurrentTime);

    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        XTestFakeKeyEvent (display, *key, False, CurrentTime);

    XFlush (display);
    return juce::Result::ok();
}

void X11Driver::sync()
{
    XSync (connection->display, False);
}

juce::Result X11Driver::capture (juce::uint64 window, juce::Rectangle<int> area, juce::Image& image)
{
    auto* display = connection->display;
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, (Window) window, &attributes) == 0)
        return juce::Result::fail ("the window is gone");

    // The window's rectangle starts at 0,0 because area is given in window coordinates.
    const juce::Rectangle<int> windowBounds { attributes.width, attributes.height };
    const auto onScreen = area.withPosition (toScreen (window, area.getPosition()));

    // Both containment checks run before any pixels are read, so the failure message can name the
    // area and the screen size.
    if (! windowBounds.contains (area) || ! getScreenBounds().contains (onScreen))
        return juce::Result::fail ("the area " + area.toString() + " (on screen " + onScreen.toString()
                                   + ") is not wholly on the " + juce::String (getScreenBounds().getWidth()) + " x "
                                   + juce::String (getScreenBounds().getHeight()) + " screen");

    ErrorTrap trap (display);
    auto* pixels = XGetImage (display, (Window) window, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                              (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    // An image can come back even though an error was recorded; in that case it is freed and the
    // capture fails.
    if (pixels == nullptr || trap.failed())
    {
        if (pixels != nullptr)
            XDestroyImage (pixels);

        return juce::Result::fail ("the X server refused to read the window's pixels");
    }

    // The image is not cleared, because the loop writes every pixel; a Colour built from three
    // channels is opaque.
    image = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);

    {
        // The scope ends the bitmap access before the X image is freed and the result returned.
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // XGetPixel deals with the image's depth and byte order; channel then splits out
                // each colour using the masks.
                const auto pixel = XGetPixel (pixels, x, y);
                bitmap.setPixelColour (x, y, juce::Colour (channel (pixel, pixels->red_mask),
                                                           channel (pixel, pixels->green_mask),
                                                           channel (pixel, pixels->blue_mask)));
            }
        }
    }

    XDestroyImage (pixels);
    return juce::Result::ok();
}
