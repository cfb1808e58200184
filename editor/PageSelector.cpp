#include "editor/PageSelector.h"

PageSelector::PageSelector()
{
    // Tabs: the shown page as a light pill with dark text, the others as accent-tinted
    // gradients with white text large enough to read from the tab height.
    lookAndFeel.useCustomColours = true;
    lookAndFeel.onContentColour = juce::Colour (0xff1d1d1d);
    lookAndFeel.offContentColour = juce::Colour (0xffffffff);
    lookAndFeel.onFillColour = juce::Colour (0xffeee2df);
    lookAndFeel.offFillColour = juce::Colour (defaultAccentColour);
    lookAndFeel.squareBox = false;
    lookAndFeel.drawOutline = false;
    lookAndFeel.gradientWhenOff = true;
    lookAndFeel.fontFromHeight = true;
}

PageSelector::~PageSelector()
{
    for (auto& button : buttons)
        button->setLookAndFeel (nullptr);
}

void PageSelector::setup (const std::vector<std::string>& titles, int currentIndex)
{
    for (size_t i = 0; i < titles.size(); ++i)
    {
        auto button = std::make_unique<juce::ToggleButton> (juce::String::fromUTF8 (titles[i].c_str()));
        button->setLookAndFeel (&lookAndFeel);
        button->setRadioGroupId (radioGroup);

        if ((int) i == currentIndex)
            button->setToggleState (true, juce::dontSendNotification);

        // Turning a tab on also "clicks" the tab it turns off; only the tab that is on
        // now names the page.
        button->onClick = [this, index = (int) i, tab = button.get()]
        {
            if (delegate != nullptr && tab->getToggleState())
                delegate->pageChosen (index);
        };

        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    resized();
}

void PageSelector::resized()
{
    if (buttons.empty())
        return;

    const float tabWidth = (float) std::max (0, getWidth() - 2) / (float) buttons.size();
    const int tabHeight = std::max (0, getHeight() - 2);

    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((int) (1.0f + (float) i * tabWidth), 1, (int) tabWidth, tabHeight);
}
