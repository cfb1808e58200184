#pragma once

#include "presets/PresetDirectory.h"
#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>
#include <vector>

// The preset browser reads the fields of presets and folders that the preset manager's
// worker threads change (favourite marks, categories, a folder's preset list) under the
// manager's catalogue lock. Without a manager nothing runs in the background and the
// fields are read as they are.
inline std::unique_lock<std::recursive_mutex> lockCatalogueOf (const PresetManager* catalogue)
{
    return catalogue != nullptr ? catalogue->lockCatalogue() : std::unique_lock<std::recursive_mutex>();
}

class BrowserListBoxModel;

// A preset's or folder's name as one line of text, to be edited. The name is a file name,
// which may hold line ends and other control characters (each shows as a space) and bytes
// that are no UTF-8 text (each character they make, or byte, shows as "?").
juce::String oneLineName (const juce::String& name);

// The name as oneLineName gives it, but with each byte that is no UTF-8 text kept as the
// character JUCE decodes it to (U+DC80..U+DCFF), which drawName draws.
juce::String oneLineNameWithBytes (const juce::String& name);

// Draws a name on one line in the graphics' font and colour, as drawText draws text, ended
// by "..." where it is too long. The typeface draws the same box for every byte that is no
// UTF-8 text, and "?" is text too: each such byte is drawn as its two hex digits in a box of
// its own, so that names that differ in their bytes look different.
void drawName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int> area, juce::Justification justification);

// Told of the rows the user picks and the stars the user clicks (the preset browser).
class BrowserListBoxModelDelegate
{
public:
    virtual ~BrowserListBoxModelDelegate() = default;

    virtual void itemClicked (BrowserListBoxModel* model, PresetObject* item, int row) = 0;

    // A preset's star was clicked; favourite is the mark the star now shows. The mark
    // itself is set by the preset manager, under its lock, on the way up.
    virtual void favouriteClicked (PresetObject* item, bool favourite) = 0;
};

// Told of a row's star (the list's model).
class BrowserListBoxItemDelegate
{
public:
    virtual ~BrowserListBoxItemDelegate() = default;
    virtual void favouriteClicked (PresetObject* item, bool favourite) = 0;
};

// The square at the left of a row: a preset's favourite star, which a click toggles, or a
// picture of the folder's kind, which lets clicks through to the row.
class BrowserItemButton : public juce::ToggleButton
{
public:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    PresetObject* item = nullptr;
};

// One row: the item's button and its name.
class BrowserListBoxItem : public juce::Component
{
public:
    explicit BrowserListBoxItem (BrowserListBoxItemDelegate* delegate);
    ~BrowserListBoxItem() override;

    // Shows that item (none for a row past the end). A preset's star takes its mark, read
    // under the catalogue's lock.
    void setItem (PresetObject* item, const PresetManager* catalogue = nullptr);

    void paint (juce::Graphics& g) override;
    void resized() override;

    BrowserListBoxItemDelegate* const delegate;
    PresetObject* item = nullptr;
    const std::unique_ptr<BrowserItemButton> button;
};

// The model of one list of the browser: a copy of the folder or preset pointers the
// preset manager owns. It paints the row backgrounds, makes the rows and reports the
// selected row and star clicks.
class BrowserListBoxModel : public juce::ListBoxModel,
                            public BrowserListBoxItemDelegate
{
public:
    void setItems (std::vector<PresetObject*> newItems) { items = std::move (newItems); }

    // The first row showing that object; -1 when it is not listed.
    int indexOf (const PresetObject* item) const noexcept;

    PresetObject* getItem (int row) const noexcept;

    int getNumRows() override { return (int) items.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void favouriteClicked (PresetObject* item, bool favourite) override;

    BrowserListBoxModelDelegate* delegate = nullptr;
    const PresetManager* catalogue = nullptr;
    std::vector<PresetObject*> items;

    static constexpr juce::uint32 selectedRowColour = 0xff00b8f8;
};
