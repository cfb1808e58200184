/*
 * Tests ComboBoxLookAndFeel and CustomArrowButton by calling their methods directly or drawing
 * into small images. The checks cover the popup's column count and target, row colours and their
 * drawn alpha, the fixed fonts, and the arrow's triangle for each direction and pressed state.
 */
#include "ui/controls/ComboBoxLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // Compares field by field within 1e-4, as the arrow geometry is computed in floats.
    void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), 1e-4f);
        EXPECT_NEAR (actual.getY(), expected.getY(), 1e-4f);
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-4f);
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-4f);
    }
}

TEST (ComboBoxPopup, AboutTwentyItemsPerColumn)
{
    struct Case { int items; int minimumColumns; };
    // The cases fit items / 20 + 1 in integer division; for example 45 items give 2 + 1 = 3
    // columns.
    const Case cases[] = { { 1, 1 }, { 19, 1 }, { 20, 2 }, { 45, 3 }, { 60, 4 } };

    ComboBoxLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.items);
        juce::ComboBox box;
        juce::Label label;

        // Item ids start at 1 because a ComboBox treats id 0 as no item.
        for (int i = 1; i <= c.items; ++i)
            box.addItem ("item " + juce::String (i), i);

        const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getMinimumNumColumns(), c.minimumColumns);
        // The popup is targeted at the box itself, which is what positions it against the box.
        EXPECT_EQ (options.getTargetComponent(), &box);
    }
}

TEST (ComboBoxPopup, RowColours)
{
    const juce::Colour accent (0xff00b8f8);

    // When the third argument is true the row takes the accent unchanged, whatever the second;
    // when it is false, the second argument picks between a darker and a lighter shade.
    EXPECT_EQ (ComboBoxLookAndFeel::rowColour (accent, false, true), accent);
    EXPECT_EQ (ComboBoxLookAndFeel::rowColour (accent, true, true), accent);
    EXPECT_EQ (ComboBoxLookAndFeel::rowColour (accent, false, false), juce::Colour (0, 92, 124));
    EXPECT_EQ (ComboBoxLookAndFeel::rowColour (accent, true, false), juce::Colour (42, 195, 249));

    // Drawn at alpha 0xb2 over the menu, in the item's own colour when it has one.
    ComboBoxLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (image);
        const juce::Colour red (0xffff0000);
        // Draws a row that is active, ticked and not highlighted, with red as the item's own
        // colour and no icon.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 40, 20 }, false, true, false, true, false, {}, {}, nullptr, &red);
    }
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0xb2);
    // Red may read slightly below 0xff because the partly transparent pixel is stored
    // premultiplied.
    EXPECT_GE (image.getPixelAt (1, 1).getRed(), 0xfc);
    EXPECT_EQ (image.getPixelAt (1, 1).getGreen(), 0);

    // The menu background is opaque, whatever the tint.
    lookAndFeel.displayColour = juce::Colour (0x00ff0000);
    juce::Image menu (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (menu);
        lookAndFeel.drawPopupMenuBackground (g, 10, 10);
    }
    EXPECT_EQ (menu.getPixelAt (5, 9).getAlpha(), 0xff);
}

TEST (ComboBoxPopup, FontsAreTheUiTypefaceAtFixedHeights)
{
    ComboBoxLookAndFeel lookAndFeel;
    juce::ComboBox box;

    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getTypefaceName(), "Oswald");
    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getTypefaceStyle(), "Light");
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 20.0f);

    lookAndFeel.largePopupFont = true;
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 46.0f);
}

TEST (ArrowButton, TriangleGeometry)
{
    CustomArrowButton next ("next", 0.0f, juce::Colours::red);
    CustomArrowButton previous ("previous", 0.5f, juce::Colours::red);

    const auto up = next.getArrowShape (30, 20, false);
    // A 20 x 20 triangle is centred in the 30-wide area: x = (30 - 20) / 2 = 5.
    expectNear (up.getBounds(), { 5.0f, 0.0f, 20.0f, 20.0f });
    EXPECT_TRUE (up.contains (24.0f, 10.0f));     // the tip points right
    EXPECT_FALSE (up.contains (24.0f, 2.0f));

    expectNear (next.getArrowShape (30, 20, true).getBounds(), { 6.0f, 1.0f, 20.0f, 20.0f });

    const auto left = previous.getArrowShape (30, 20, false);
    EXPECT_TRUE (left.contains (6.0f, 10.0f));     // the tip points left
    EXPECT_FALSE (left.contains (6.0f, 2.0f));
    // The left arrow's wide base is on the right, so its top-right corner is inside.
    EXPECT_TRUE (left.contains (24.0f, 2.0f));

    // Too narrow for a triangle: nothing to draw.
    EXPECT_TRUE (next.getArrowShape (10, 20, false).isEmpty());

    // Drawn in its colour, the shadow around it.
    next.setSize (30, 20);
    auto image = next.createComponentSnapshot (next.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (12, 10), juce::Colour (0xffff0000));
}
