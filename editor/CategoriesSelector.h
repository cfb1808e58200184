#pragma once

#include "editor/PresetButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Told of every change of a selector's selection.
class CategoriesSelectorDelegate
{
public:
    virtual ~CategoriesSelectorDelegate() = default;

    // The whole selection after the change, lower case, in the order the toggles were
    // switched on.
    virtual void categoriesChanged (std::vector<juce::String> selected) = 0;
};

// One toggle's place in the selector's layout.
struct CategoryCell
{
    juce::ToggleButton* toggle = nullptr;
    float x = 0.0f;        // from the selector's left edge
    float row = 0.0f;      // row index
    float width = 0.0f;
};

// A block of pill toggles, one per preset category, whose widths follow the length of
// their texts: the browser's category filter (rows that wrap) and the save-as dialog's
// category choice (one row).
class CategoriesSelector : public juce::Component
{
public:
    CategoriesSelector();
    ~CategoriesSelector() override;

    // One toggle per name, in order, showing the name upper-cased. Once per selector.
    void createToggles (const std::vector<juce::String>& names);

    // Switches on exactly the toggles named (compared with their lower-cased text), without
    // telling the delegate; the selection becomes the given names as they are.
    void setCategories (const std::vector<juce::String>& categories);

    // Lays the toggles out for that width and returns the number of rows (0 without
    // toggles, leaving the last layout as it was). The owner calls it before it sets the
    // selector's bounds.
    size_t layoutRows (float width);

    void resized() override;

    CategoriesSelectorDelegate* delegate = nullptr;
    std::vector<juce::String> selectedCategories;
    bool singleRow = false;

    // Declared before the toggles, which use it.
    PresetButtonLookAndFeel toggleLookAndFeel;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;

    juce::Rectangle<int> layoutBounds;
    std::vector<std::vector<CategoryCell>> rows;

private:
    void toggleClicked (juce::ToggleButton& toggle, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE (CategoriesSelector)
};
