#pragma once

#include "ui/controls/UIContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// One cell of a section column: the control of a parameter, stacked below the cells
// before it. Heights and gaps are in the section's vertical units; the span is in
// multiples of the column's width, so a cell may reach over the columns after it.
struct SectionCell
{
    SectionCell (int parameterIndex, std::vector<int> alternates = {}, float size = 1.0f,
                 float gapBefore = 0.0f, float span = 1.0f)
        : parameterIndex (parameterIndex), size (size), gapBefore (gapBefore), span (span),
          alternates (std::move (alternates))
    {
    }

    int parameterIndex;
    float size;
    float gapBefore;
    float span;
    std::vector<int> alternates;   // controls given exactly the same bounds; a switch shows one
};

struct SectionColumn
{
    std::vector<SectionCell> cells;   // top to bottom
    float widthWeight = 1.0f;         // share of the section width over the sum of weights
};

// A titled, tinted panel of a page that places the controls of its cells in weighted
// columns. The editor builds the controls and files them here; the section only places
// and colours them (it owns none).
class Section : public juce::Component
{
public:
    Section (std::vector<SectionColumn> columns, std::string title, juce::Colour colour, bool noTitle);
    ~Section() override;

    // Every cell's parameter index followed by its alternates, column by column.
    std::vector<int> getParameterIndices() const;

    // Adds the control of a parameter as a visible child (a later one for the same index
    // replaces the record). The section's power switch and lamp get their bare look here.
    void addContainer (int parameterIndex, UIContainer* container);

    // After every control is added: each takes the section colour as its accent, and the
    // alternates start hidden.
    void finish();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Colour colour;
    std::string title;
    std::vector<SectionColumn> columns;
    std::unique_ptr<juce::Label> titleLabel;    // null without a title
    juce::Rectangle<int> contentBounds;         // inside the margins
    float titleHeight = 0.0f;                   // 0 without a title
    std::map<int, UIContainer*> sectionContainers;
    bool noTitle;
    bool drawBackground = true;

    // The parameter whose on/off control shows as a bare power icon without a caption, and
    // the one whose lamp shows without a caption and flashes and fades on triggers; -1
    // for none. Set before the controls are added.
    int powerSwitchIndex = -1;
    int lampIndex = -1;

private:
    UIContainer* containerAt (int parameterIndex) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Section)
};
