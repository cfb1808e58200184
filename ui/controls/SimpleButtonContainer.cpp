/*
 * Wraps one push button titled with the control's name and passes its clicks to a delegate. The
 * container holds no value and hides its title band, so the button fills everything inside the
 * padding.
 */
#include "ui/controls/SimpleButtonContainer.h"

SimpleButtonContainer::SimpleButtonContainer (Parameter* p, std::string n)
    : UIContainer (p, n), button (std::make_unique<PushButton> (juce::String::fromUTF8 (n.c_str())))
{
    lookAndFeel.accentColour = accentColour;
    button->setLookAndFeel (&lookAndFeel);
    // The container listens to its own button. The destructor removes that listener and the look
    // before the button is destroyed.
    button->addListener (this);
    addAndMakeVisible (*button);
    hideTitle();
}

SimpleButtonContainer::~SimpleButtonContainer()
{
    button->removeListener (this);
    button->setLookAndFeel (nullptr);
}

void SimpleButtonContainer::resized()
{
    UIContainer::resized();

    const auto left = getPaddingLeft(), top = getPaddingTop();
    button->setBounds ((int) left, (int) top, (int) ((float) getWidth() - left - getPaddingRight()),
                       (int) ((float) getHeight() - top - getPaddingBottom()));
}

void SimpleButtonContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    lookAndFeel.accentColour = colour;
}

void SimpleButtonContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    lookAndFeel.dimmed = shouldBeDimmed;
}

void SimpleButtonContainer::buttonClicked (juce::Button*)
{
    // Without a delegate a click goes nowhere.
    if (buttonDelegate != nullptr)
        buttonDelegate->simpleButtonClicked (this);
}
