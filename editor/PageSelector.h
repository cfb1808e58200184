#pragma once

#include "ui/controls/ButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

// Told which page tab the user clicked (the editor, which then shows that page).
class PageSelectorDelegate
{
public:
    virtual ~PageSelectorDelegate() = default;
    virtual void pageChosen (int index) = 0;
};

// The row of page tabs: one radio toggle per page, equally wide, in one shared look.
class PageSelector : public juce::Component
{
public:
    PageSelector();
    ~PageSelector() override;

    // One tab per title, in order; the tab at currentIndex starts on (none when the index
    // names no tab).
    void setup (const std::vector<std::string>& titles, int currentIndex);

    void resized() override;

    PageSelectorDelegate* delegate = nullptr;

    // Declared before the tabs, which draw through it, so that it outlives them.
    ButtonLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<juce::ToggleButton>> buttons;

    static constexpr int radioGroup = 1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageSelector)
};
