#include "editor/BrowserLists.h"

#include "core/TextSteps.h"
#include "editor/IconPaths.h"
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

namespace
{
    constexpr juce::uint32 rowBaseColour = 0xff1d1d1d;

    const Preset* asPreset (const PresetObject* item)
    {
        return item != nullptr && item->kind == PresetObject::preset ? static_cast<const Preset*> (item) : nullptr;
    }

    const PresetDirectory* asFolder (const PresetObject* item)
    {
        return item != nullptr && item->kind == PresetObject::folder ? static_cast<const PresetDirectory*> (item) : nullptr;
    }
}

juce::String oneLineName (const juce::String& name)
{
    std::string line;
    line.reserve (name.getNumBytesAsUTF8());

    for (auto p = name.toRawUTF8(); *p != 0;)
    {
        const auto step = textSteps::at (p);
        const auto c = step.character;
        const auto isText = step.isCharacter && textSteps::isScalarValue (c);
        textSteps::append (line, ! isText ? (juce::juce_wchar) '?' : c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);
        p += step.length;
    }

    return juce::String::fromUTF8 (line.data(), (int) line.size());
}

//==============================================================================
void BrowserItemButton::paintButton (juce::Graphics& g, bool, bool)
{
    if (item == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::PathStrokeType stroke (getLineThickness (*this), juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    auto colour = juce::Colour (0xffffffff);

    if (asPreset (item) != nullptr)
    {
        // Greyed under the mouse and while pressed: 255 x 0.8333333, truncated.
        if (getState() != buttonNormal)
            colour = juce::Colour (0xffd4d4d4);

        const auto star = StarPath().createPath (0.0f, 0.0f, w, h);
        g.setColour (colour);

        // The button's state mirrors the preset's mark (set from it, toggled by a click).
        if (getToggleState())
            g.fillPath (star);

        g.strokePath (star, stroke);
        return;
    }

    const auto* folder = asFolder (item);

    if (folder == nullptr)
        return;

    g.setColour (colour);

    switch (folder->type)
    {
        case DirectoryType::all:
            break;

        case DirectoryType::user:
            // The USER folder's own picture (set once, when the catalogue is built).
            if (const auto& image = folder->packImage; image.isValid())
                g.drawImageTransformed (image, juce::AffineTransform::scale (w / (float) image.getWidth(),
                                                                             h / (float) image.getHeight()));
            break;

        case DirectoryType::favourites:
        {
            const auto star = StarPath().createPath (0.0f, 0.0f, w, h);
            g.fillPath (star);
            g.strokePath (star, stroke);
            break;
        }

        case DirectoryType::pack:
            g.strokePath (PresetPackPath().createPath (0.0f, 0.0f, w, h), stroke);
            break;
    }
}

//==============================================================================
BrowserListBoxItem::BrowserListBoxItem (BrowserListBoxItemDelegate* d)
    : delegate (d), button (std::make_unique<BrowserItemButton>())
{
    // Clicks go through to the list's row, except those on the star.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*button);

    // Installed once and reading the row's item at click time: a click can make the list
    // refresh this very row (the star's folder changed) while the handler runs.
    button->onClick = [this]
    {
        if (asPreset (item) != nullptr && delegate != nullptr)
            delegate->favouriteClicked (item, button->getToggleState());
    };
}

BrowserListBoxItem::~BrowserListBoxItem() = default;

void BrowserListBoxItem::setItem (PresetObject* newItem, const PresetManager* catalogue)
{
    item = newItem;
    button->item = newItem;

    if (newItem == nullptr)
        return;

    if (newItem->kind == PresetObject::folder)
    {
        // A click on a folder's picture selects the row.
        button->setEnabled (false);
        button->setInterceptsMouseClicks (false, false);
    }
    else
    {
        bool favourite;

        {
            const auto lock = lockCatalogueOf (catalogue);
            favourite = static_cast<const Preset*> (newItem)->favourite;
        }

        button->setEnabled (true);
        button->setInterceptsMouseClicks (true, true);
        button->setToggleState (favourite, juce::dontSendNotification);
    }

    repaint();
}

void BrowserListBoxItem::resized()
{
    const auto a = getHeight() - 2;
    button->setBounds (1, 1, a, a);
}

void BrowserListBoxItem::paint (juce::Graphics& g)
{
    if (item == nullptr)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    const auto a = h - 2;

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (UIFonts::light (juce::jlimit (0.1f, 10000.0f, 0.75f * (float) h)));
    g.drawText (oneLineName (item->name), juce::Rectangle<int> (a + 6, 1, w - 6 - a, h - 2), juce::Justification::left, true);
}

//==============================================================================
int BrowserListBoxModel::indexOf (const PresetObject* item) const noexcept
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == item)
            return (int) i;

    return -1;
}

PresetObject* BrowserListBoxModel::getItem (int row) const noexcept
{
    return row >= 0 && (size_t) row < items.size() ? items[(size_t) row] : nullptr;
}

void BrowserListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;

    auto colour = juce::Colour (selectedRowColour);

    if (! selected)
        colour = juce::Colour (rowBaseColour).brighter (row % 2 == 0 ? 0.04f : 0.08f);

    g.setColour (colour);
    g.fillRect (1, 1, width - 2, height - 2);
}

juce::Component* BrowserListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<BrowserListBoxItem*> (existing);

    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new BrowserListBoxItem (this);
    }

    rowComponent->setItem (getItem (row), catalogue);
    return rowComponent;
}

void BrowserListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    if (delegate != nullptr && lastRowSelected >= 0)
        if (auto* item = getItem (lastRowSelected))
            delegate->itemClicked (this, item, lastRowSelected);
}

void BrowserListBoxModel::favouriteClicked (PresetObject* item, bool favourite)
{
    if (delegate != nullptr)
        delegate->favouriteClicked (item, favourite);
}
