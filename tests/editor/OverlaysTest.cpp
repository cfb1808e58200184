/*
 * Tests the overlay panels and the embedded artwork. A plain Overlay hides when pressed outside
 * its panel. The about overlay fills its whole area, sizes its logo, name, version and link from
 * its height, and takes its logo from the SVG document if one is given and from a fallback picture
 * if not. The SVG documents are parsed from memory, walked depth first to check that they use only
 * plain attributes, and turned into drawables whose bounds must cover most of the view box. Clicks
 * come from a synthetic mouse, so visibility changes go through the component's own press
 * handling.
 */
#include "editor/Artwork.h"
#include "editor/Overlays.h"
#include "editor/ProductInfo.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
    // An overlay whose panel is smaller than the overlay.
    struct FramedOverlay : Overlay
    {
        // The 0.5 goes to the Overlay constructor. These tests only use the panel and never read
        // that value.
        FramedOverlay() : Overlay (0.5f) {}
        // Runs on every setSize, so the panel is always x 20 to 79 and y 10 to 49, whatever the
        // overlay's size. The right and bottom edges are exclusive.
        void resized() override { panel = { 20, 10, 60, 40 }; }
    };

    // A 20 x 10 orange picture. Its width of 20 lets the logo-source test tell that the overlay
    // kept this image.
    juce::Image testPicture()
    {
        // The last argument clears the pixels to transparent before the orange fill below.
        juce::Image image (juce::Image::ARGB, 20, 10, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        return image;
    }

    // Every element of the document, depth first.
    void collect (const juce::XmlElement& e, std::vector<const juce::XmlElement*>& out)
    {
        // The parent is pushed before its children, so the root comes first and every descendant
        // follows in document order.
        out.push_back (&e);

        for (auto* child : e.getChildIterator())
            collect (*child, out);
    }
}

TEST (Overlays, PressOutsideThePanelHides)
{
    FramedOverlay overlay;
    overlay.setSize (100, 60);
    SyntheticMouse mouse (overlay);

    // Each point is paired with whether the overlay should still be visible after a click there.
    // (79, 10) and (20, 49) are the last inside pixels, and (80, 30) and (50, 50) are the first
    // outside.
    struct Case { juce::Point<float> at; bool staysOpen; };
    const Case cases[] = {
        { { 50, 30 }, true }, { { 20, 10 }, true }, { { 20, 49 }, true }, { { 79, 10 }, true },
        { { 80, 30 }, false }, { { 50, 50 }, false }, { { 19, 30 }, false }, { { 50, 9 }, false }, { { 5, 5 }, false },
    };

    for (const auto& c : cases)
    {
        // Labels any failure with the point that was clicked.
        SCOPED_TRACE (c.at.toString());
        // Reopen before each click, because an outside press leaves the overlay hidden and the
        // next case would otherwise start closed.
        overlay.setVisible (true);
        mouse.click (c.at);
        EXPECT_EQ (overlay.isVisible(), c.staysOpen);
    }
}

// The about box's panel is all of it: no press inside closes it. Its fill is the editor
// background at alpha round(0.85 x 255) = 217.
TEST (Overlays, AboutBoxPanelAndFill)
{
    const auto svg = Artwork::createProductSvg();
    AboutOverlay about (svg.get(), {});
    about.setSize (1400, 451);
    // With the panel equal to the whole overlay there is no outside area, so every click below
    // must leave it visible.
    EXPECT_EQ (about.panel, about.getLocalBounds());
    EXPECT_FLOAT_EQ (about.dimAlpha, 0.85f);

    // Scale 1.0 keeps snapshot pixels one to one with component coordinates, so the sampled points
    // below are in overlay coordinates.
    const auto image = about.createComponentSnapshot (about.getLocalBounds(), true, 1.0f);
    const auto fill = image.getPixelAt (40, 300);
    EXPECT_EQ (fill.getAlpha(), 217);
    EXPECT_NEAR (fill.getRed(), 0x1d, 1);
    EXPECT_NEAR (fill.getBlue(), 0x1d, 1);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);   // rounded corner

    SyntheticMouse mouse (about);

    // Near a corner, on the right edge and at the centre: all of these are inside the panel.
    for (auto at : { juce::Point<float> (5, 5), juce::Point<float> (1395, 300), juce::Point<float> (700, 200) })
    {
        about.setVisible (true);
        mouse.click (at);
        EXPECT_TRUE (about.isVisible()) << at.toString();
    }
}

// Overlay 590 high: logo square 0.18 x 590 = 106.2 (106 pixels), name at 0.55 x 106.2.
TEST (Overlays, AboutBoxLayout)
{
    const auto svg = Artwork::createProductSvg();
    AboutOverlay about (svg.get(), {});
    about.setSize (1000, 590);

    // The logo square is 0.18 x 590 = 106.2, drawn as 106, and placed at x 446, centred across
    // 1000 within a pixel.
    EXPECT_EQ (about.logoButton->getBounds(), juce::Rectangle<int> (446, 0, 106, 106));
    // The image component takes the button's bounds, so either logo source lands in the same
    // square.
    EXPECT_EQ (about.logoImage->getBounds(), about.logoButton->getBounds());
    // The info area is the top half: 590 / 2 = 295.
    EXPECT_EQ (about.infoArea->getBounds(), juce::Rectangle<int> (0, 0, 1000, 295));
    // The name row starts directly under the logo, at y 106.
    EXPECT_EQ (about.nameLabel->getBounds(), juce::Rectangle<int> (0, 106, 1000, 73));
    EXPECT_EQ (about.versionLabel->getBounds(), juce::Rectangle<int> (0, 171, 1000, 36));
    EXPECT_EQ (about.webLink->getBounds(), juce::Rectangle<int> (0, 590 - 52, 1000, 65));
    // 58.41 = 0.55 x 106.2, and the version font below is 0.4 x 106.2 = 42.48.
    EXPECT_NEAR (about.nameLabel->getFont().getHeight(), 58.41f, 1e-3f);
    EXPECT_EQ (about.nameLabel->getFont().getTypefaceStyle(), "Bold");
    EXPECT_NEAR (about.versionLabel->getFont().getHeight(), 42.48f, 1e-3f);
    EXPECT_EQ (about.versionLabel->getFont().getTypefaceStyle(), "Light");
}

TEST (Overlays, AboutBoxTexts)
{
    // A null SVG is accepted here, because the texts and colours do not depend on the artwork.
    AboutOverlay about (nullptr, {});
    EXPECT_EQ (about.nameLabel->getText(), "VORNIX Tindrel 2");
    EXPECT_EQ (about.nameLabel->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (about.versionLabel->findColour (juce::Label::textColourId), juce::Colour (0xff00b8f8));
    EXPECT_EQ (about.webLink->findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff00b8f8));
    EXPECT_EQ (about.webLink->address, ProductInfo::getMakerWebPage());

    // The version shown is the project's.
    const auto cmake = juce::File (TINDREL_SOURCE_DIR).getChildFile ("CMakeLists.txt").loadFileAsString().toStdString();
    // The version is read from the project() call in CMakeLists.txt under TINDREL_SOURCE_DIR, so a
    // version change there that ProductInfo does not follow fails this test.
    std::smatch match;
    // ASSERT stops the test if the pattern is missing, since match[1] would otherwise be read from
    // a failed search.
    ASSERT_TRUE (std::regex_search (cmake, match, std::regex (R"(project\(\w+ VERSION ([0-9.]+))")));
    EXPECT_EQ (ProductInfo::getVersion(), juce::String (match[1].str()));
    // Only the ending is checked: any text may come before the space and the version.
    EXPECT_TRUE (about.versionLabel->getText().endsWith (" " + ProductInfo::getVersion()));
}

// With the artwork only the drawable is shown; without it the picture, centred.
TEST (Overlays, AboutBoxLogoSource)
{
    const auto svg = Artwork::createProductSvg();
    AboutOverlay withArtwork (svg.get(), testPicture());
    // With artwork, a drawable is built and used as the button's image, and the image component is
    // not added.
    EXPECT_NE (withArtwork.logoDrawable, nullptr);
    EXPECT_EQ (withArtwork.logoButton->getParentComponent(), withArtwork.infoArea.get());
    EXPECT_EQ (withArtwork.logoImage->getParentComponent(), nullptr);
    EXPECT_NE (withArtwork.logoButton->getNormalImage(), nullptr);

    // Without artwork, the picture goes to the image component instead, and the logo button is
    // left out.
    AboutOverlay withPicture (nullptr, testPicture());
    EXPECT_EQ (withPicture.logoDrawable, nullptr);
    EXPECT_EQ (withPicture.logoButton->getParentComponent(), nullptr);
    EXPECT_EQ (withPicture.logoImage->getParentComponent(), withPicture.infoArea.get());
    EXPECT_EQ (withPicture.logoImage->getImagePlacement(), juce::RectanglePlacement (juce::RectanglePlacement::centred));
    // Width 20 shows that testPicture's image was kept.
    EXPECT_EQ (withPicture.logoImage->getImage().getWidth(), 20);

    // The manager holds exactly one overlay, the about box, reachable both through the list and
    // through its named member.
    OverlaysManager manager (svg.get(), {});
    ASSERT_EQ (manager.overlays.size(), 1u);
    EXPECT_EQ (manager.overlays[0], manager.aboutOverlay.get());
}

// Our two SVG documents: parsed from memory, plain attributes (no style sheets), square,
// and they draw.
TEST (Artwork, EmbeddedSvgDocuments)
{
    // Each document paired with the view box it must declare.
    const std::pair<std::unique_ptr<juce::XmlElement>, juce::String> documents[] {
        { Artwork::createProductSvg(), "0 0 400 400" },
        { Artwork::createMakerLogoSvg(), "0 0 100 100" },
    };

    for (const auto& [svg, viewBox] : documents)
    {
        ASSERT_NE (svg, nullptr);
        EXPECT_TRUE (svg->hasTagName ("svg"));
        EXPECT_EQ (svg->getStringAttribute ("viewBox"), viewBox);
        // The last number of the view box is the height, taken as the square's side: 400 or 100.
        const auto side = svg->getStringAttribute ("viewBox").fromLastOccurrenceOf (" ", false, false).getFloatValue();

        std::vector<const juce::XmlElement*> elements;
        collect (*svg, elements);

        for (auto* e : elements)
        {
            // Every element, the root included, is checked for style sheets, class attributes and
            // embedded images.
            EXPECT_FALSE (e->hasAttribute ("style")) << e->getTagName();
            EXPECT_FALSE (e->hasAttribute ("class")) << e->getTagName();
            EXPECT_FALSE (e->hasTagName ("style"));
            EXPECT_FALSE (e->hasTagName ("image"));
        }

        const auto drawable = Artwork::createDrawable (svg.get());
        ASSERT_NE (drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        // The drawn content must span more than 80% of the side in each direction, for example
        // over 320 of 400, so an empty or tiny drawing fails.
        EXPECT_GT (bounds.getWidth(), 0.8f * side);
        EXPECT_GT (bounds.getHeight(), 0.8f * side);
    }

    // A non-svg root, text that is not XML, and a null buffer of size 0 all give null, and so does
    // a null document passed to createDrawable.
    EXPECT_EQ (Artwork::parseSvg ("<html/>", 7), nullptr);
    EXPECT_EQ (Artwork::parseSvg ("not xml", 7), nullptr);
    EXPECT_EQ (Artwork::parseSvg (nullptr, 0), nullptr);
    EXPECT_EQ (Artwork::createDrawable (nullptr), nullptr);
}
