/*
 * Turns a parameter into one switch button whose state comes from an inbox. On attach and on each
 * refresh, the newest arrived value is shown on the button without notification. A click first
 * takes any waiting value, then flips the switch and writes the parameter as its own undo step.
 * BitFlagsContainer reuses this with a mask: it reads one bit of an integer value and toggles only
 * that bit.
 */
#include "ui/controls/OnOffContainer.h"

#include <cmath>

OnOffContainer::OnOffContainer (Parameter* p, std::string n, std::vector<std::string> labels)
    : UIContainer (p, std::move (n)), button (std::make_unique<SwitchButton>())
{
    // Shown in its default state until the parameter state is attached.
    button->setToggleState (p != nullptr && p->defaultValue != 0.0f, juce::dontSendNotification);

    // Any other label count leaves the look-and-feel's texts as they are.
    if (labels.size() == 2)
    {
        lookAndFeel.onText = juce::String::fromUTF8 (labels[0].c_str());
        lookAndFeel.offText = juce::String::fromUTF8 (labels[1].c_str());
    }
    else if (labels.size() == 1)
    {
        lookAndFeel.onText = lookAndFeel.offText = juce::String::fromUTF8 (labels[0].c_str());
    }

    lookAndFeel.accentColour = accentColour;
    lookAndFeel.dimmed = dimmed;
    button->setLookAndFeel (&lookAndFeel);
    button->onClick = [this] { toggle(); };
    addAndMakeVisible (*button);
    wantsRefresh = true;
}

OnOffContainer::~OnOffContainer()
{
    // Listening stops, and the look-and-feel is released from the button, before the members are
    // destroyed.
    inbox.detach();
    button->setLookAndFeel (nullptr);
}

void OnOffContainer::resized()
{
    UIContainer::resized();
    button->setBounds (getContentArea());
}

void OnOffContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    // The inbox posts the current value during attach, so applyArrivedValue below shows it at
    // once.
    hostParameter = parameter != nullptr ? inbox.attach (s, juce::String (parameter->id)) : nullptr;
    state = &s;
    applyArrivedValue();
}

void OnOffContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    lookAndFeel.accentColour = colour;
}

void OnOffContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    lookAndFeel.dimmed = shouldBeDimmed;
    repaint();
}

void OnOffContainer::refresh()
{
    applyArrivedValue();
}

bool OnOffContainer::isOnAt (float value) const
{
    // Rounds first, so 0.4 reads as off and 0.6 as on; NaN and infinities read as off.
    return std::isfinite (value) && std::round (value) != 0.0f;
}

bool OnOffContainer::applyArrivedValue()
{
    float value;

    if (! inbox.take (value))
        return false;

    // isOn holds the last shown state, and toggle flips from it.
    isOn = isOnAt (value);
    button->setToggleState (isOn, juce::dontSendNotification);
    return true;
}

void OnOffContainer::toggle()
{
    // The switch flips from what the parameter holds now, even if the tick that shows
    // a host change has not run yet.
    applyArrivedValue();
    isOn = ! isOn;
    button->setToggleState (isOn, juce::dontSendNotification);

    // Without an attached state the button flips on screen only and nothing is written.
    if (hostParameter != nullptr && state != nullptr)
        writeAsNewTransaction (*state, *hostParameter, isOn ? 1.0f : 0.0f);
}

//==============================================================================
BitFlagsContainer::BitFlagsContainer (Parameter* p, std::string n, std::vector<std::string> labels, int mask)
    : OnOffContainer (p, std::move (n), std::move (labels)), bitMask (mask)
{
    // Overrides the base constructor's default state, which tested the whole value, with this
    // switch's own bit.
    button->setToggleState (p != nullptr && ((int) p->defaultValue & bitMask) != 0, juce::dontSendNotification);
}

bool BitFlagsContainer::isOnAt (float value) const
{
    // Example: mask 4 and value 6.2 round to 6, binary 110, so the switch is on.
    return std::isfinite (value) && ((int) std::round (value) & bitMask) != 0;
}

void BitFlagsContainer::toggle()
{
    applyArrivedValue();

    // With no state, nothing is written, and the button is set back to the unchanged isOn.
    if (hostParameter == nullptr || state == nullptr)
    {
        button->setToggleState (isOn, juce::dontSendNotification);
        return;
    }

    // The bit is changed in the parameter's current value, so bits other switches set are kept:
    // with value 5 and mask 2 currently off, the write is 7.
    auto v = (int) getPlainValue (*hostParameter);
    v = isOn ? (v & ~bitMask) : (v | bitMask);
    isOn = ! isOn;
    button->setToggleState (isOn, juce::dontSendNotification);
    writeAsNewTransaction (*state, *hostParameter, (float) v);
}
