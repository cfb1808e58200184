/*
 * Lays out a page's sections by weight. The constructor makes each section a child and reduces the
 * entries to two totals. resized() divides the page's pixel size by those totals, placing entries
 * in entry order, left to right.
 */
#include "editor/Page.h"

#include <algorithm>
#include <map>

Page::Page (std::vector<PageSectionEntry> e, std::string t) : entries (std::move (e)), title (std::move (t))
{
    struct Row
    {
        float widthSum = 0.0f;
        float heightWeight = 0.0f;
        bool any = false;
    };

    // The map keeps row numbers sorted and holds only rows that have entries, so a gap in the
    // numbering adds no height.
    std::map<int, Row> rows;

    for (const auto& entry : entries)
    {
        if (entry.section != nullptr)
            addAndMakeVisible (*entry.section);

        auto& row = rows[entry.row];
        row.widthSum += entry.widthWeight;
        // The first entry of a row takes its own height weight, since a minimum against the
        // initial 0 would always stay 0; later entries can only lower it.
        row.heightWeight = row.any ? std::min (row.heightWeight, entry.heightWeight) : entry.heightWeight;
        row.any = true;
    }

    for (const auto& [index, row] : rows)
    {
        // Example: row 0 with width weights 1 and 2 and row 1 with 1 gives totalWidthWeight 3; row
        // heights 1 and 0.5 give totalHeightWeight 1.5.
        totalWidthWeight = std::max (totalWidthWeight, row.widthSum);
        totalHeightWeight += row.heightWeight;
    }
}

Page::~Page() = default;

void Page::resized()
{
    // Without entries or with all-zero weights nothing is placed, which also keeps the divisions
    // below from dividing by zero.
    if (totalWidthWeight <= 0.0f || totalHeightWeight <= 0.0f)
        return;

    const auto pageWidth = (float) getWidth();
    const auto pageHeight = (float) getHeight();

    float x = 0.0f, y = 0.0f;
    int currentRow = 0;
    std::vector<float> placedX, placedBottom;

    for (const auto& entry : entries)
    {
        // A row change is seen only when consecutive entries differ, so each row's entries must be
        // contiguous in the vector.
        if (entry.row != currentRow)
        {
            // A new row starts at the left edge and the bottom of the entry its column
            // names; when that entry is not placed yet, at the left edge below everything.
            if (entry.column >= 0 && (size_t) entry.column < placedX.size())
            {
                x = placedX[(size_t) entry.column];
                y = placedBottom[(size_t) entry.column];
            }
            else
            {
                x = 0.0f;
                y = placedBottom.empty() ? 0.0f : *std::max_element (placedBottom.begin(), placedBottom.end());
            }

            currentRow = entry.row;
        }

        // Example: width 600, weight 1 of total 3 gives 200 px; height 400, weight 0.5 of total
        // 1.5 gives 133.3, cut to 133.
        const float w = pageWidth * entry.widthWeight / totalWidthWeight;
        const float h = pageHeight * entry.heightWeight / totalHeightWeight;

        if (entry.section != nullptr)
            entry.section->setBounds ((int) x, (int) y, (int) w, (int) h);

        // Both vectors are indexed by entry position, so a column names an entry by its place in
        // the list; null-section entries still take space.
        placedX.push_back (x);
        placedBottom.push_back (y + h);
        x += w;
    }
}
