/*
 * Paints the dropdown's pop-up menu and the arrow buttons that step through choices. The menu
 * background, each row and the text take their colours from displayColour unless the menu passes a
 * colour for an item. The arrow button keeps a unit triangle, turned once in its constructor, and
 * scales a copy of it to the button on every paint.
 */
#include "ui/controls/ComboBoxLookAndFeel.h"

#include "ui/controls/UIFonts.h"

namespace
{
    constexpr juce::uint32 menuBackground = 0xff1d1d1d;
    constexpr juce::uint8 rowAlpha = 0xb2;

    // lighter keeps 5/6 of a channel's distance to white, and darker halves the channel: 120
    // becomes 142 and 60 respectively.
    juce::uint8 lighter (juce::uint8 v) { return (juce::uint8) (255.0f - (float) (255 - v) * 0.8333333f); }
    juce::uint8 darker (juce::uint8 v)  { return (juce::uint8) (v / 2); }
}

void ComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (menuBackground));
    // The opaque dark fill comes first, so the gradient, going from alpha 0x40 at the top to 0x0d
    // at the bottom, tints it rather than whatever lies behind the menu.
    g.setGradientFill (juce::ColourGradient (displayColour.withAlpha ((juce::uint8) 0x40), 0.0f, 0.0f,
                                             displayColour.withAlpha ((juce::uint8) 0x0d), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);
}

juce::Colour ComboBoxLookAndFeel::rowColour (juce::Colour c, bool isHighlighted, bool isTicked)
{
    // The tick test comes first, so a ticked row keeps its own colour even while highlighted.
    if (isTicked)
        return c;

    if (isHighlighted)
        return juce::Colour (lighter (c.getRed()), lighter (c.getGreen()), lighter (c.getBlue()), c.getAlpha());

    return juce::Colour (darker (c.getRed()), darker (c.getGreen()), darker (c.getBlue()), c.getAlpha());
}

void ComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                             bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                             const juce::String&, const juce::Drawable* icon,
                                             const juce::Colour* textColour)
{
    const auto c = rowColour (textColour != nullptr ? *textColour : displayColour, isHighlighted, isTicked);
    g.setColour (c.withAlpha (rowAlpha));
    g.fillRect (area);

    // An icon replaces the text: it is scaled into the row and no text is drawn.
    if (icon != nullptr)
    {
        icon->drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    g.setColour (juce::Colours::white);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (text, area, juce::Justification::centred, 1, 1.0f);
}

void ComboBoxLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& name)
{
    g.setColour (juce::Colours::white);
    g.setFont (getPopupMenuFont());
    g.drawText (name, area, juce::Justification::centredLeft, true);
}

juce::Font ComboBoxLookAndFeel::getPopupMenuFont()
{
    return UIFonts::light (largePopupFont ? 46.0f : 22.0f);
}

juce::Font ComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return UIFonts::light (20.0f);
}

juce::PopupMenu::Options ComboBoxLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // With 45 items and 20 per column the minimum is 45 / 20 + 1 = 3 columns; exactly 20 items
    // already gives 2.
    return LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label)
        .withMinimumNumColumns (box.getNumItems() / itemsPerColumn + 1);
}

//==============================================================================
CustomArrowButton::CustomArrowButton (const juce::String& name, float arrowDirection, juce::Colour colour)
    : PrimaryClickWidget<juce::ArrowButton> (name, arrowDirection, colour), arrowColour (colour)
{
    // A right-pointing triangle in the unit square, turned about its centre by arrowDirection
    // turns; 0.5 gives a left-pointing one.
    arrowPath.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    arrowPath.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::twoPi * arrowDirection,
                                                               0.5f, 0.5f));
}

juce::Path CustomArrowButton::getArrowShape (int width, int height, bool down) const
{
    // The arrow is a square 10 pixels narrower than the button, 5 pixels from the left and centred
    // vertically, and moves 1 pixel right and down while pressed. A 30 by 40 button gets a
    // 20-pixel square at (5, 10); a button 10 pixels wide or less gets an empty shape.
    const auto side = (float) width - 10.0f;
    const auto offset = down ? 1.0f : 0.0f;
    auto shape = arrowPath;

    if (side > 0.0f)
        shape.scaleToFit (5.0f + offset, ((float) height - side) * 0.5f + offset, side, side, false);
    else
        shape.clear();

    return shape;
}

void CustomArrowButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto shape = getArrowShape (getWidth(), getHeight(), down);

    if (g.isClipEmpty() || shape.isEmpty())
        return;

    // The shadow is drawn before the fill so it sits under the triangle; its radius shrinks from 4
    // to 2 while pressed.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x4c), down ? 2 : 4, {}).drawForPath (g, shape);
    g.setColour (arrowColour);
    g.fillPath (shape);
}
