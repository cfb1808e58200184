// The category toggles: what a click reports, what setCategories does, and the two
// layouts (wrapping rows for the browser, one row for the save-as dialog).

#include "editor/CategoriesSelector.h"
#include "support/Locales.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
    // Keeps each selection the selector reports, one vector per report, in order.
    class RecordingDelegate : public CategoriesSelectorDelegate
    {
    public:
        void categoriesChanged (std::vector<juce::String> selected) override { reports.push_back (selected); }
        std::vector<std::vector<juce::String>> reports;
    };

    using Names = std::vector<juce::String>;

    // The twelve names in their given case; the toggles show them upper-cased.
    const Names productCategories { "Arpeggiator", "Bass", "Drum", "Experimental", "Fxs", "Keys",
                                    "Lead", "Mpe", "Pads", "Sequence", "Orchestral", "Choir" };

    // Finds a toggle by its shown, upper-case text; throwing makes a missing toggle fail the test
    // instead of returning a bad reference.
    juce::ToggleButton& toggleNamed (CategoriesSelector& selector, const juce::String& text)
    {
        for (auto& toggle : selector.toggles)
            if (toggle->getButtonText() == text)
                return *toggle;

        throw std::runtime_error ("no toggle " + text.toStdString());
    }
}

TEST (CategoriesSelector, ClicksReportTheWholeSelectionInTheOrderSwitchedOn)
{
    CategoriesSelector selector;
    RecordingDelegate delegate;
    selector.delegate = &delegate;
    selector.createToggles ({ "Bass", "Keys", "Pads" });
    // Rows are laid out for the same 600-pixel width the selector then takes, so each toggle gets
    // its place and the clicks land on it.
    selector.layoutRows (600.0f);
    selector.setBounds (0, 0, 600, 40);

    ASSERT_EQ (selector.toggles.size(), 3u);
    EXPECT_EQ (selector.toggles[0]->getButtonText(), "BASS");

    SyntheticMouse mouse (selector);
    const auto click = [&] (const juce::String& text)
    {
        mouse.click (toggleNamed (selector, text).getBounds().getCentre().toFloat());
    };

    click ("PADS");
    click ("BASS");
    click ("PADS");

    // Each report is the whole selection in lower case: PADS on gives {pads}, BASS on appends
    // bass, and PADS off removes pads and leaves {bass}.
    const std::vector<Names> expected { { "pads" }, { "pads", "bass" }, { "bass" } };
    EXPECT_EQ (delegate.reports, expected);
    EXPECT_FALSE (toggleNamed (selector, "PADS").getToggleState());
    EXPECT_TRUE (toggleNamed (selector, "BASS").getToggleState());
}

TEST (CategoriesSelector, SetCategoriesSwitchesExactLowerCaseNamesAndTellsNobody)
{
    CategoriesSelector selector;
    RecordingDelegate delegate;
    selector.delegate = &delegate;
    selector.createToggles ({ "Bass", "Keys", "Pads" });

    // Only an exact lower-case name lights a toggle: "keys" lights KEYS, "Pads" matches nothing,
    // and "strings" has no toggle. All three are still kept as given.
    selector.setCategories ({ "keys", "Pads", "strings" });
    EXPECT_FALSE (toggleNamed (selector, "BASS").getToggleState());
    EXPECT_TRUE (toggleNamed (selector, "KEYS").getToggleState());
    EXPECT_FALSE (toggleNamed (selector, "PADS").getToggleState());
    EXPECT_EQ (selector.selectedCategories, (Names { "keys", "Pads", "strings" }));
    // setCategories sends no report.
    EXPECT_TRUE (delegate.reports.empty());

    // Switching KEYS off removes only "keys"; the others stay in the report.
    selector.layoutRows (600.0f);
    selector.setBounds (0, 0, 600, 40);
    SyntheticMouse mouse (selector);
    mouse.click (toggleNamed (selector, "KEYS").getBounds().getCentre().toFloat());

    ASSERT_EQ (delegate.reports.size(), 1u);
    EXPECT_EQ (delegate.reports[0], (Names { "Pads", "strings" }));
}

TEST (CategoriesSelector, WrappingRowsFillAThirdWithEightAndAHalfCharactersAndAreCentred)
{
    CategoriesSelector selector;
    selector.createToggles (productCategories);

    const auto width = 700.0f;
    const auto rows = selector.layoutRows (width);
    ASSERT_EQ (rows, selector.rows.size());
    EXPECT_GT (rows, 1u);

    size_t placed = 0;

    for (size_t r = 0; r < selector.rows.size(); ++r)
    {
        const auto& row = selector.rows[r];
        float used = 0.0f;

        for (size_t i = 0; i < row.size(); ++i)
        {
            const auto& cell = row[i];
            // A cell's width is (characters + 1) / 8.5 of a third of the width; BASS at 700 takes
            // 5 / 8.5 × 233.3 ≈ 137.3.
            const auto n = (float) (cell.toggle->getButtonText().length() + 1);
            EXPECT_FLOAT_EQ (cell.width, n / 8.5f * width / 3.0f);
            EXPECT_EQ (cell.row, (float) r);

            if (i > 0)
            {
                // Cells in a row touch, with no gap between them.
                EXPECT_FLOAT_EQ (cell.x, row[i - 1].x + row[i - 1].width);
            }

            used += cell.width;
        }

        ASSERT_FALSE (row.empty());
        EXPECT_LT (used, width);
        // The row is centred: its first cell starts at half the space left over.
        EXPECT_NEAR (row.front().x, (width - used) / 2.0f, 0.001f);
        placed += row.size();
    }

    EXPECT_EQ (placed, productCategories.size());

    // A 4-letter category takes 5 / 25.5 of the width: five of them fit a row, not six.
    CategoriesSelector short4;
    short4.createToggles ({ "Bass", "Keys", "Pads", "Lead", "Drum", "Fxs1" });
    // At 510 each 4-letter cell is 5 / 8.5 × 170 = 100. Five use 500 of 510, and a sixth would
    // need 600, so it opens row two.
    EXPECT_EQ (short4.layoutRows (510.0f), 2u);
    EXPECT_FLOAT_EQ (short4.rows[0][0].width, 100.0f);
    EXPECT_EQ (short4.rows[0].size(), 5u);

    // Placed: rows share the height, cells never overlap.
    selector.setBounds (0, 0, (int) width, 120);
    for (size_t a = 0; a < selector.toggles.size(); ++a)
        for (size_t b = a + 1; b < selector.toggles.size(); ++b)
            EXPECT_FALSE (selector.toggles[a]->getBounds().intersects (selector.toggles[b]->getBounds())) << a << " " << b;

    // Rows share the height by integer division: 120 split over the row count.
    EXPECT_EQ (selector.toggles[0]->getHeight(), 120 / (int) rows);
}

TEST (CategoriesSelector, AToggleWiderThanTheSelectorStartsANewRowEvenFromAnEmptyOne)
{
    CategoriesSelector wide;
    wide.createToggles ({ juce::String::repeatedString ("x", 30) });

    // 30 characters take 31 / 8.5 × 100 ≈ 364.7, more than 300. The toggle therefore opens a new
    // row although row 0 is still empty, and row 0 stays empty.
    EXPECT_EQ (wide.layoutRows (300.0f), 2u);
    EXPECT_TRUE (wide.rows[0].empty());
    ASSERT_EQ (wide.rows[1].size(), 1u);
    // Centring a cell wider than the row puts it left of zero: (300 − 364.7) / 2 ≈ −32.4.
    EXPECT_FLOAT_EQ (wide.rows[1][0].x, (300.0f - wide.rows[1][0].width) / 2.0f);

    CategoriesSelector none;
    // No toggles give no rows.
    EXPECT_EQ (none.layoutRows (300.0f), 0u);
}

TEST (CategoriesSelector, OneRowSharesTheWidthByTextLength)
{
    CategoriesSelector selector;
    selector.singleRow = true;
    selector.createToggles ({ "Bass", "Orchestral", "Fx" });

    EXPECT_EQ (selector.layoutRows (600.0f), 1u);
    const auto& row = selector.rows[0];
    ASSERT_EQ (row.size(), 3u);

    // In one row each cell's share is its characters + 1: BASS 5, ORCHESTRAL 11 and FX 3, 19 in
    // all.
    const float total = 5.0f + 11.0f + 3.0f;
    // 600 × 5 / 19 ≈ 157.9 and 600 × 11 / 19 ≈ 347.4; the cells run from exactly 0 to exactly 600.
    EXPECT_FLOAT_EQ (row[0].width, 5.0f / total * 600.0f);
    EXPECT_FLOAT_EQ (row[1].width, 11.0f / total * 600.0f);
    EXPECT_FLOAT_EQ (row[0].x, 0.0f);
    EXPECT_FLOAT_EQ (row[2].x + row[2].width, 600.0f);
}

// The product's names hold "i": upper-cased on the toggles and matched in lower case by one
// mapping whatever the host's locale (under tr_TR the C library's gives "İ" and "ı").
TEST (CategoriesSelector, NamesAreMappedTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (turkishLocale);

    for (const auto* name : { utf8Locale, turkishLocale })
    {
        SCOPED_TRACE (name);
        // Each pass runs under one locale, and the assertion ends the pass if it could not be set.
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());

        CategoriesSelector selector;
        selector.createToggles (productCategories);
        Names texts;

        for (auto& toggle : selector.toggles)
            texts.push_back (toggle->getButtonText());

        EXPECT_EQ (texts, (Names { "ARPEGGIATOR", "BASS", "DRUM", "EXPERIMENTAL", "FXS", "KEYS",
                                   "LEAD", "MPE", "PADS", "SEQUENCE", "ORCHESTRAL", "CHOIR" }));

        // Lower-case names holding "i" must still light their upper-cased toggles under the
        // Turkish locale.
        selector.setCategories ({ "experimental", "choir" });
        EXPECT_TRUE (toggleNamed (selector, "EXPERIMENTAL").getToggleState());
        EXPECT_TRUE (toggleNamed (selector, "CHOIR").getToggleState());
        EXPECT_FALSE (toggleNamed (selector, "ARPEGGIATOR").getToggleState());
    }
}
