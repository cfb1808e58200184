/*
 * Shows category names as toggle buttons and keeps the selected categories in lower case.
 * createToggles makes one upper-cased toggle per name; a click updates selectedCategories and
 * reports the whole list to the delegate, while setCategories sets the toggles and the list
 * without reporting. layoutRows computes cells sized by text length, either as one row sharing the
 * width or as wrapped, centred rows. resized only places toggles from those cells, so layoutRows
 * has to run first for a new layout to show.
 */
#include "editor/CategoriesSelector.h"

#include "core/LocaleFreeText.h"

#include <algorithm>

namespace
{
    constexpr juce::uint32 toggleOffColour = 0xff1d1d1d;
    constexpr juce::uint32 toggleOnColour = 0xff00b8f8;

    // 8.5 characters of length fill a third of the width in the wrapping layout.
    constexpr float charactersPerThird = 8.5f;

    // The row starts at half the free width: width 300 with 240 used puts the first cell at x 30.
    void centreRow (std::vector<CategoryCell>& row, float width, float used)
    {
        auto x = (width - used) / 2.0f;

        for (auto& cell : row)
        {
            cell.x = x;
            x += cell.width;
        }
    }
}

CategoriesSelector::CategoriesSelector() = default;

CategoriesSelector::~CategoriesSelector()
{
    // Clears each toggle's look-and-feel so none still refers to toggleLookAndFeel when it is
    // destroyed.
    for (auto& toggle : toggles)
        toggle->setLookAndFeel (nullptr);
}

void CategoriesSelector::createToggles (const std::vector<juce::String>& names)
{
    for (const auto& name : names)
    {
        // Each button lives on the heap, so the reference captured in its onClick stays valid when
        // the vector grows.
        auto& toggle = *toggles.emplace_back (std::make_unique<juce::ToggleButton> (localeFree::toUpperCase (name)));
        toggle.setColour (juce::TextButton::buttonColourId, juce::Colour (toggleOffColour).brighter (0.04f));
        toggle.setColour (juce::TextButton::buttonOnColourId, juce::Colour (toggleOnColour));
        toggle.setColour (juce::TextButton::textColourOffId, juce::Colour (0x00000000));
        toggle.setLookAndFeel (&toggleLookAndFeel);
        addAndMakeVisible (toggle);

        // A click has flipped the toggle by the time this runs.
        toggle.onClick = [this, &toggle, name] { toggleClicked (toggle, name); };
    }
}

void CategoriesSelector::toggleClicked (juce::ToggleButton& toggle, const juce::String& name)
{
    // The name as given, lower-cased ("Bass" gives "bass"), matching what setCategories compares.
    const auto category = localeFree::toLowerCase (name);

    // Turning on appends the category; turning off removes every equal entry.
    if (toggle.getToggleState())
        selectedCategories.push_back (category);
    else
        selectedCategories.erase (std::remove (selectedCategories.begin(), selectedCategories.end(), category),
                                  selectedCategories.end());

    if (delegate != nullptr)
        delegate->categoriesChanged (selectedCategories);
}

void CategoriesSelector::setCategories (const std::vector<juce::String>& categories)
{
    for (auto& toggle : toggles)
    {
        // Lower-cased button text, so categories must be lower case to match.
        const auto text = localeFree::toLowerCase (toggle->getButtonText());
        const auto on = std::find (categories.begin(), categories.end(), text) != categories.end();
        toggle->setToggleState (on, juce::dontSendNotification);
    }

    // The list is taken as given, entries without a toggle included, and the delegate isn't told.
    selectedCategories = categories;
}

size_t CategoriesSelector::layoutRows (float width)
{
    // With no toggles, rows from before are left as they are and 0 is returned.
    if (toggles.empty())
        return 0;

    rows.clear();
    rows.emplace_back();

    // One character more than the text, as spacing; "PAD" counts as 4.
    const auto lengthOf = [] (const juce::ToggleButton& toggle) { return (float) (toggle.getButtonText().length() + 1); };

    if (singleRow)
    {
        float total = 0.0f;

        for (const auto& toggle : toggles)
            total += lengthOf (*toggle);

        float x = 0.0f;

        for (const auto& toggle : toggles)
        {
            // Example: "BASS" (5) and "PAD" (4) share a width of 90 as 50 and 40.
            const auto w = lengthOf (*toggle) / total * width;
            rows.front().push_back ({ toggle.get(), x, 0.0f, w });
            x += w;
        }

        return rows.size();
    }

    float used = 0.0f;
    float row = 0.0f;

    for (const auto& toggle : toggles)
    {
        // Example: in width 300, "BASS" takes 5 / 8.5 × 100 ≈ 58.8.
        const auto w = lengthOf (*toggle) / charactersPerThird * width / 3.0f;

        // A toggle that would reach the right edge starts a new row, even from an empty one.
        if (w + used >= width)
        {
            // Closing a row centres it; a toggle wider than the whole width leaves an empty row
            // before it, which centreRow leaves empty.
            centreRow (rows.back(), width, used);
            used = 0.0f;
            row += 1.0f;
            rows.emplace_back();
        }

        rows.back().push_back ({ toggle.get(), used, row, w });
        used += w;
    }

    centreRow (rows.back(), width, used);
    return rows.size();
}

void CategoriesSelector::resized()
{
    layoutBounds = getLocalBounds();

    if (rows.empty())
        return;

    // Rows share the height equally and each cell's row index scales by it: 3 rows in 90 give 30
    // each, with row 2 at y 60, all truncated to whole pixels.
    const auto count = (float) rows.size();
    const auto height = (float) layoutBounds.getHeight();

    for (const auto& row : rows)
        for (const auto& cell : row)
            cell.toggle->setBounds ((int) ((float) layoutBounds.getX() + cell.x),
                                    (int) (cell.row / count * height + (float) layoutBounds.getY()),
                                    (int) cell.width,
                                    (int) (height / count));
}
