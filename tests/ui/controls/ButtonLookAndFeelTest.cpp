/*
 * Tests ButtonLookAndFeel by drawing buttons into images and checking single pixels, the extent of
 * their ink and which colours appear. render places a button in a throwaway ControlTestHost,
 * applies the look, snapshots the button and detaches both again. That lets the same button be
 * drawn again after the look's public flags change. Each test sets flags such as dimmed,
 * powerStyle, squareBox, recordStyle or iconMode on the look and checks the geometry or colour
 * they select. The pixel helpers scan whole images, so they suit the small sizes used here.
 */
#include "support/ControlTestHost.h"
#include "support/Snapshot.h"
#include "ui/controls/ButtonLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // The colour every unhighlighted, undimmed part is expected to take.
    const juce::Colour accent (defaultAccentColour);

    // The button drawn alone (transparent around it) inside an editor at design size.
    juce::Image render (juce::Button& button, ButtonLookAndFeel& look, int w, int h)
    {
        ControlTestHost editor;
        editor.addAndMakeVisible (button);
        // The look is set after the button joins the host and cleared before returning, so the
        // button never keeps a pointer to a look the caller may destroy first.
        button.setLookAndFeel (&look);
        button.setSize (w, h);
        // The snapshot is taken at scale 1, so image pixels match the button's own coordinates.
        auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        button.setLookAndFeel (nullptr);
        // The host is a local that dies on return, so the caller's button must leave it first.
        editor.removeChildComponent (&button);
        return image;
    }

    // Same hue within the rounding of premultiplied pixels, and the given alpha.
    void expectColour (juce::Colour actual, juce::Colour expected, int alphaTolerance = 0)
    {
        // Colour channels may differ by up to 3 because partly transparent pixels are stored
        // premultiplied and lose precision when read back.
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 3);
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3);
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3);
        // Alpha is exact unless a tolerance is given, for example for antialiased outline edges.
        EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), alphaTolerance);
    }

    bool hasWhiteInk (const juce::Image& image)
    {
        // Only fairly opaque (alpha above 0x40), near-white pixels count, so faint antialiased
        // fringes of other colours do not.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (auto c = image.getPixelAt (x, y); c.getAlpha() > 0x40 && c.getRed() > 0xf0 && c.getGreen() > 0xf0 && c.getBlue() > 0xf0)
                    return true;

        return false;
    }

    // Returns the smallest rectangle holding every pixel with any alpha, or an empty rectangle
    // when nothing was drawn.
    juce::Rectangle<int> inkBounds (const juce::Image& image)
    {
        juce::Rectangle<int> bounds;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

        return bounds;
    }

    // Matches alpha as well as colour, so a partly transparent pixel of the same hue does not
    // count.
    bool hasColour (const juce::Image& image, juce::Colour colour)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == colour)
                    return true;

        return false;
    }
}

TEST (ButtonLook, TextButtonPills)
{
    ButtonLookAndFeel look;
    juce::TextButton button;
    // The button is the same size as the 80 x 30 image, so (40, 15) is the pill's centre.
    button.setSize (80, 30);

    struct Case { bool highlighted, down, dimmed; juce::Colour expected; };
    // Plain, highlighted, down and dimmed each select their own fill; dimmed keeps the accent hue
    // at alpha 0x66.
    const Case cases[] = {
        { false, false, false, accent },
        { true, false, false, juce::Colour (72, 204, 250) },
        { false, true, false, juce::Colours::white },
        { false, false, true, accent.withAlpha ((juce::uint8) 0x66) },
    };

    for (const auto& c : cases)
    {
        look.dimmed = c.dimmed;
        juce::Image image (juce::Image::ARGB, 80, 30, true);
        juce::Graphics g (image);
        // Red is passed as the background colour, yet no case expects red, so the look uses its
        // own colours.
        look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        expectColour (image.getPixelAt (40, 15), c.expected);
        // The top-left corner stays transparent because the pill's ends are rounded.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded ends";
    }
}

TEST (ButtonLook, ToggleBoxes)
{
    ButtonLookAndFeel look;
    // By default the box is the whole area.
    EXPECT_EQ (look.getToggleBox (100, 40), juce::Rectangle<float> (0, 0, 100, 40));

    look.powerStyle = true;
    // The power style uses a 24 x 24 box centred in 100 x 40: (100 - 24) / 2 = 38 and (40 - 24) /
    // 2 = 8.
    EXPECT_EQ (look.getToggleBox (100, 40), juce::Rectangle<float> (38, 8, 24, 24));

    // Each flag is cleared before the next is set, so only one style is active per check.
    look.powerStyle = false;
    look.squareBox = true;
    // The square box takes the height as its side, centred: (100 - 40) / 2 = 30.
    EXPECT_EQ (look.getToggleBox (100, 40), juce::Rectangle<float> (30, 0, 40, 40));

    look.squareBox = false;
    look.recordStyle = true;
    // The record style uses a centred 20 x 20 box: (100 - 20) / 2 = 40 and (40 - 20) / 2 = 10.
    EXPECT_EQ (look.getToggleBox (100, 40), juce::Rectangle<float> (40, 10, 20, 20));
}

TEST (ButtonLook, OnAndOffToggles)
{
    ButtonLookAndFeel look;
    juce::ToggleButton button;

    // Off: only the accent outline; on: a filled accent box with black text.
    const auto off = render (button, look, 100, 40);
    // (0, 20) lies on the outline's left edge, whose antialiasing allows alpha to vary by 0x50.
    expectColour (off.getPixelAt (0, 20), accent, 0x50);
    // (10, 3) is inside the outline, where nothing is filled while off.
    EXPECT_EQ (off.getPixelAt (10, 3).getAlpha(), 0);
    EXPECT_FALSE (hasColour (off, juce::Colours::black));

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = render (button, look, 100, 40);
    // (2, 2) is just inside the box, which is filled with opaque accent when on.
    EXPECT_EQ (on.getPixelAt (2, 2), accent);
    EXPECT_TRUE (hasColour (on, juce::Colours::black));

    // With onText cleared an empty text shows nothing when on.
    look.onText = {};
    const auto blank = render (button, look, 100, 40);
    EXPECT_FALSE (hasColour (blank, juce::Colours::black));

    // Dimmed: the box keeps its hue at alpha 0x66.
    look.dimmed = true;
    expectColour (render (button, look, 100, 40).getPixelAt (2, 2), accent.withAlpha ((juce::uint8) 0x66));
}

TEST (ButtonLook, LongTextsAreCut)
{
    ButtonLookAndFeel look;
    juce::ToggleButton long7 ("ABCDEFG"), short3 ("ABC");
    // With a limit of 3, the seven-letter text must draw exactly like "ABC" with no limit (-1).
    // The cut therefore keeps the leading characters and adds nothing to them.
    look.maxTextLength = 3;
    const auto cut = render (long7, look, 120, 40);
    look.maxTextLength = -1;
    EXPECT_TRUE (sameImage (cut, render (short3, look, 120, 40)));
}

TEST (ButtonLook, IconsInTheirFrame)
{
    ButtonLookAndFeel look;
    look.iconMode = true;
    look.squareBox = true;
    // With no outline, only the icon and its frame leave ink, so the ink bounds measure the icon
    // alone.
    look.drawOutline = false;

    // A 40 x 40 box at (30, 0): the frame runs from x = 36 to x = 64, y = 10 to 30.
    juce::ToggleButton saw ("saw");
    const auto ink = inkBounds (render (saw, look, 100, 40));
    // Edges are allowed one pixel either way for antialiasing.
    EXPECT_NEAR (ink.getX(), 36, 1);
    EXPECT_NEAR (ink.getRight(), 64, 1);
    EXPECT_NEAR (ink.getBottom(), 30, 1);   // the top corner is mitred, so only the bottom is exact

    // Every listed name must leave some ink and some near-white pixels.
    for (const char* name : { "sin", "tri", "isaw", "sqr", "rand", "lowpass", "hipass", "bandpass", "notch", "lowshelf",
                              "stop", "rampUpAndDown", "rampDown", "rampUp", "serial", "parallel2", "parallel4",
                              "forward", "forward/forward", "forward/backward" })
    {
        juce::ToggleButton icon (name);
        const auto image = render (icon, look, 100, 40);
        EXPECT_FALSE (inkBounds (image).isEmpty()) << name;
        EXPECT_TRUE (hasWhiteInk (image)) << name;
    }

    // Names are compared exactly: anything else draws no icon.
    juce::ToggleButton unknown ("Sin");
    EXPECT_TRUE (inkBounds (render (unknown, look, 100, 40)).isEmpty());
}

TEST (ButtonLook, PowerAndRecordIcons)
{
    ButtonLookAndFeel look;
    look.iconMode = true;
    look.powerStyle = true;
    juce::ToggleButton power;

    // The power symbol's stem runs from the centre up to the box's top edge (y = 8), in
    // the accent colour, at alpha 0x66 when off.
    power.setToggleState (true, juce::dontSendNotification);
    // (50, 12) lies on the stem, between the centre (y = 20) and the top edge (y = 8).
    const auto lit = render (power, look, 100, 40).getPixelAt (50, 12);
    power.setToggleState (false, juce::dontSendNotification);
    const auto unlit = render (power, look, 100, 40).getPixelAt (50, 12);
    // An alpha tolerance of 0xff compares the hue only; the alphas are related by the next check.
    expectColour (lit, accent, 0xff);
    expectColour (unlit, accent, 0xff);
    // Off is drawn at 0x66 / 0xff = 0.4 of the on alpha, within 0.02.
    EXPECT_NEAR (unlit.getFloatAlpha(), lit.getFloatAlpha() * 0.4f, 0.02f);

    look.powerStyle = false;
    look.recordStyle = true;
    juce::ToggleButton record;
    const auto red = juce::Colour (0xffff0000);

    // Box (40, 10, 20, 20): off is a red disc, on a red rounded square at 0.2..0.8.
    const auto off = render (record, look, 100, 40);
    EXPECT_EQ (off.getPixelAt (50, 20), red);
    // (42, 20) is 2 pixels inside the box's left edge, so it falls within the radius-10 disc.
    EXPECT_EQ (off.getPixelAt (42, 20), red);
    record.setToggleState (true, juce::dontSendNotification);
    const auto on = render (record, look, 100, 40);
    EXPECT_EQ (on.getPixelAt (50, 20), red);
    // The rounded square spans 0.2..0.8 of the box, x = 40 + 4 = 44 to 40 + 16 = 56, so (42, 20)
    // lies outside it.
    EXPECT_EQ (on.getPixelAt (42, 20).getAlpha(), 0);
}
