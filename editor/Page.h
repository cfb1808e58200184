#pragma once

#include "editor/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// A section's place on its page: its share of the page width within its row, and, for
// pages that stack rows, its row, its share of the height and the entry whose left edge
// and bottom start the row.
struct PageSectionEntry
{
    PageSectionEntry (Section* section, float widthWeight, int row = 0, float heightWeight = 1.0f, int column = 0)
        : section (section), widthWeight (widthWeight), row (row), heightWeight (heightWeight), column (column)
    {
    }

    Section* section;
    float widthWeight;
    int row;
    float heightWeight;
    int column;
};

// One page of the editor (one tab): its sections side by side, in rows when the entries
// say so. The page owns none of its sections.
class Page : public juce::Component
{
public:
    Page (std::vector<PageSectionEntry> entries, std::string title);
    ~Page() override;

    void resized() override;

    std::vector<PageSectionEntry> entries;
    std::string title;
    float totalWidthWeight = 0.0f;    // the largest sum of width weights over the rows
    float totalHeightWeight = 0.0f;   // the sum over the rows of each row's smallest height weight

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Page)
};
