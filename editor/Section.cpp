/*
 * Places controls built elsewhere in a tinted, optionally titled panel. The constructor makes the
 * title label. addContainer records each control in sectionContainers by parameter index and gives
 * the power switch and lamp their bare look. finish applies the section colour and hides the
 * alternates. resized lays every recorded control out on a grid of column weights and vertical
 * units. Cells whose index has no recorded control are skipped everywhere, so controls may be
 * added in any order but must all be in before finish. powerSwitchIndex and lampIndex only take
 * effect if they are set before the matching addContainer call.
 */
#include "editor/Section.h"

#include "ui/controls/MeterContainers.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/UIMetrics.h"

#include <algorithm>

Section::Section (std::vector<SectionColumn> c, std::string t, juce::Colour col, bool withoutTitle)
    : colour (col), title (std::move (t)), columns (std::move (c)), noTitle (withoutTitle)
{
    // The label exists only when a title is wanted; resized checks for null before placing it.
    if (! noTitle)
    {
        titleLabel = std::make_unique<juce::Label>();
        titleLabel->setText (juce::String::fromUTF8 (toUpperCaseAscii (title).c_str()), juce::dontSendNotification);
        titleLabel->setJustificationType (juce::Justification::centred);
        titleLabel->setColour (juce::Label::textColourId, colour);
        addAndMakeVisible (*titleLabel);
    }
}

Section::~Section() = default;

std::vector<int> Section::getParameterIndices() const
{
    std::vector<int> indices;

    for (const auto& column : columns)
        for (const auto& cell : column.cells)
        {
            // Each main index comes before its own alternates, so the result follows the cell
            // order that finish and resized walk.
            indices.push_back (cell.parameterIndex);
            indices.insert (indices.end(), cell.alternates.begin(), cell.alternates.end());
        }

    return indices;
}

void Section::addContainer (int parameterIndex, UIContainer* container)
{
    // A null container is ignored, so a parameter without a built control leaves no entry and
    // later lookups return null.
    if (container == nullptr)
        return;

    addAndMakeVisible (*container);
    // A second control for the same index overwrites the record, but the first one stays a visible
    // child.
    sectionContainers[parameterIndex] = container;

    // The styling needs both the index match and the right concrete type; any other container type
    // at that index keeps its normal look.
    if (parameterIndex == powerSwitchIndex)
        if (auto* power = dynamic_cast<OnOffContainer*> (container))
        {
            power->hideTitle();
            power->lookAndFeel.onText = {};
            power->lookAndFeel.offText = {};
            power->lookAndFeel.powerStyle = true;
            power->lookAndFeel.iconMode = true;
            power->repaint();
        }

    // The lamp is hidden from the title and switched to decaying mode here, once, at the time it
    // is added.
    if (parameterIndex == lampIndex)
        if (auto* lamp = dynamic_cast<LEDContainer*> (container))
        {
            lamp->hideTitle();
            lamp->view.decaying = true;
        }
}

UIContainer* Section::containerAt (int parameterIndex) const
{
    const auto found = sectionContainers.find (parameterIndex);
    return found != sectionContainers.end() ? found->second : nullptr;
}

// Only alternates are hidden here, not main cells; a switch elsewhere is left to choose which of
// the overlapping controls shows.
void Section::finish()
{
    for (const auto& column : columns)
        for (const auto& cell : column.cells)
        {
            if (auto* container = containerAt (cell.parameterIndex))
                container->setAccentColour (colour);

            for (auto alternate : cell.alternates)
                if (auto* container = containerAt (alternate))
                {
                    container->setVisible (false);
                    container->setAccentColour (colour);
                }
        }
}

void Section::paint (juce::Graphics& g)
{
    // With drawBackground off the section paints nothing and shows its parent through it.
    if (! drawBackground)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The vertical gradient runs from alpha 0x36 at y = 1 down to alpha 0x03 at two pixels above
    // the bottom.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0x36), 0.0f, 1.0f,
                                             colour.withAlpha ((juce::uint8) 0x03), 0.0f, h - 2.0f, false));
    // The fill is inset by one pixel on each side and clamped at zero, so a section narrower than
    // two pixels draws nothing.
    g.fillRect (juce::Rectangle<float> (1.0f, 1.0f, std::max (0.0f, w - 2.0f), std::max (0.0f, h - 2.0f)));
}

void Section::resized()
{
    const auto& metrics = uiMetricsOf (*this);
    const float m = metrics.getMargin();
    // The horizontal margin is twice the vertical one; with a margin of 5, a 200 by 120 section
    // gets contentBounds {10, 5, 180, 110}.
    const int marginX = (int) (2.0f * m);
    const int marginY = (int) m;

    contentBounds = { marginX, marginY, std::max (0, getWidth() - 2 * marginX), std::max (0, getHeight() - 2 * marginY) };

    // titleHeight is reset on every layout so that a section without a title leaves no title row
    // in the grid below.
    titleHeight = 0.0f;

    if (! noTitle && titleLabel != nullptr)
    {
        auto font = metrics.getUIFont();
        // The title font is 1.5 times the UI font, clamped to 0.1..10000; a 12 px UI font gives 18
        // px and a row of 19.8 px, of which the label gets 19.
        font.setHeight (juce::jlimit (0.1f, 10000.0f, 1.5f * font.getHeight()));
        titleHeight = 1.1f * font.getHeight();
        titleLabel->setFont (font);
        titleLabel->setBounds (contentBounds.getX(), contentBounds.getY(), contentBounds.getWidth(), (int) titleHeight);
    }

    // Widths are shared by weight across all columns, while the vertical unit comes from the
    // tallest column; Peak size 2 above Volume size 1 gives 3 units.
    float totalWeight = 0.0f;
    float units = 0.0f;

    for (const auto& column : columns)
    {
        totalWeight += column.widthWeight;

        float columnUnits = 0.0f;
        for (const auto& cell : column.cells)
            columnUnits += cell.size + cell.gapBefore;

        units = std::max (units, columnUnits);
    }

    // With no columns or only zero-sized cells there is no grid; the title is still placed, but
    // the controls keep their old bounds.
    if (totalWeight <= 0.0f || units <= 0.0f)
        return;

    const float unitWidth = (float) contentBounds.getWidth() / totalWeight;
    // Example: two weight-1 columns in 180 px give unitWidth 90; 3 units in 110 px minus a 20 px
    // title give unitHeight 30.
    const float unitHeight = ((float) contentBounds.getHeight() - titleHeight) / units;
    float weightBefore = 0.0f;

    for (const auto& column : columns)
    {
        const float x = (float) contentBounds.getX() + unitWidth * weightBefore;
        float position = 0.0f;

        for (const auto& cell : column.cells)
        {
            // A gap moves the cell down without placing anything, so the cell lands beside a
            // taller cell of a neighbouring column.
            position += cell.gapBefore;

            // One pixel more than the unit share each way, so neighbours overlap and no
            // seam shows between them.
            const juce::Rectangle<int> bounds ((int) x, (int) (position * unitHeight + (float) contentBounds.getY() + titleHeight),
                                               std::max (0, (int) (cell.span * column.widthWeight * unitWidth + 1.0f)),
                                               std::max (0, (int) (cell.size * unitHeight + 1.0f)));

            if (auto* container = containerAt (cell.parameterIndex))
                container->setBounds (bounds);

            // Alternates get the same rectangle as the main cell, so all of them overlap exactly;
            // which one shows is left to visibility.
            for (auto alternate : cell.alternates)
                if (auto* container = containerAt (alternate))
                    container->setBounds (bounds);

            // Continuing the example: the second cell of column two sits at x = 100, y = 1 * 30 +
            // 5 + 20 = 55, and is 91 by 31 px.
            position += cell.size;
        }

        // The width of a spanning cell uses its own column's weight, so a span covers the
        // following columns exactly only when their weights are equal.
        weightBefore += column.widthWeight;
    }
}
