/*
 * Lays out a group of switches in a grid and forwards attachment, accent colour, dimming and
 * refresh to each switch. OnOffGroupContainer makes one OnOffContainer per parameter.
 * BitFlagsGroupContainer makes one BitFlagsContainer per bit of a single integer parameter, all
 * sharing that parameter, and as a button delegate it writes either every bit set or none. Labels
 * are handed out by index, one per switch.
 */
#include "ui/controls/OnOffGroupContainer.h"

#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    std::vector<std::string> labelAt (const std::vector<std::string>& labels, size_t i)
    {
        // A switch past the end of the labels gets an empty list, which leaves its look-and-feel's
        // texts untouched.
        return i < labels.size() ? std::vector<std::string> { labels[i] } : std::vector<std::string>();
    }
}

OnOffGroupContainerBase::OnOffGroupContainerBase (ParameterBase* firstParameter, std::string n)
    : UIContainer (firstParameter, std::move (n))
{
    wantsRefresh = true;
}

void OnOffGroupContainerBase::addSwitch (std::unique_ptr<UIContainer> child)
{
    // Switches draw no title and no padding, so the grid cell they are given is the whole switch.
    child->hideTitle();
    child->padLeft = child->padRight = child->padTop = child->padBottom = false;
    addAndMakeVisible (*child);
    children.push_back (std::move (child));
}

void OnOffGroupContainerBase::resized()
{
    UIContainer::resized();

    const auto n = (int) children.size();

    if (n == 0)
        return;

    // Columns are clamped to between 1 and n, and rows are rounded up: 5 switches in 2 columns
    // need 3 rows.
    const auto c = juce::jmin (juce::jmax (1, columns), n);
    const auto r = (n + c - 1) / c;
    // Each cell starts half a margin in and is a whole margin smaller than its share, which leaves
    // one margin between neighbouring cells.
    const auto t = uiMetricsOf (*this).getMargin();
    const auto x0 = t / 2.0f + getPaddingLeft();
    const auto y0 = getPaddingTop() + titleHeight + t / 2.0f;
    const auto cw = ((float) getWidth() - getPaddingLeft() - getPaddingRight()) / (float) c;
    const auto rh = ((float) getHeight() - getPaddingTop() - getPaddingBottom() - titleHeight) / (float) r;
    const auto itemHeight = (int) (rh - t);

    for (int k = 0; k < n; ++k)
    {
        // The last switch takes the rest of its row, and no more: a span counted from the
        // number of switches alone reached past the right edge beyond two columns.
        const auto row = k / c, column = k % c;
        // Example: 5 switches in 2 columns put the last one at row 2, column 0 with span 2; in 3
        // columns it sits at row 1, column 1 with span 2.
        const auto span = k == n - 1 ? (float) (c - column) : 1.0f;
        auto& child = *children[(size_t) k];
        child.setBounds ((int) ((float) column * cw + x0), (int) ((float) row * rh + y0), (int) (span * cw - t), itemHeight);
        child.setVisible (true);
    }
}

void OnOffGroupContainerBase::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (auto& child : children)
        child->attachToState (s);
}

void OnOffGroupContainerBase::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);

    for (auto& child : children)
        child->setAccentColour (colour);
}

void OnOffGroupContainerBase::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);

    for (auto& child : children)
        child->setDimmed (shouldBeDimmed);
}

void OnOffGroupContainerBase::refresh()
{
    for (auto& child : children)
        child->refresh();
}

//==============================================================================
OnOffGroupContainer::OnOffGroupContainer (std::vector<ParameterBase*> parameters, std::string n, std::vector<std::string> labels)
    : OnOffGroupContainerBase (parameters.empty() ? nullptr : parameters.front(), std::move (n))
{
    for (size_t i = 0; i < parameters.size(); ++i)
        addSwitch (std::make_unique<OnOffContainer> (dynamic_cast<Parameter*> (parameters[i]), std::string(), labelAt (labels, i)));
}

//==============================================================================
BitFlagsGroupContainer::BitFlagsGroupContainer (Parameter* p, std::string n, std::vector<std::string> labels)
    : OnOffGroupContainerBase (p, std::move (n))
{
    // The bit count follows the maximum: a max of 7 gives log2(8) = 3 switches with masks 1, 2 and
    // 4. A max below 1, or no parameter, gives none, and the cap of 30 keeps 1 << i below the sign
    // bit.
    const auto bits = p != nullptr && p->max >= 1.0f ? juce::jmin (30, (int) std::log2 (p->max + 1.0f)) : 0;

    for (int i = 0; i < bits; ++i)
        addSwitch (std::make_unique<BitFlagsContainer> (p, std::string(), labelAt (labels, (size_t) i), 1 << i));
}

void BitFlagsGroupContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    OnOffGroupContainerBase::attachToState (s);
    // Looked up separately for the push-button action; it is null when the state has no parameter
    // of that id.
    flagsParameter = parameter != nullptr ? s.getParameter (juce::String (parameter->id)) : nullptr;
}

void BitFlagsGroupContainer::simpleButtonClicked (SimpleButtonContainer*)
{
    if (flagsParameter == nullptr || state == nullptr)
        return;

    // The range end stands for every bit set: a value at the end is cleared to 0, and any other
    // value becomes the full value, as one undo step.
    const auto all = flagsParameter->getNormalisableRange().end;
    writeAsNewTransaction (*state, *flagsParameter, getPlainValue (*flagsParameter) == all ? 0.0f : all);
}
