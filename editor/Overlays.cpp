/*
 * Builds the dimmed rounded panels that lie over the editor's pages, the about box that is one of
 * them, and the manager that owns them. Overlay fills its panel and hides itself on a press
 * outside it; AboutOverlay sizes its logo, name, version and web link from the panel in resized,
 * taking fonts from the about-font helpers; OverlaysManager creates the about box and lists it
 * first.
 */
#include "editor/Overlays.h"

#include "editor/Artwork.h"
#include "editor/ProductInfo.h"
#include "ui/controls/UIContainer.h"
#include "ui/controls/UIFonts.h"

namespace
{
    // Keeps font heights above zero, so a collapsed overlay never asks for a font of height 0 or
    // less.
    float limitFontHeight (float height) { return juce::jlimit (0.1f, 10000.0f, height); }
}

juce::Font getAboutFont (float height)      { return UIFonts::light (height); }
juce::Font getAboutTitleFont (float height) { return UIFonts::bold (height); }

//==============================================================================
Overlay::Overlay (float alpha) : dimAlpha (alpha)
{
}

void Overlay::mouseDown (const juce::MouseEvent& e)
{
    // Left and top edges belong to the panel, right and bottom edges don't.
    if (! panel.contains (e.x, e.y))
        setVisible (false);
}

void Overlay::paint (juce::Graphics& g)
{
    // The alpha is clamped to 0 to 1, so any constructor value is usable.
    g.setColour (juce::Colour (panelColour).withAlpha (juce::jlimit (0.0f, 1.0f, dimAlpha)));
    // The corner radius is 1.5% of the panel height: 6 pixels on a 400-pixel panel.
    g.fillRoundedRectangle (panel.toFloat(), 0.015f * (float) panel.getHeight());
}

void Overlay::resized()
{
    // The panel fills the overlay; subclasses may set their own in resized.
    panel = getLocalBounds();
}

//==============================================================================
AboutOverlay::AboutOverlay (const juce::XmlElement* logoSvg, juce::Image logo)
    : Overlay (0.85f),
      infoArea (std::make_unique<juce::Component>()),
      logoButton (std::make_unique<juce::DrawableButton> ("", juce::DrawableButton::ImageStretched)),
      logoImage (std::make_unique<juce::ImageComponent>()),
      nameLabel (std::make_unique<juce::Label> ("name", ProductInfo::getName())),
      versionLabel (std::make_unique<juce::Label> ("version", "Version " + ProductInfo::getVersion())),
      webLink (std::make_unique<WebLinkButton> (ProductInfo::getMakerWebPageText(), ProductInfo::getMakerWebPage()))
{
    logoImage->setImagePlacement (juce::RectanglePlacement::centred);

    nameLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    nameLabel->setJustificationType (juce::Justification::centred);
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (defaultAccentColour));
    versionLabel->setJustificationType (juce::Justification::centred);
    webLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (defaultAccentColour));
    webLink->setJustificationType (juce::Justification::centred);

    // The vector artwork is preferred; with none, or no drawable made from it, the bitmap logo is
    // shown, so only one of the button and the image is added.
    if (logoSvg != nullptr)
        logoDrawable = Artwork::createDrawable (logoSvg);

    if (logoDrawable != nullptr)
    {
        logoButton->setImages (logoDrawable.get());
        infoArea->addAndMakeVisible (*logoButton);
    }
    else
    {
        logoImage->setImage (logo);
        infoArea->addAndMakeVisible (*logoImage);
    }

    // The link is added to the overlay itself because infoArea covers only the top half and the
    // link sits near the bottom.
    addAndMakeVisible (*infoArea);
    infoArea->addAndMakeVisible (*nameLabel);
    infoArea->addAndMakeVisible (*versionLabel);
    addAndMakeVisible (*webLink);
}

AboutOverlay::~AboutOverlay() = default;

void AboutOverlay::resized()
{
    panel = getLocalBounds();
    const auto pw = panel.getWidth();
    const auto ph = panel.getHeight();

    // At a panel 450 high, h9 is 50 and the link box starts at y 410.
    const auto h9 = ph / 9;
    webLink->setBounds (panel.getX(), (int) ((float) ph - 0.8f * (float) h9), pw, h9);

    infoArea->setBounds (panel.getX(), panel.getY(), pw, ph / 2);

    // The logo is a square 18% of the overlay's height, centred in infoArea: 81 pixels at height
    // 450.
    const auto logoSize = 0.18f * (float) getHeight();
    const auto logoBounds = juce::Rectangle<int> ((int) ((float) (infoArea->getWidth() / 2) - logoSize * 0.5f), 0,
                                                  (int) logoSize, (int) logoSize);
    // Both get the same bounds, so the name label below can be placed from logoImage's bottom
    // whichever is visible.
    logoImage->setBounds (logoBounds);
    logoButton->setBounds (logoBounds);

    nameLabel->setBounds (0, logoImage->getBottom(), pw, (ph / 2) / 4);
    // The version label starts 8 pixels above the name label's bottom, so the two lines sit close
    // together.
    versionLabel->setBounds (0, nameLabel->getBottom() - 8, pw, (ph / 2) / 8);

    // Text follows the logo size: an 81-pixel logo gives 32.4 for the version and link and 44.55
    // for the name.
    const auto font = getAboutFont (limitFontHeight (0.4f * logoSize));
    versionLabel->setFont (font);
    webLink->setFont (font, true, juce::Justification::horizontallyCentred);
    nameLabel->setFont (getAboutTitleFont (limitFontHeight (0.55f * logoSize)));
}

//==============================================================================
OverlaysManager::OverlaysManager (const juce::XmlElement* logoSvg, juce::Image aboutImage)
    : aboutOverlay (std::make_unique<AboutOverlay> (logoSvg, std::move (aboutImage)))
{
    // The list holds plain pointers; aboutOverlay keeps ownership.
    overlays.push_back (aboutOverlay.get());
}

OverlaysManager::~OverlaysManager() = default;
