// The X driver reads a window's pixels as the server shows them. Only reading happens
// here, on the tests' shared X server; moving the real pointer is left to the tests that
// run tindrel_host's editor on a server of its own.

#include "support/Locales.h"
#include "support/MessageLoop.h"
#include "tools/X11Driver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
    // Three vertical stripes in pure colours, so that a channel read in the wrong place shows.
    struct Stripes : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            const auto third = getWidth() / 3;
            g.fillAll (juce::Colours::blue);
            g.setColour (juce::Colour (0xffff0000));
            g.fillRect (0, 0, third, getHeight());
            g.setColour (juce::Colour (0xff00ff00));
            g.fillRect (third, 0, third, getHeight());
        }
    };
}

TEST (X11Driver, CapturesAWindowInItsOwnColoursAndOnlyWhereItIs)
{
    juce::String error;
    const auto x11 = X11Driver::open (error);
    ASSERT_NE (x11, nullptr) << error << " (the tests run under xvfb-run)";

    // In the screen's far corner, away from the windows other tests open at the top left.
    const auto screen = x11->getScreenBounds();
    Stripes stripes;
    stripes.setBounds (screen.getRight() - 150, screen.getBottom() - 60, 120, 40);
    stripes.addToDesktop (0);
    stripes.setVisible (true);

    const auto window = (juce::uint64) (juce::pointer_sized_uint) stripes.getPeer()->getNativeHandle();
    juce::Image image;

    const auto shown = dispatchMessagesUntil ([&]
    {
        return x11->capture (window, { 0, 0, 120, 40 }, image).wasOk()
            && image.getPixelAt (100, 20) == juce::Colours::blue;
    });

    ASSERT_TRUE (shown);
    EXPECT_EQ (image.getWidth(), 120);
    EXPECT_EQ (image.getHeight(), 40);
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (60, 39).getARGB(), 0xff00ff00u);
    EXPECT_EQ (image.getPixelAt (119, 0).getARGB(), 0xff0000ffu);

    // An area of the window's, at window coordinates.
    ASSERT_TRUE (x11->capture (window, { 50, 10, 20, 5 }, image).wasOk());
    EXPECT_EQ (image.getPixelAt (19, 4).getARGB(), 0xff00ff00u);
    EXPECT_EQ (x11->toScreen (window, { 50, 10 }), stripes.getScreenPosition() + juce::Point<int> (50, 10));

    // Beyond the window, and beyond the screen, there is nothing to read.
    EXPECT_TRUE (x11->capture (window, { 100, 0, 40, 40 }, image).failed());
    stripes.setTopLeftPosition (screen.getRight() - 60, 0);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return x11->capture (window, { 0, 0, 120, 40 }, image).failed(); }));
    EXPECT_TRUE (x11->capture (window, { 0, 0, 60, 40 }, image).wasOk());
}

// Modifier names in capitals, under a host's Turkish locale too, where the C library
// lower-cases "I" to "ı". Nothing is pressed: the key after them doesn't exist.
TEST (X11Driver, TakesModifierNamesInCapitalsUnderEveryLocale)
{
    REQUIRE_LOCALES (turkishLocale);
    juce::String error;
    const auto x11 = X11Driver::open (error);
    ASSERT_NE (x11, nullptr) << error << " (the tests run under xvfb-run)";

    for (const auto* name : { "C", turkishLocale })
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());
        EXPECT_EQ (x11->typeKey ("WIN+SHIFT+CTRL+nosuchkey").getErrorMessage(), "no key named 'nosuchkey' on the X keyboard");
    }
}
