#include "DesignRig.h"

#include "core/ParameterIndex.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

// On every page, at both sizes, every shown control lies inside its section, below the
// title row, and shown controls meet without covering each other (neighbours overlap by
// the one pixel that hides the seam).
TEST (ProductLayout, PagesTileTheirControls)
{
    for (float height : { 590.0f, 295.0f })
    {
        DesignRig rig (height);

        for (size_t p = 0; p < rig.design.pages.size(); ++p)
        {
            auto* page = rig.design.pages[p];
            rig.pageChosen ((int) p);
            SCOPED_TRACE (page->title + " at " + std::to_string ((int) height));

            std::vector<std::pair<int, juce::Rectangle<int>>> shown;

            for (const auto& entry : page->entries)
            {
                auto* section = entry.section;
                EXPECT_TRUE (page->getLocalBounds().contains (section->getBounds()));

                for (const auto& [index, control] : section->sectionContainers)
                {
                    if (! control->isVisible())
                        continue;

                    const auto bounds = control->getBounds();
                    EXPECT_FALSE (bounds.isEmpty()) << index;
                    EXPECT_TRUE (section->getLocalBounds().contains (bounds)) << index << " " << bounds.toString();
                    EXPECT_GE (bounds.getY(), section->contentBounds.getY() + (int) section->titleHeight) << index;
                    shown.emplace_back (index, bounds + section->getPosition());
                }
            }

            for (size_t i = 0; i < shown.size(); ++i)
                for (size_t j = i + 1; j < shown.size(); ++j)
                {
                    const auto overlap = shown[i].second.getIntersection (shown[j].second);
                    EXPECT_TRUE (overlap.getWidth() <= 1 || overlap.getHeight() <= 1)
                        << shown[i].first << " and " << shown[j].first << " overlap by " << overlap.toString();
                }

            writeSnapshotIfAsked (rig, page->title);
        }
    }
}

// Dimming and visibility are independent: a control hidden by a switch keeps its dimmed
// look and shows it when it comes back.
TEST (ProductLayout, HiddenControlsKeepTheirDimming)
{
    DesignRig rig;
    std::map<int, float> values { { DelayState, 0.0f }, { DelaySyncMode, 0.0f } };
    auto valueOf = [&] (int index) { return values.count (index) > 0 ? values[index] : 0.0f; };

    rig.applyValues (valueOf);
    EXPECT_TRUE (rig.find (DelaySyncTime)->dimmed);
    EXPECT_FALSE (rig.find (DelaySyncTime)->isVisible());
    EXPECT_TRUE (rig.find (DelayFreeTime)->isVisible());

    values[DelaySyncMode] = 1.0f;
    rig.applyValues (valueOf);
    EXPECT_TRUE (rig.find (DelaySyncTime)->isVisible());
    EXPECT_TRUE (rig.find (DelaySyncTime)->dimmed);
    EXPECT_FALSE (rig.find (DelayFreeTime)->isVisible());
    EXPECT_TRUE (rig.find (DelayFreeTime)->dimmed);

    // The dimmed title as the editor's tick draws it.
    EXPECT_EQ (rig.find (DelaySyncTime)->titleLabel->findColour (juce::Label::textColourId), juce::Colour (0x66ffffff));
    EXPECT_EQ (rig.find (DelayState)->titleLabel->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
}

// The header artwork draws its dark square with the accent and white marks inside.
TEST (ProductLayout, ArtworkFillsItsViewBox)
{
    TindrelDesign design;
    auto drawable = juce::Drawable::createFromSVG (*design.getHeaderImage());
    ASSERT_NE (drawable, nullptr);

    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff1c1c1c));

    int accent = 0, white = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            accent += pixel == juce::Colour (0xff00b8f8) ? 1 : 0;
            white += pixel == juce::Colours::white ? 1 : 0;
        }

    EXPECT_GT (accent, 400);
    EXPECT_GT (white, 400);

    writeSnapshotIfAsked (image, "artwork");
}
