#pragma once

#include "editor/WebLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// A layer over the editor's page area (below the header, above the keyboard strip) that
// shows one piece of content on a rounded panel. A press outside the panel hides it.
//
// The editor adds each overlay to itself hidden and gives it the page area.
class Overlay : public juce::Component
{
public:
    explicit Overlay (float dimAlpha);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The content panel in the overlay's own coordinates.
    juce::Rectangle<int> panel;

    // Alpha of the panel's fill.
    const float dimAlpha;

    static constexpr juce::uint32 panelColour = 0xff1d1d1d;
};

// The about box: the product artwork, "VORNIX Tindrel 2", the version and the link to the
// maker's page, over the whole page area.
class AboutOverlay : public Overlay
{
public:
    // logoSvg: the product artwork (may be null); logo: the picture shown without it.
    AboutOverlay (const juce::XmlElement* logoSvg, juce::Image logo);
    ~AboutOverlay() override;

    void resized() override;

    std::unique_ptr<juce::Component> infoArea;
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::DrawableButton> logoButton;
    std::unique_ptr<juce::ImageComponent> logoImage;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<WebLinkButton> webLink;
};

// Makes and owns the overlays that the header shows one at a time.
//
// The preset browser joins the list when it is built; until then the list holds the
// about box alone.
class OverlaysManager
{
public:
    OverlaysManager (const juce::XmlElement* logoSvg, juce::Image aboutImage);
    virtual ~OverlaysManager();

    std::vector<Overlay*> overlays;
    std::unique_ptr<AboutOverlay> aboutOverlay;

    JUCE_DECLARE_NON_COPYABLE (OverlaysManager)
};

// The about box's fonts: Oswald Light, and Oswald Bold for the product name.
juce::Font getAboutFont (float height);
juce::Font getAboutTitleFont (float height);
