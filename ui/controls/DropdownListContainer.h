#pragma once

#include "ui/controls/ComboBoxLookAndFeel.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A choice parameter as its current option text between a previous and a next arrow;
// clicking the text opens a pop-up list of every option. The arrows wrap around.
//
// Item texts are the parameter's text function's, else the given labels (CamelCase split
// into words). Values, when given, colour the items one by one (whole numbers read as
// ARGB); an item whose value is no colour takes the accent.
//
// Parameter changes from any thread land in an inbox; refresh (the owner's timer) shows
// them. Every user choice is one undo step; choosing the option already held writes
// nothing.
class DropdownListContainer : public UIContainer
{
public:
    DropdownListContainer (ParameterBase* parameter, std::string name, std::vector<std::string> labels,
                           std::vector<double> values);
    ~DropdownListContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // The arrows: one option on, one option back, wrapping at either end.
    void stepForward();
    void stepBack();

    // Colours the items one by one from now on (items beyond the list take the accent);
    // a later accent colour no longer recolours them.
    void setItemColours (std::vector<juce::Colour> colours);

    // A label as listed: a space before every upper-case letter but the first (unless
    // one is there already).
    static juce::String spacedLabel (const std::string& label);

    Parameter* sourceParameter = nullptr;
    bool showArrows = true;     // an owner that clears it also hides the arrow buttons, then lays out again
    bool perItemColours = false;
    ComboBoxLookAndFeel lookAndFeel;    // declared before the widgets that draw through it
    juce::RangedAudioParameter* hostParameter = nullptr;
    juce::StringArray items;
    int currentIndex = 0;       // the item shown; outside the items: none
    bool pending = false;       // refresh must show currentIndex

    juce::Label label;
    juce::ComboBox comboBox;    // draws nothing itself; opens the pop-up (not on a right click)
    CustomArrowButton previousButton { "previous", 0.5f, juce::Colour (defaultAccentColour) };
    CustomArrowButton nextButton { "next", 0.0f, juce::Colour (defaultAccentColour) };

private:
    void addItems();
    void choose (int index);
    void applyArrivedValue();
    void selected();

    std::vector<std::optional<juce::Colour>> itemColours;   // none: the item takes the accent
    ParameterInbox inbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropdownListContainer)
};
