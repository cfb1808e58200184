/*
 * Shows a choice parameter as a group of radio buttons and keeps them in step with the host
 * parameter. The constructor makes one SwitchButton per label, or per integer of the parameter's
 * range, and records the value each one stands for. A click on the button that turns on writes
 * that value, or its index scaled to 0..1 when normalised, as a new transaction. Values from the
 * state arrive in the inbox from any thread; they reach the buttons in refresh and once right
 * after attaching. One look and feel is shared by all the buttons and is taken off them before
 * they are destroyed.
 */
#include "ui/controls/RadioContainer.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    // The one radio group id all buttons share, so JUCE turns the others off when one goes on.
    constexpr int radioGroup = 1;
}

RadioContainer::RadioContainer (Parameter* p, std::string n, std::vector<std::string> labels)
    : UIContainer (p, std::move (n))
{
    // The look copies the container's colour and dimming here; the two setters below keep it in
    // step afterwards.
    lookAndFeel.accentColour = accentColour;
    lookAndFeel.dimmed = dimmed;
    lookAndFeel.squareBox = false;
    wantsRefresh = true;

    if (! labels.empty())
    {
        for (size_t i = 0; i < labels.size(); ++i)
            addButton (juce::String::fromUTF8 (labels[i].c_str()), (int) i);
    }
    else if (p != nullptr && p->textFunction)
    {
        // Integers from min up to and including max: min 0 and max 3 give four buttons valued 0 to
        // 3. A fractional max stops at its floor.
        for (int i = (int) p->min; (float) i <= p->max; ++i)
            addButton (juce::String::fromUTF8 (p->textFunction (i).c_str()), i);
    }
}

RadioContainer::~RadioContainer()
{
    // Undoes the attach made in attachToState before any member is destroyed.
    inbox.detach();

    // Each button is cleared of the shared look before the container's members go.
    for (auto& b : buttons)
        b->setLookAndFeel (nullptr);
}

void RadioContainer::addButton (const juce::String& text, int value)
{
    auto button = std::make_unique<SwitchButton> (text);
    button->setLookAndFeel (&lookAndFeel);
    button->setRadioGroupId (radioGroup, juce::dontSendNotification);
    // The captured index is the button's position in both buttons and buttonValues, fixed when it
    // is added.
    button->onClick = [this, index = buttons.size()] { buttonClicked (index); };
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));
    buttonValues.push_back (value);
}

void RadioContainer::buttonClicked (size_t index)
{
    // Turning one button on turns the others off with a click message of their own:
    // only the button that is now on writes.
    if (! buttons[index]->getToggleState() || hostParameter == nullptr || state == nullptr)
        return;

    const auto n = buttons.size();
    // Normalised: index / (count - 1), so button 2 of 5 writes 0.5 and a lone button writes 0.
    // Otherwise the button's recorded value is written.
    const auto value = normalised ? (n > 1 ? (float) index / (float) (n - 1) : 0.0f) : (float) buttonValues[index];
    writeAsNewTransaction (*state, *hostParameter, value);
}

int RadioContainer::buttonIndexFor (float value) const
{
    if (! std::isfinite (value) || buttons.empty())
        return -1;

    const auto n = (int) buttons.size();
    double index;

    // Normalised: nearest index, so 0.5 with 5 buttons gives round(2.0) = 2. Plain: the value
    // truncated toward zero, less the first button's value, so 3.7 with values from 1 gives 2.
    // This treats button values as consecutive from the first.
    if (normalised)
        index = std::round ((double) (n - 1) * value);
    else
        index = std::trunc ((double) value) - (buttonValues.empty() ? 0 : buttonValues.front());

    // Anything outside 0..n-1, such as a value below the first button's, gives -1.
    return index >= 0.0 && index < (double) n ? (int) index : -1;
}

void RadioContainer::applyArrivedValue()
{
    float value;

    if (! inbox.take (value))
        return;

    // A value no button stands for changes nothing.
    if (const auto index = buttonIndexFor (value); index >= 0)
        buttons[(size_t) index]->setToggleState (true, juce::dontSendNotification);
}

void RadioContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    // Without a bound parameter hostParameter stays null, and clicks then write nothing. The apply
    // that follows shows a value already waiting in the inbox, if any.
    hostParameter = parameter != nullptr ? inbox.attach (s, juce::String (parameter->id)) : nullptr;
    state = &s;
    applyArrivedValue();
}

void RadioContainer::refresh()
{
    applyArrivedValue();
}

void RadioContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    lookAndFeel.accentColour = colour;
}

void RadioContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    lookAndFeel.dimmed = shouldBeDimmed;
    repaint();
}

void RadioContainer::resized()
{
    UIContainer::resized();

    const auto n = (float) buttons.size();

    if (buttons.empty())
        return;

    // Neighbouring buttons are half a line thickness apart, and the title band of height T is kept
    // clear at the top.
    const auto gap = 0.5f * getLineThickness (*this);
    const auto T = titleHeight;
    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto left = getPaddingLeft(), right = getPaddingRight(), top = getPaddingTop(), bottom = getPaddingBottom();

    for (size_t k = 0; k < buttons.size(); ++k)
    {
        const auto fk = (float) k;
        float x, y, w, h;

        if (horizontal)
        {
            // Row: the width left after padding and n - 1 gaps is split evenly. With width 100, no
            // padding, gap 1 and 3 buttons, w = 98/3 ≈ 32.7 and x is 0, 33.7 and 67.3.
            w = (width - left - right - (n - 1.0f) * gap) / n;
            h = height - T - top - bottom;
            x = left + fk * w + fk * gap;
            y = top + T;
        }
        else
        {
            w = width - left - right;

            // In a column the width may be capped by the height below the title; x then centres
            // each button.
            if (squareButtons)
                w = juce::jmin (w, height - T);

            h = (height - T - top - bottom - (n - 1.0f) * gap) / n;
            x = (width - w) * 0.5f;
            y = top + T + fk * h + fk * gap;
        }

        // Positions and sizes are truncated to whole pixels.
        buttons[k]->setBounds ((int) x, (int) y, (int) w, (int) h);
    }
}
