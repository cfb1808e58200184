/*
 * Shows a choice parameter as an option text with wrapping arrows and a pop-up list. The item
 * texts are fixed at construction, and addItems gives each item the combo id index + 1, since id 0
 * means no selection. The arrows and the pop-up all lead to choose, which writes the new index to
 * the host parameter. The shown text and selection change only in refresh, which reads arrived
 * values from the inbox into currentIndex and acts when pending is set. A change of accent or item
 * colours rebuilds the menu and sets pending, so the selection is restored.
 */
#include "ui/controls/DropdownListContainer.h"

#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueIndex.h"

#include <algorithm>
#include <cmath>

DropdownListContainer::DropdownListContainer (ParameterBase* p, std::string n, std::vector<std::string> labels,
                                              std::vector<double> values)
    : UIContainer (p, std::move (n)), sourceParameter (dynamic_cast<Parameter*> (p))
{
    wantsRefresh = true;

    if (sourceParameter != nullptr && sourceParameter->textFunction)
    {
        // One item per whole number from min to max inclusive: a range of 0..3 gives four items,
        // with texts from the text function.
        for (auto i = (int) sourceParameter->min; (float) i <= sourceParameter->max; ++i)
            items.add (juce::String::fromUTF8 (sourceParameter->textFunction (i).c_str()));
    }
    else
    {
        for (const auto& l : labels)
            items.add (spacedLabel (l));
    }

    // Any values at all switch to per-item colours; a value that is no colour yields an empty
    // entry, and that item takes the accent.
    perItemColours = ! values.empty();

    for (auto v : values)
        itemColours.push_back (colourFromValue (v));

    addItems();

    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    label.setColour (juce::Label::textColourId, accentColour);
    lookAndFeel.displayColour = accentColour;
    comboBox.setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (label);
    addAndMakeVisible (comboBox);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);

    // Both arrows are drawn in the accent colour given at construction.
    previousButton.arrowColour = nextButton.arrowColour = accentColour;
    previousButton.repaint();
    nextButton.repaint();

    previousButton.onClick = [this] { stepBack(); };
    nextButton.onClick = [this] { stepForward(); };
    comboBox.onChange = [this] { selected(); };
}

DropdownListContainer::~DropdownListContainer()
{
    // The change handler is dropped before the items are cleared, so clearing cannot call back
    // into choose. The look-and-feel pointer is reset before the members are destroyed.
    inbox.detach();
    comboBox.onChange = nullptr;
    comboBox.clear (juce::dontSendNotification);
    comboBox.setLookAndFeel (nullptr);
}

juce::String DropdownListContainer::spacedLabel (const std::string& text)
{
    std::string spaced;

    // Only ASCII A to Z counts as upper case. "LowPass" becomes "Low Pass", and "ABC" becomes "A B
    // C".
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A label that already has its spaces keeps them single ("Tan H").
        if (i > 0 && text[i] >= 'A' && text[i] <= 'Z' && text[i - 1] != ' ')
            spaced += ' ';

        spaced += text[i];
    }

    return juce::String::fromUTF8 (spaced.c_str());
}

void DropdownListContainer::addItems()
{
    auto* menu = comboBox.getRootMenu();

    for (int i = 0; i < items.size(); ++i)
    {
        // Items past the colour list, and every item when perItemColours is off, take the current
        // accent.
        const auto given = perItemColours && (size_t) i < itemColours.size() ? itemColours[(size_t) i] : std::nullopt;
        const auto colour = given.value_or (accentColour);
        menu->addColouredItem (i + 1, items[i], colour, true, false);
    }
}

void DropdownListContainer::setItemColours (std::vector<juce::Colour> colours)
{
    itemColours.assign (colours.begin(), colours.end());
    perItemColours = true;
    // Clearing drops the selection; the pending flag set below makes refresh restore it.
    comboBox.clear (juce::dontSendNotification);
    addItems();
    pending = true;     // select the shown item again
}

void DropdownListContainer::resized()
{
    UIContainer::resized();

    const auto t = uiMetricsOf (*this).getLineThickness();
    const auto gap = 2.0f * t;
    const auto width = (float) getWidth();
    const auto top = titleHeight;
    const auto depth = (float) getHeight() - top;
    // The arrow width is the smallest of 18 line thicknesses, 80% of the depth and a quarter of
    // the width. For example, thickness 1, depth 30 and width 200 give 18.
    const auto arrow = showArrows ? std::min ({ 18.0f * t, 0.8f * depth, 0.25f * width }) : 0.0f;

    previousButton.setBounds ((int) gap, (int) top, (int) arrow, (int) depth);
    nextButton.setBounds ((int) (width - arrow), (int) top, (int) arrow, (int) depth);
    label.setBounds ((int) (arrow + gap), (int) top, (int) (width - 2.0f * arrow - 2.0f * gap), (int) (depth - gap));
    label.setFont (getUIFont (*this));
    // The combo box spans the whole row beneath the others. Clicks on the label, which takes none,
    // fall through to it.
    comboBox.setBounds (0, (int) top, (int) width, (int) depth);
}

void DropdownListContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    // Without a source parameter nothing is attached, but refresh still shows item currentIndex,
    // which starts at 0.
    if (sourceParameter != nullptr)
        hostParameter = inbox.attach (s, juce::String (sourceParameter->id));
    else
        pending = true;
}

void DropdownListContainer::setAccentColour (juce::Colour colour)
{
    // Only items that take the accent are rebuilt, and only when the colour really changes.
    // accentColour is set before addItems, so they pick up the new colour.
    if (! perItemColours && colour != accentColour)
    {
        comboBox.clear (juce::dontSendNotification);
        accentColour = colour;
        addItems();
        pending = true;     // select the shown item again
    }

    accentColour = colour;
    // The stored accent stays undimmed, and dimming applies only to what is drawn. This lets
    // setDimmed pass the same colour in without rebuilding the items.
    lookAndFeel.displayColour = dimmedIf (colour, dimmed);
    label.setColour (juce::Label::textColourId, lookAndFeel.displayColour);
    previousButton.arrowColour = nextButton.arrowColour = lookAndFeel.displayColour;
    previousButton.repaint();
    nextButton.repaint();
}

void DropdownListContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    setAccentColour (accentColour);
}

void DropdownListContainer::applyArrivedValue()
{
    float value = 0.0f;

    if (inbox.take (value))
    {
        // The arrived value becomes an item index through indexForValue.
        currentIndex = indexForValue (value, items.size());
        pending = true;
    }
}

void DropdownListContainer::refresh()
{
    applyArrivedValue();

    if (! pending)
        return;

    // An index outside the items shows empty text and selects id 0, meaning nothing.
    label.setText (juce::isPositiveAndBelow (currentIndex, items.size()) ? items[currentIndex] : juce::String(),
                   juce::dontSendNotification);
    comboBox.setSelectedId (juce::isPositiveAndBelow (currentIndex, items.size()) ? currentIndex + 1 : 0,
                            juce::dontSendNotification);
    pending = false;
}

void DropdownListContainer::stepForward()
{
    // Arrived values are taken first, so a step starts from the parameter's latest value rather
    // than a stale index.
    applyArrivedValue();
    const auto next = currentIndex + 1;
    // Past the last item, or from any index outside the list, a step forward lands on item 0.
    choose (next >= items.size() || next < 0 ? 0 : next);
}

void DropdownListContainer::stepBack()
{
    applyArrivedValue();
    const auto previous = currentIndex - 1;
    // From item 0 a step back goes to the last item. With no items that is -1, which choose
    // rejects.
    choose (previous < 0 || previous >= items.size() ? items.size() - 1 : previous);
}

void DropdownListContainer::selected()
{
    // Id 0, meaning nothing selected, writes nothing.
    if (const auto id = comboBox.getSelectedId(); id > 0)
        choose (id - 1);
}

void DropdownListContainer::choose (int index)
{
    // An index outside the items, including any index when the list is empty, is ignored.
    if (! juce::isPositiveAndBelow (index, items.size()))
        return;

    // Without attachment the choice only moves currentIndex, which the next arrow step starts
    // from; the shown text does not change.
    currentIndex = index;

    // The label follows when the parameter reports back.
    if (hostParameter != nullptr && state != nullptr)
        writeAsNewTransaction (*state, *hostParameter, (float) index);
}
