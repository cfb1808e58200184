/*
 * Builds three sliders, three knobs, a scale selector and a hidden on/off switch over the first
 * parameters, and shows only the rows an owner passes to setRows. Row heights come from weights:
 * layoutRows stacks the rows by their share of the summed weight, and rowAt walks the same sums to
 * find the row under a point. Values arrive from any thread in one ParameterInbox per parameter,
 * and refresh, on the owner's timer, takes them. applyValue then writes a fixed text into the
 * matching row, using the mode table's entry for modeKey. Until attachToState runs, no inbox
 * listens and hostParameters is empty.
 */
#include "ui/controls/MutableContainer.h"

#include "ui/controls/ValueIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <typeinfo>

namespace
{
    // Null for an index past the end, so a container given fewer than three parameters still
    // creates every child, bound to nothing.
    Parameter* parameterAt (const std::vector<Parameter*>& parameters, size_t i)
    {
        return i < parameters.size() ? parameters[i] : nullptr;
    }
}

MutableContainer::MutableContainer (std::vector<Parameter*> ps, std::string n)
    : UIContainer (parameterAt (ps, 0), std::move (n)), parameters (std::move (ps))
{
    wantsRefresh = true;    // its parameters' values wait in inboxes
    // The title band is switched off completely (no text, no height, hidden label), so the rows
    // get the full height.
    showTitle = false;
    titleHeight = 0.0f;
    titleLabel->setVisible (false);

    // Children are made for minimumParameterCount slots whatever the number of parameters passed,
    // and they are named 1, 2 and 3.
    for (size_t i = 0; i < minimumParameterCount; ++i)
    {
        const auto childName = std::to_string (i + 1);
        sliders.push_back (std::make_unique<SliderContainer> (parameterAt (parameters, i), childName, std::vector<std::string> {}));
        knobs.push_back (std::make_unique<KnobContainer> (parameterAt (parameters, i), childName, std::vector<std::string> {}));
    }

    // The scale selector and the switch both read parameters[1]; the switch is attached to the
    // state but never added as a child component.
    scaleRadio = std::make_unique<RadioContainer> (parameterAt (parameters, 1), std::string(),
                                                   std::vector<std::string> { "Chrom", "Major", "Minor" });
    scaleRadio->normalised = true;
    onOffSwitch = std::make_unique<OnOffContainer> (parameterAt (parameters, 1), std::string(),
                                                    std::vector<std::string> { "ON", "OFF" });

    for (auto& s : sliders)
        children.push_back (s.get());

    for (auto& k : knobs)
        children.push_back (k.get());

    children.push_back (scaleRadio.get());

    // addChildComponent leaves each child hidden; only setRows makes any of them visible.
    for (auto* child : children)
    {
        addChildComponent (*child);
        child->setAccentColour (accentColour);
    }

    // One inbox per passed parameter, null entries included, so inboxes[i], hostParameters[i] and
    // parameters[i] share an index.
    for (size_t i = 0; i < parameters.size(); ++i)
        inboxes.push_back (std::make_unique<ParameterInbox>());
}

MutableContainer::~MutableContainer()
{
    // Detaching first means no listener call is still writing into an inbox while it is destroyed.
    for (auto& inbox : inboxes)
        inbox->detach();
}

void MutableContainer::setRows (std::vector<Row> newRows)
{
    // A component in both the old and the new list ends up visible, because the second loop shows
    // it again.
    for (auto& row : rows)
        row.component->setVisible (false);

    rows = std::move (newRows);

    for (auto& row : rows)
        row.component->setVisible (true);

    layoutRows();
}

void MutableContainer::resized()
{
    layoutRows();
}

void MutableContainer::layoutRows()
{
    // Example: weights 1, 2 and 1 in 200 pixels give a total of 4, tops at 0, 50 and 150, and
    // heights 50, 100 and 50. A zero total leaves all bounds unchanged and avoids dividing by
    // zero.
    const auto total = std::accumulate (rows.begin(), rows.end(), 0.0f, [] (float sum, const Row& r) { return sum + r.weight; });

    if (total <= 0.0f)
        return;

    const auto height = (float) getHeight();
    float above = 0.0f;

    for (auto& row : rows)
    {
        // Each top is computed from the running weight sum rather than by adding rounded heights,
        // so truncation does not accumulate down the column.
        row.component->setBounds (0, (int) (height * above / total), std::max (0, getWidth()),
                                  std::max (0, (int) (height * row.weight / total)));
        above += row.weight;
    }
}

int MutableContainer::rowAt (float y) const
{
    const auto total = std::accumulate (rows.begin(), rows.end(), 0.0f, [] (float sum, const Row& r) { return sum + r.weight; });
    float upTo = 0.0f;

    // With the same weights 1, 2 and 1 in 200 pixels, y 60 passes the first bound of 50 and falls
    // below 150, giving row 1. A y at or below the bottom, or a zero total, gives -1.
    for (size_t i = 0; i < rows.size() && total > 0.0f; ++i)
    {
        upTo += rows[i].weight;

        if ((float) getHeight() * upTo / total > y)
            return (int) i;
    }

    return -1;
}

const std::vector<MutableRowDescription>* MutableContainer::currentDescriptions() const
{
    if (modeTable == nullptr)
        return nullptr;

    const auto found = modeTable->find (modeKey);
    return found != modeTable->end() ? &found->second : nullptr;
}

void MutableContainer::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || delegate == nullptr)
        return;

    const auto* descriptions = currentDescriptions();
    const auto index = rowAt (e.position.y);

    // The row index is used directly as the index into the descriptions and into parameters.
    if (descriptions == nullptr || index < 0 || (size_t) index >= descriptions->size())
        return;

    const auto& description = (*descriptions)[(size_t) index];
    const auto& d = description.display;
    std::vector<ControlEditorParameterInfo> entries;
    entries.emplace_back (juce::String::fromUTF8 (description.title.c_str()), parameterAt (parameters, (size_t) index),
                          d.defaultValue, d.unit, d.rangeMin, d.rangeMax, d.convertToValue, d.convertToDisplay);
    delegate->showControlEditor (std::move (entries));
}

void MutableContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (auto* child : children)
        child->attachToState (s);

    // The switch is not in children, so it is attached separately.
    onOffSwitch->attachToState (s);

    hostParameters.clear();

    // Each inbox attach replaces its previous listener and posts the current value, so the next
    // refresh shows it; a null parameter or unknown id gives a null host parameter.
    for (size_t i = 0; i < parameters.size(); ++i)
        hostParameters.push_back (parameters[i] != nullptr ? inboxes[i]->attach (s, juce::String (parameters[i]->id)) : nullptr);
}

void MutableContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);

    for (auto* child : children)
        child->setAccentColour (colour);
}

void MutableContainer::applyValue (size_t i, float value)
{
    const auto* descriptions = currentDescriptions();

    if (i >= rows.size() || descriptions == nullptr || i >= descriptions->size() || ! std::isfinite (value))
        return;

    const auto& d = (*descriptions)[i].display;
    auto shown = value;

    // Without a conversion the value is treated as normalised and mapped linearly: 0.25 in a range
    // of 20 to 100 shows 40.
    if (d.convertToDisplay != nullptr)
        d.convertToDisplay (d.rangeMin, d.rangeMax, &shown, 1);
    else
        shown = d.rangeMin + value * (d.rangeMax - d.rangeMin);

    // The dim state reads the dim row's host parameter directly, not the arrived value. That row
    // is dimmed while the value is 0, and never dimmed when there is no host parameter.
    if (d.dimTarget >= 0 && (size_t) d.dimTarget < rows.size())
    {
        const auto* host = i < hostParameters.size() ? hostParameters[i] : nullptr;
        rows[(size_t) d.dimTarget].component->setDimmed (host != nullptr && getPlainValue (*host) == 0.0f);
    }

    auto* component = rows[i].component;

    // Exact type match: only plain slider and knob containers get the fixed text, and any other
    // row, subclasses included, is left as it is.
    if (typeid (*component) == typeid (SliderContainer) || typeid (*component) == typeid (KnobContainer))
    {
        auto* slider = static_cast<SliderContainer*> (component);
        // One decimal place plus the unit, so 40 with the unit dB shows as 40.0dB.
        slider->lookAndFeel.fixedText = juce::String (shown, 1) + d.unit;
        slider->repaint();
    }
}

void MutableContainer::refresh()
{
    // Values are applied before the rows refresh themselves, at most one (the newest) per
    // parameter per tick.
    for (size_t i = 0; i < inboxes.size(); ++i)
        if (float value; inboxes[i]->take (value))
            applyValue (i, value);

    for (auto& row : rows)
        row.component->refresh();
}
