#include "editor/IconPaths.h"
#include "editor/PresetButtonLookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // The three colours the look reads: fill, fill while pressed or on, and the line
    // (a text button's text-on colour is its outline, a toggle's text-off colour its ring).
    void setColours (juce::Button& button, juce::uint32 fill, juce::uint32 on, int lineColourId, juce::uint32 line)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (fill));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
        button.setColour (lineColourId, juce::Colour (line));
    }

    juce::Image drawBackground (PresetButtonLookAndFeel& look, juce::TextButton& button, bool highlighted = false, bool down = false)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image;
    }

    juce::Image drawToggle (PresetButtonLookAndFeel& look, juce::ToggleButton& toggle)
    {
        juce::Image image (juce::Image::ARGB, toggle.getWidth(), toggle.getHeight(), true);
        juce::Graphics g (image);
        look.drawToggleButton (g, toggle, false, false);
        return image;
    }

    // The segments of the path with its curves flattened.
    std::vector<juce::Line<float>> segments (const juce::Path& path)
    {
        std::vector<juce::Line<float>> lines;

        for (juce::PathFlatteningIterator it (path); it.next();)
            lines.emplace_back (it.x1, it.y1, it.x2, it.y2);

        return lines;
    }

    juce::Rectangle<float> flattenedBounds (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        for (const auto& line : segments (path))
        {
            points.push_back (line.getStart());
            points.push_back (line.getEnd());
        }

        return juce::Rectangle<float>::findAreaContainingPoints (points.data(), (int) points.size());
    }

    // The start point of each sub-path.
    std::vector<juce::Point<float>> subPathStarts (const juce::Path& path)
    {
        std::vector<juce::Point<float>> starts;

        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
                starts.emplace_back (it.x1, it.y1);

        return starts;
    }

    // Whether the outline passes within 0.05 of the point.
    bool pathPassesThrough (const juce::Path& path, juce::Point<float> point)
    {
        for (const auto& line : segments (path))
        {
            juce::Point<float> nearest;

            if (line.getDistanceFromPoint (point, nearest) < 0.05f)
                return true;
        }

        return false;
    }

    // Arcs are polylines, so their extremes are met to within 0.01.
    void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), 0.01f);
        EXPECT_NEAR (actual.getY(), expected.getY(), 0.01f);
        EXPECT_NEAR (actual.getRight(), expected.getRight(), 0.01f);
        EXPECT_NEAR (actual.getBottom(), expected.getBottom(), 0.01f);
    }
}

// Text buttons: filled with the button colour (button-on colour pressed, 8 % brighter
// under the mouse), outlined 2 px in the text-on colour, darkened by 0.4 when disabled.
TEST (ShellLooks, TextButtonFillAndOutline)
{
    PresetButtonLookAndFeel look;
    juce::TextButton button;
    button.setSize (120, 40);
    setColours (button, 0xff252525, 0xff1d1d1d, juce::TextButton::textColourOnId, 0xffff6759);

    auto image = drawBackground (look, button);
    EXPECT_EQ (image.getPixelAt (60, 0), juce::Colour (0xffff6759));
    EXPECT_EQ (image.getPixelAt (60, 20), juce::Colour (0xff252525));
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);   // outside the corner of radius 10
    EXPECT_EQ (image.getPixelAt (15, 0), juce::Colour (0xffff6759));
    EXPECT_EQ (image.getPixelAt (15, 1), juce::Colour (0xff252525));   // 2 px centred on the edge

    EXPECT_EQ (drawBackground (look, button, true).getPixelAt (60, 20), juce::Colour (0xff353535));
    EXPECT_EQ (drawBackground (look, button, true, true).getPixelAt (60, 20), juce::Colour (0xff1d1d1d));

    // Disabled, by itself or through its parent: each channel divided by 1.4, truncated.
    button.setEnabled (false);
    EXPECT_EQ (drawBackground (look, button).getPixelAt (60, 0), juce::Colour (0xffb6493f));

    juce::Component parent;
    button.setEnabled (true);
    parent.addChildComponent (button);
    parent.setEnabled (false);
    EXPECT_EQ (drawBackground (look, button).getPixelAt (60, 0), juce::Colour (0xffb6493f));
    parent.removeChildComponent (&button);

    // A transparent text-on colour draws no outline.
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0x00000000));
    EXPECT_EQ (drawBackground (look, button).getPixelAt (60, 0), juce::Colour (0xff252525));

    // A button 3 pixels high has square corners.
    button.setSize (120, 3);
    EXPECT_EQ (drawBackground (look, button).getPixelAt (0, 0), juce::Colour (0xff252525));
}

TEST (ShellLooks, PillTogglesRingedInTheirTextOffColour)
{
    PresetButtonLookAndFeel look;
    juce::ToggleButton toggle;
    toggle.setSize (100, 30);
    setColours (toggle, 0xff252525, 0xff00b8f8, juce::TextButton::textColourOffId, 0x00000000);

    // The pill: from x = 2 to width - 2, corners of half its height.
    auto image = drawToggle (look, toggle);
    EXPECT_EQ (image.getPixelAt (50, 2), juce::Colour (0xff252525));
    EXPECT_EQ (image.getPixelAt (1, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (98, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 1), juce::Colour (0xff252525));   // no ring

    toggle.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    EXPECT_GT (drawToggle (look, toggle).getPixelAt (50, 1).getRed(), 0x25);

    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (drawToggle (look, toggle).getPixelAt (50, 15), juce::Colour (0xff00b8f8));
}

TEST (ShellLooks, FontsAreOswaldLightAtTheirShare)
{
    PresetButtonLookAndFeel look;
    juce::TextButton button;
    juce::Label label;
    label.setSize (100, 30);

    const auto buttonFont = look.getTextButtonFont (button, 40);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 28.0f);
    EXPECT_EQ (buttonFont.getTypefaceName(), "Oswald");
    EXPECT_EQ (buttonFont.getTypefaceStyle(), "Light");
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 24.0f);
}

// Undo in a 100 x 100 box: arrowhead (30, 30), (42, 24), (42, 36); shaft to (50, 30);
// right half of the circle of radius 20 about (50, 50); back to (36, 70).
TEST (ShellIcons, UndoArrowGeometry)
{
    const auto undo = UndoPath().createPath (0, 0, 100, 100);
    expectRect (flattenedBounds (undo), { 30.0f, 24.0f, 40.0f, 46.0f });

    for (auto p : { juce::Point<float> (30, 30), juce::Point<float> (42, 24), juce::Point<float> (42, 36),
                    juce::Point<float> (50, 30), juce::Point<float> (70, 50), juce::Point<float> (50, 70), juce::Point<float> (36, 70) })
        EXPECT_TRUE (pathPassesThrough (undo, p)) << p.toString();

    EXPECT_EQ (subPathStarts (undo).size(), 2u);

    // Width places the centre, height sizes the shape.
    expectRect (flattenedBounds (UndoPath().createPath (0, 0, 200, 100)), { 80.0f, 24.0f, 40.0f, 46.0f });
    expectRect (flattenedBounds (UndoPath().createPath (7, 9, 100, 100)), { 30.0f, 24.0f, 40.0f, 46.0f });

    // Redo: the same arrow mirrored, head at the right.
    const auto redo = mirroredInWidth (undo, 100.0f);
    expectRect (flattenedBounds (redo), { 30.0f, 24.0f, 40.0f, 46.0f });
    EXPECT_TRUE (pathPassesThrough (redo, { 70, 30 }));
    EXPECT_TRUE (pathPassesThrough (redo, { 58, 24 }));
    EXPECT_TRUE (pathPassesThrough (redo, { 30, 50 }));
    EXPECT_TRUE (pathPassesThrough (redo, { 64, 70 }));
}

// Dice in a 100 x 100 box: face 18..82 (corner 6.4), pips at 50 and 50 +/- 16, radius 2.
TEST (ShellIcons, DiceGeometry)
{
    const auto dice = DicePath().createPath (0, 0, 100, 100);
    expectRect (flattenedBounds (dice), { 18.0f, 18.0f, 64.0f, 64.0f });

    const auto starts = subPathStarts (dice);
    ASSERT_EQ (starts.size(), 6u);
    const juce::Point<float> pips[] = { { 50, 50 }, { 34, 34 }, { 34, 66 }, { 66, 34 }, { 66, 66 } };

    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (starts[i + 1], pips[i]);
        EXPECT_TRUE (pathPassesThrough (dice, pips[i] + juce::Point<float> (0, -2))) << i;
        EXPECT_TRUE (pathPassesThrough (dice, pips[i] + juce::Point<float> (0, 2))) << i;
    }

    // The face's straight edges end where its corners of 6.4 begin.
    EXPECT_TRUE (pathPassesThrough (dice, { 24.4f, 18.0f }));
    EXPECT_TRUE (pathPassesThrough (dice, { 82.0f, 75.6f }));
}

// Icons stroke white into a clear square: size / 30 x factor wide, butt ends.
TEST (ShellIcons, IconImages)
{
    const auto undo = makeIconImage (UndoPath().createPath (0, 0, 100, 100), 100.0f, 1.5f);
    ASSERT_EQ (undo.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (undo.getPixelAt (46, 28), juce::Colour (0xffffffff));   // 5 px wide: 27.5..32.5
    EXPECT_EQ (undo.getPixelAt (46, 31), juce::Colour (0xffffffff));
    EXPECT_EQ (undo.getPixelAt (46, 34).getAlpha(), 0);
    EXPECT_EQ (undo.getPixelAt (50, 50).getAlpha(), 0);
    EXPECT_EQ (undo.getPixelAt (69, 50), juce::Colour (0xffffffff));

    const auto dice = makeIconImage (DicePath().createPath (0, 0, 100, 100), 100.0f, 1.0f);
    EXPECT_EQ (dice.getPixelAt (50, 17), juce::Colour (0xffffffff));   // 3.33 px wide: 16.3..19.7
    EXPECT_EQ (dice.getPixelAt (50, 15).getAlpha(), 0);
    EXPECT_EQ (dice.getPixelAt (40, 40).getAlpha(), 0);

    const auto empty = makeIconImage ({}, 100.0f, 1.0f);
    ASSERT_TRUE (empty.isValid());
    EXPECT_EQ (empty.getPixelAt (50, 50).getAlpha(), 0);
    EXPECT_FALSE (makeIconImage (UndoPath().createPath (0, 0, 1, 1), 0.5f, 1.0f).isValid());
}
