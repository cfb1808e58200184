/*
 * Draws the shell's buttons, toggles and labels in the editor's light font. Text buttons normally
 * fall back to LookAndFeel_V4's text routine. When textSteps::holdsNoScalarValue reports the text,
 * drawButtonText writes it with drawName instead, using the same indents that routine would use.
 * The toggles read their ring from textColourOffId, which PresetBrowser::selectPreset sets for
 * each category. AppNameButtonLookAndFeel ignores the button's own text and draws the product name
 * and version.
 */
#include "editor/PresetButtonLookAndFeel.h"

#include "core/TextSteps.h"
#include "editor/BrowserLists.h"
#include "editor/ProductInfo.h"
#include "ui/controls/UIContainer.h"
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

namespace
{
    // The clamp keeps font heights positive for zero-sized components, so a height of 0 becomes
    // 0.1.
    float limitFontHeight (float height) { return juce::jlimit (0.1f, 10000.0f, height); }
}

juce::Font getPresetButtonFont (float height)
{
    return UIFonts::light (height);
}

void PresetButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    // Pressed wins over highlighted. A disabled button keeps its fill and only dims its outline.
    auto fill = button.findColour (juce::TextButton::buttonColourId);

    if (down)
        fill = button.findColour (juce::TextButton::buttonOnColourId);
    else if (highlighted)
        fill = fill.brighter (0.08f);

    const auto bounds = juce::Rectangle<int> (button.getWidth(), button.getHeight()).toFloat();
    // The corner uses integer division, so a 30 px button gets 7 px corners.
    const auto corner = (float) (button.getHeight() / 4);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, corner);

    auto outline = button.findColour (juce::TextButton::textColourOnId);

    // Disabled by itself or through a parent.
    if (! button.isEnabled())
        outline = outline.darker (0.4f);

    g.setColour (outline);
    g.drawRoundedRectangle (bounds, corner, 2.0f);
}

juce::Font PresetButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text is 70% of the button height, so a 40 px button gets 28 px text.
    return getPresetButtonFont (0.7f * (float) buttonHeight);
}

void PresetButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto text = button.getButtonText();

    // Ordinary text goes to LookAndFeel_V4, which also takes its font from getTextButtonFont.
    if (! textSteps::holdsNoScalarValue (text))
        return LookAndFeel_V4::drawButtonText (g, button, highlighted, down);

    // Where JUCE's routine puts the text.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Example for a 100 × 30 button with a 21 px font: yIndent is min(4, 9) = 4 and cornerSize is
    // 15. The rounded font height is 13, so leftIndent and rightIndent are min(13, 9) = 9, leaving
    // 82 px for the text.
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        drawName (g, text, { leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2 }, juce::Justification::centred);
}

void PresetButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle, bool highlighted, bool)
{
    auto fill = toggle.findColour (toggle.getToggleState() ? juce::TextButton::buttonOnColourId
                                                           : juce::TextButton::buttonColourId);

    if (highlighted)
        fill = fill.brighter (0.08f);

    // The pill is inset 2 px at the sides and 1 px at the top and bottom. The jmax clamps it at
    // zero size for tiny toggles.
    const auto r = juce::Rectangle<int> (2, 1, juce::jmax (0, toggle.getWidth() - 4), juce::jmax (0, toggle.getHeight() - 2));
    const auto area = r.toFloat();
    const auto corner = (float) (r.getHeight() / 2);

    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);

    const auto ring = toggle.findColour (juce::TextButton::textColourOffId);

    // A transparent text-off colour means the preset is not in this category, so no ring is drawn.
    if (ring != juce::Colour (0x00000000))
    {
        g.setColour (ring);
        g.drawRoundedRectangle (area, corner, (float) r.getHeight() * 0.04f);
    }

    const auto uiFont = getUIFont (toggle);
    // The font keeps its own height unless that exceeds 60% of the pill, and is never below the
    // clamp.
    g.setFont (uiFont.withHeight (limitFontHeight (juce::jmin (uiFont.getHeight(), 0.6f * (float) r.getHeight()))));
    g.setColour (juce::Colour (0xffffffff));
    g.drawFittedText (toggle.getButtonText(), r, juce::Justification::centred, 2, 0.0f);
}

juce::Font PresetButtonLookAndFeel::getLabelFont (juce::Label& label)
{
    return getPresetButtonFont (0.8f * (float) label.getHeight());
}

//==============================================================================
void AppNameButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Both lines are fitted into the same inset rectangle: the name is anchored top-left and the
    // version bottom-left, each on at most two lines.
    const auto r = juce::Rectangle<int> (2, 2, juce::jmax (0, button.getWidth() - 4), juce::jmax (0, button.getHeight() - 4));
    const auto height = (float) r.getHeight();

    g.setFont (getPresetButtonFont (limitFontHeight (0.72f * height)));
    g.setColour (juce::Colour (0xffffffff));
    g.drawFittedText (ProductInfo::getName(), r, juce::Justification::topLeft, 2, 0.0f);

    g.setFont (getPresetButtonFont (limitFontHeight (0.42f * height)));
    g.setColour (juce::Colour (defaultAccentColour));
    g.drawFittedText ("v" + ProductInfo::getVersion(), r, juce::Justification::bottomLeft, 2, 0.0f);
}
