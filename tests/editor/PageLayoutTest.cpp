#include "DesignRig.h"

#include "core/ParameterIndex.h"
#include "editor/Page.h"
#include "editor/PageSelector.h"
#include "editor/Section.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/OnOffContainer.h"
#include "support/ControlTestHost.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    using Rect = juce::Rectangle<int>;

    // A section in an editor stand-in (metrics of an editor opened at 1400 x 590, shown at
    // hostHeight) with a stand-in control in every cell and alternate.
    struct SectionBench
    {
        // The section's margins and fonts follow the host, whose metrics stand for an editor shown
        // at hostHeight.
        SectionBench (std::vector<SectionColumn> columns, bool noTitle, Rect bounds, float hostHeight = 590.0f)
            : host (hostHeight), section (std::move (columns), "Title", juce::Colour (0xffff6759), noTitle)
        {
            host.addAndMakeVisible (section);

            // One control for each parameter index the columns name, cells and alternates alike.
            // Each is handed to addContainer, which the section uses to place it.
            for (auto index : section.getParameterIndices())
            {
                controls[index] = std::make_unique<StandInControl> ("c" + std::to_string (index), TindrelDesign::knob);
                section.addContainer (index, controls[index].get());
            }

            // finish runs after the last addContainer and before the bounds are set, so the first
            // resize sees every control.
            section.finish();
            section.setBounds (bounds);
        }

        // at() throws for an index that has no control, so a wrong index fails the test instead of
        // inserting an empty entry.
        Rect boundsOf (int index) const { return controls.at (index)->getBounds(); }

        ControlTestHost host;
        Section section;
        // Keyed by parameter index, so loops over it visit the controls in ascending index order.
        std::map<int, std::unique_ptr<StandInControl>> controls;
    };

    // Lets tests write the weight first. SectionColumn itself takes the cells first.
    SectionColumn column (float weight, std::vector<SectionCell> cells) { return { std::move (cells), weight }; }

    // A linear search by exact title. It throws if nothing matches, which fails the calling test.
    Section& sectionTitled (DesignRig& rig, const std::string& title)
    {
        for (auto* s : rig.design.getSections())
            if (s->title == title)
                return *s;

        throw std::invalid_argument ("no section " + title);
    }

    struct RecordingDelegate : PageSelectorDelegate
    {
        // Records every chosen index in order, repeats included.
        void pageChosen (int index) override { chosen.push_back (index); }
        std::vector<int> chosen;
    };
}

// At the design size a margin is 2.50 pixels and the UI font 22.76 pixels high, so a
// section's content starts at (5, 2) and a title row is 1.1 x 1.5 x 22.76 = 37.56 high.
TEST (Section, CellsStartBelowTheTitleRow)
{
    SectionBench titled ({ column (1, { SectionCell (1) }) }, false, { 0, 0, 200, 300 });
    // The content is the bounds inset by 5 at the sides and 2 at top and bottom: 200 - 10 = 190
    // and 300 - 4 = 296.
    EXPECT_EQ (titled.section.contentBounds, Rect (5, 2, 190, 296));
    EXPECT_NEAR (titled.section.titleHeight, 37.5579f, 1.0e-3f);
    // The label is 37 high, the 37.56 title row truncated.
    EXPECT_EQ (titled.section.titleLabel->getBounds(), Rect (5, 2, 190, 37));
    // 1.5 x 22.76 = 34.14, the title row without its 1.1 factor.
    EXPECT_NEAR (titled.section.titleLabel->getFont().getHeight(), 34.1435f, 1.0e-3f);
    // The title is shown upper-cased.
    EXPECT_EQ (titled.section.titleLabel->getText(), "TITLE");
    EXPECT_EQ (titled.section.titleLabel->findColour (juce::Label::textColourId), juce::Colour (0xffff6759));
    // The cell starts at 2 + 37.56 = 39.56, drawn from 39. It is one pixel wider than the content
    // (191) and runs to the content's bottom, 298 - 39 = 259.
    EXPECT_EQ (titled.boundsOf (1), Rect (5, 39, 191, 259));

    SectionBench untitled ({ column (1, { SectionCell (1) }) }, true, { 0, 0, 200, 300 });
    EXPECT_EQ (untitled.section.titleLabel, nullptr);
    EXPECT_EQ (untitled.section.titleHeight, 0.0f);
    // With no title row the cell starts at the content's corner (5, 2) and again gains a pixel
    // each way: 191 x 297.
    EXPECT_EQ (untitled.boundsOf (1), Rect (5, 2, 191, 297));
}

TEST (Section, ColumnsShareTheWidthByWeight)
{
    // Content 400 wide: weights 1 and 3 give 100 and 300 pixels, each cell one wider.
    SectionBench bench ({ column (1, { SectionCell (1) }), column (3, { SectionCell (2) }) }, true, { 0, 0, 410, 100 });
    // 410 - 2 x 5 = 400.
    ASSERT_EQ (bench.section.contentBounds.getWidth(), 400);
    EXPECT_EQ (bench.boundsOf (1).getX(), 5);
    EXPECT_EQ (bench.boundsOf (1).getWidth(), 101);
    // The second column starts at 5 + 100 = 105.
    EXPECT_EQ (bench.boundsOf (2).getX(), 105);
    EXPECT_EQ (bench.boundsOf (2).getWidth(), 301);
}

TEST (Section, SpansGapsAndAlternates)
{
    // Content 400 x 96 (section 410 x 100): two columns of 200; the first column holds
    // 2.5 units, so a unit is 38.4 high.
    SectionBench bench ({ column (1, { SectionCell (1, {}, 1, 0, 2), SectionCell (2, { 3 }, 1, 0.5f) }),
                          column (1, { SectionCell (4, {}, 1, 1) }) },
                        true, { 0, 0, 410, 100 });

    // A unit is 96 / 2.5 = 38.4. Cell 2's top is 2 + 1.5 x 38.4 = 59.6, drawn at 59. Cell 4's top
    // is 2 + 38.4 = 40.4, drawn at 40. Each 38.4 height plus one pixel becomes 39.
    EXPECT_EQ (bench.boundsOf (1), Rect (5, 2, 401, 39));       // across both columns
    EXPECT_EQ (bench.boundsOf (2), Rect (5, 59, 201, 39));      // top at 1.5 units
    EXPECT_EQ (bench.boundsOf (3), bench.boundsOf (2));         // the alternate shares the cell
    EXPECT_EQ (bench.boundsOf (4), Rect (205, 40, 201, 39));    // below a one-unit gap

    // Only a cell's own control is shown. Alternate 3 is hidden even though it has cell 2's
    // bounds.
    EXPECT_TRUE (bench.controls[1]->isVisible());
    EXPECT_FALSE (bench.controls[3]->isVisible());

    for (auto& [index, control] : bench.controls)
    {
        // Every control gets the section colour as its accent and the section as its parent.
        EXPECT_EQ (control->accentColour, juce::Colour (0xffff6759)) << index;
        EXPECT_EQ (control->getParentComponent(), &bench.section) << index;
    }

    // The indices come in column order, with each cell's own index before its alternates.
    EXPECT_EQ (bench.section.getParameterIndices(), (std::vector<int> { 1, 2, 3, 4 }));
}

TEST (Section, ALaterContainerReplacesTheRecord)
{
    SectionBench bench ({ column (1, { SectionCell (1) }) }, true, { 0, 0, 100, 100 });
    StandInControl replacement ("r", TindrelDesign::knob);
    // Adding index 1 again replaces the earlier control in sectionContainers, and resized must run
    // again to place the new one.
    bench.section.addContainer (1, &replacement);
    bench.section.resized();

    EXPECT_EQ (bench.section.sectionContainers.at (1), &replacement);
    EXPECT_EQ (replacement.getBounds(), bench.boundsOf (1));
}

TEST (Section, NothingToPlaceWithoutCells)
{
    SectionBench bench ({}, false, { 0, 0, 100, 100 });
    // An empty section still computes its content on resize: 150 - 10 by 80 - 4.
    bench.section.setBounds (0, 0, 150, 80);
    EXPECT_EQ (bench.section.contentBounds, Rect (5, 2, 140, 76));
}

TEST (Section, TintFadesDownwards)
{
    SectionBench bench ({}, true, { 0, 0, 60, 100 });
    const auto image = bench.section.createComponentSnapshot (bench.section.getLocalBounds(), false, 1.0f);

    EXPECT_EQ (image.getPixelAt (30, 0).getAlpha(), 0);                  // a one-pixel border stays clear
    EXPECT_EQ (image.getPixelAt (0, 50).getAlpha(), 0);
    // The alpha falls from about 0x36 just inside the top border to about 0x03 on the last inside
    // row, allowing 2 steps for rounding.
    EXPECT_NEAR (image.getPixelAt (30, 1).getAlpha(), 0x36, 2);
    EXPECT_NEAR (image.getPixelAt (30, 98).getAlpha(), 0x03, 2);
    EXPECT_GT (image.getPixelAt (30, 20).getAlpha(), image.getPixelAt (30, 80).getAlpha());

    // With drawBackground off nothing is painted, so the same pixel stays fully clear.
    bench.section.drawBackground = false;
    const auto bare = bench.section.createComponentSnapshot (bench.section.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (bare.getPixelAt (30, 1).getAlpha(), 0);
}

// A section may show one on/off control as a bare power icon and one lamp as a flashing
// light, both without captions; other controls, and controls of another kind under those
// indices, stay as they are.
TEST (Section, PowerSwitchAndLampGetTheirBareLook)
{
    TindrelParameterList parameters;
    ControlTestHost host;
    Section section ({ { { SectionCell (PolyMode), SectionCell (Peak), SectionCell (Retrigger), SectionCell (Lfo1Meter) }, 1.0f } },
                     "Voices", juce::Colour (0xffffa600), false);
    // Each index picks out one cell for the bare look. Retrigger and Lfo1Meter are the control of
    // each kind that must be left as it is.
    section.powerSwitchIndex = PolyMode;
    section.lampIndex = Peak;
    host.addAndMakeVisible (section);

    OnOffContainer power (parameters.getParameter (PolyMode), "POLY", {});
    OnOffContainer plain (parameters.getParameter (Retrigger), "RETRIGGER", {});
    LEDContainer lamp (dynamic_cast<ParameterUI*> (&parameters.getEntry (Peak)), "PEAK");
    LEDContainer otherLamp (dynamic_cast<ParameterUI*> (&parameters.getEntry (Lfo1Meter)), "LFO");

    section.addContainer (PolyMode, &power);
    section.addContainer (Peak, &lamp);
    section.addContainer (Retrigger, &plain);
    section.addContainer (Lfo1Meter, &otherLamp);
    section.finish();
    section.setBounds (0, 0, 200, 400);

    // The power container loses its caption and title height, its on and off texts are emptied,
    // and it draws as a power icon.
    EXPECT_FALSE (power.showTitle);
    EXPECT_EQ (power.titleHeight, 0.0f);
    EXPECT_FALSE (power.titleLabel->isVisible());
    EXPECT_TRUE (power.lookAndFeel.onText.isEmpty());
    EXPECT_TRUE (power.lookAndFeel.offText.isEmpty());
    EXPECT_TRUE (power.lookAndFeel.powerStyle);
    EXPECT_TRUE (power.lookAndFeel.iconMode);
    EXPECT_EQ (power.button->getBounds().getY(), (int) power.getPaddingTop());   // no title band above the icon

    EXPECT_FALSE (lamp.showTitle);
    EXPECT_FALSE (lamp.titleLabel->isVisible());
    // The designated lamp is switched to decaying display, and the other lamp keeps its default.
    EXPECT_TRUE (lamp.view.decaying);

    // A control of the same kind under an undesignated index keeps its caption and its ON text.
    EXPECT_TRUE (plain.showTitle);
    EXPECT_EQ (plain.lookAndFeel.onText, "ON");
    EXPECT_FALSE (plain.lookAndFeel.powerStyle);
    EXPECT_TRUE (otherLamp.showTitle);
    EXPECT_FALSE (otherLamp.view.decaying);
    writeSnapshotIfAsked (section, "power-switch-and-lamp");

    // A stand-in of another kind under the designated index is left alone.
    Section other ({ { { SectionCell (PolyMode) }, 1.0f } }, "x", juce::Colours::red, false);
    other.powerSwitchIndex = PolyMode;
    StandInControl standIn ("POLY", TindrelDesign::onOff);
    other.addContainer (PolyMode, &standIn);
    EXPECT_TRUE (standIn.showTitle);
}

TEST (Page, RowsAndWeights)
{
    Section a ({}, "a", juce::Colours::red, true), b ({}, "b", juce::Colours::red, true),
            c ({}, "c", juce::Colours::red, true), d ({}, "d", juce::Colours::red, true);

    // Row 1 starts at the left edge and bottom of entry 1 (b); row 2 names an entry not
    // placed yet and starts at the left edge below everything.
    Page page ({ { &a, 1, 0, 1 }, { &b, 1, 0, 2 }, { &c, 1, 1, 1, 1 }, { &d, 2, 2, 1, 9 } }, "P");
    // The totals are set at construction, before any bounds exist.
    EXPECT_EQ (page.totalWidthWeight, 2.0f);
    EXPECT_EQ (page.totalHeightWeight, 3.0f);
    // Building the page makes each section its child.
    EXPECT_EQ (a.getParentComponent(), &page);

    // 200 x 300 gives 100 pixels per weight unit each way. a is 1 x 1. b is 1 x 2 beside it. c is
    // 1 x 1 under b. d is 2 x 1 below everything, so it starts at y 300, the page's bottom edge.
    page.setBounds (0, 0, 200, 300);
    EXPECT_EQ (a.getBounds(), Rect (0, 0, 100, 100));
    EXPECT_EQ (b.getBounds(), Rect (100, 0, 100, 200));
    EXPECT_EQ (c.getBounds(), Rect (100, 200, 100, 100));
    EXPECT_EQ (d.getBounds(), Rect (0, 300, 200, 100));

    // An empty page keeps both totals at zero.
    Page empty ({}, "E");
    EXPECT_EQ (empty.totalWidthWeight, 0.0f);
    empty.setBounds (0, 0, 100, 100);   // places nothing, divides by nothing
}

// The editor shows a page in 1400 x 409 at the design size (700 x 204 at half size).
TEST (ProductLayout, SamplePageSectionsAtBothSizes)
{
    // Section bounds at the design height and at half of it. Halving truncates each figure, for
    // example 215 to 107 and 969 to 484, so the edges shift by a pixel.
    for (auto [height, expected] : std::vector<std::pair<float, std::vector<Rect>>> {
             { 590.0f, { { 0, 0, 215, 409 }, { 215, 0, 969, 409 }, { 1184, 0, 215, 409 } } },
             { 295.0f, { { 0, 0, 107, 204 }, { 107, 0, 484, 204 }, { 592, 0, 107, 204 } } } })
    {
        DesignRig rig (height);
        // pages[1] is the second page, and it must be SAMPLE.
        auto* page = rig.design.pages[1];
        ASSERT_EQ (page->title, "SAMPLE");
        EXPECT_EQ (page->getBounds().getHeight(), (int) expected[0].getHeight());

        for (size_t i = 0; i < page->entries.size(); ++i)
            EXPECT_EQ (page->entries[i].section->getBounds(), expected[i]) << "height " << height << " section " << i;
    }
}

TEST (ProductLayout, EditorAreasAtBothSizes)
{
    DesignRig full (590.0f);
    EXPECT_EQ (full.getBounds(), Rect (0, 0, 1400, 590));
    // At 590 the tabs run from y 57 and are 40 high, and the page runs from y 98 and is 409 high,
    // ending at 507.
    EXPECT_EQ (full.design.pages[0]->getBounds(), Rect (0, 98, 1400, 409));
    EXPECT_EQ (full.tabs.getBounds(), Rect (0, 57, 1400, 40));

    DesignRig half (295.0f);
    // At half size each figure is halved and truncated: 57 to 28, 98 to 49, 409 to 204.
    EXPECT_EQ (half.getBounds(), Rect (0, 0, 700, 295));
    EXPECT_EQ (half.design.pages[0]->getBounds(), Rect (0, 49, 700, 204));
    EXPECT_EQ (half.tabs.getBounds(), Rect (0, 28, 700, 20));
}

// The delay section: three columns of three cells, below a title row.
TEST (ProductLayout, DelaySectionAtBothSizes)
{
    struct SizeCase
    {
        float height;
        Rect section, content, title;
        std::map<int, Rect> controls;
    };

    // At 590 the content is inset (5, 2). Three columns of 690 / 3 = 230, plus a pixel, start at
    // 5, 235 and 465. Rows of (405 - 37.56) / 3 = 122.48 start at 39, 162 and 284. At 295 the
    // columns are 346 / 3 = 115.3 wide, at 2, 117 and 232. DelayFreeTime and DelaySyncTime share
    // one cell.
    const std::vector<SizeCase> cases {
        { 590.0f, { 0, 0, 700, 409 }, { 5, 2, 690, 405 }, { 5, 2, 690, 37 },
          { { DelayState, { 5, 39, 231, 123 } }, { DelayPingPong, { 5, 162, 231, 123 } }, { DelayStereo, { 5, 284, 231, 123 } },
            { DelaySyncMode, { 235, 39, 231, 123 } }, { DelayFreeTime, { 465, 39, 231, 123 } }, { DelaySyncTime, { 465, 39, 231, 123 } } } },
        { 295.0f, { 0, 0, 350, 204 }, { 2, 1, 346, 202 }, { 2, 1, 346, 18 },
          { { DelayState, { 2, 19, 116, 62 } }, { DelayPingPong, { 2, 80, 116, 62 } }, { DelayStereo, { 2, 141, 116, 62 } },
            { DelaySyncMode, { 117, 19, 116, 62 } }, { DelayFreeTime, { 232, 19, 116, 62 } }, { DelaySyncTime, { 232, 19, 116, 62 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        DesignRig rig (c.height);
        auto& delay = sectionTitled (rig, "DELAY");
        EXPECT_EQ (delay.getBounds(), c.section);
        EXPECT_EQ (delay.contentBounds, c.content);
        EXPECT_EQ (delay.titleLabel->getBounds(), c.title);
        // REVERB sits directly to the right of DELAY and has the same size.
        EXPECT_EQ (sectionTitled (rig, "REVERB").getBounds(), c.section.withX (c.section.getRight()));

        for (const auto& [index, bounds] : c.controls)
            EXPECT_EQ (rig.find (index)->getBounds(), bounds) << index;
    }
}

// The sample section: the display over seven of ten units across all nine columns, the
// buttons stacked below it in the first column, a knob under each other column.
TEST (ProductLayout, SampleSectionAtTheDesignSize)
{
    DesignRig rig (590.0f);
    // 969 - 2 x 5 = 959.
    EXPECT_EQ (sectionTitled (rig, "SAMPLE").contentBounds, Rect (5, 2, 959, 405));
    // The display spans every column (959 + 1) and seven of the ten 40.5 units, 283.5 high, so the
    // next row starts at 285.
    EXPECT_EQ (rig.find (Sample)->getBounds(), Rect (5, 2, 960, 284));
    // The two buttons split the last three units: 121.5 / 2 = 60.75 each, drawn 61 high. The
    // columns are 959 / 9 = 106.6 wide, so x is 5, 111, and finally 857.
    EXPECT_EQ (rig.find (LoadSample)->getBounds(), Rect (5, 285, 107, 61));
    EXPECT_EQ (rig.find (CropSample)->getBounds(), Rect (5, 346, 107, 61));
    EXPECT_EQ (rig.find (Reverse)->getBounds(), Rect (111, 285, 107, 122));
    EXPECT_EQ (rig.find (LoopStart)->getBounds(), Rect (857, 285, 107, 122));
}

TEST (PageSelector, OneTabPerPageInOneRadioGroup)
{
    PageSelector selector;
    EXPECT_TRUE (selector.lookAndFeel.useCustomColours);
    EXPECT_EQ (selector.lookAndFeel.onContentColour, juce::Colour (0xff1d1d1d));
    EXPECT_EQ (selector.lookAndFeel.offContentColour, juce::Colour (0xffffffff));
    EXPECT_EQ (selector.lookAndFeel.onFillColour, juce::Colour (0xffeee2df));
    EXPECT_EQ (selector.lookAndFeel.offFillColour, juce::Colour (0xff00b8f8));
    EXPECT_FALSE (selector.lookAndFeel.squareBox);
    EXPECT_FALSE (selector.lookAndFeel.drawOutline);
    EXPECT_TRUE (selector.lookAndFeel.gradientWhenOff);
    EXPECT_TRUE (selector.lookAndFeel.fontFromHeight);

    selector.setBounds (0, 0, 600, 30);
    // Takes the titles and the index of the tab to turn on. The bounds are set first, so the tabs
    // are placed at once.
    selector.setup ({ "GENERAL", "SAMPLE", "FILTER/ADSR" }, 1);
    ASSERT_EQ (selector.buttons.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        // All tabs share radio group 1, so turning one on turns the others off.
        EXPECT_EQ (selector.buttons[i]->getRadioGroupId(), 1);
        EXPECT_EQ (&selector.buttons[i]->getLookAndFeel(), &selector.lookAndFeel);
        EXPECT_EQ (selector.buttons[i]->getToggleState(), i == 1);
        EXPECT_TRUE (selector.buttons[i]->isVisible());
    }

    EXPECT_EQ (selector.buttons[2]->getButtonText(), "FILTER/ADSR");

    // A page index that names no tab turns none on.
    PageSelector outOfRange;
    outOfRange.setup ({ "A", "B" }, 2);
    EXPECT_FALSE (outOfRange.buttons[0]->getToggleState() || outOfRange.buttons[1]->getToggleState());
    // A second setup adds its tabs to the existing ones: 2 + 1 = 3, and -1 turns none on.
    outOfRange.setup ({ "C" }, -1);
    EXPECT_EQ (outOfRange.buttons.size(), 3u);
}

TEST (PageSelector, TabPositionsAtBothSizes)
{
    const std::vector<std::string> titles { "GENERAL", "SAMPLE", "FILTER/ADSR", "MODULATION", "MOTION", "FXs" };

    // The editor's tab strip at the design size and at half size.
    struct SizeCase
    {
        Rect strip;
        std::vector<int> x;
        int width, height;
    };

    // The strip is inset by one pixel on every side. At 1400, 1398 / 6 = 233 gives tabs at 1 + 233
    // x i, 40 - 2 = 38 high. At 700, 698 / 6 = 116.33 gives x = 1 + 116.33 x i truncated (1, 117,
    // 233, ...), 18 high.
    for (const auto& c : std::vector<SizeCase> { { { 0, 0, 1400, 40 }, { 1, 234, 467, 700, 933, 1166 }, 233, 38 },
                                                 { { 0, 0, 700, 20 }, { 1, 117, 233, 350, 466, 582 }, 116, 18 } })
    {
        PageSelector selector;
        selector.setBounds (c.strip);
        selector.setup (titles, 0);

        for (size_t i = 0; i < titles.size(); ++i)
            EXPECT_EQ (selector.buttons[i]->getBounds(), Rect (c.x[i], 1, c.width, c.height)) << c.strip.getWidth() << " tab " << i;
    }

    PageSelector none;
    none.setBounds (0, 0, 100, 20);
    // An empty title list creates no buttons.
    none.setup ({}, 0);
    EXPECT_TRUE (none.buttons.empty());
}

TEST (PageSelector, ATabClickReachesTheDelegate)
{
    DesignRig rig (590.0f);
    RecordingDelegate delegate;
    // The tab strip calls back through this raw pointer, so the delegate must outlive the clicks
    // below.
    rig.tabs.delegate = &delegate;

    SyntheticMouse mouse (rig);
    // Button bounds are relative to the strip, so adding the strip's position gives rig
    // coordinates for the mouse.
    const auto tab = rig.tabs.buttons[3]->getBounds() + rig.tabs.getPosition();
    mouse.click (tab.getCentre().toFloat());

    EXPECT_EQ (delegate.chosen, std::vector<int> { 3 });

    for (size_t i = 0; i < rig.tabs.buttons.size(); ++i)
        EXPECT_EQ (rig.tabs.buttons[i]->getToggleState(), i == 3) << i;

    // Clicking the shown page's tab again keeps it on and chooses it again.
    mouse.click (tab.getCentre().toFloat());
    // Both clicks are recorded, so the delegate must tolerate a repeat choice of the page already
    // shown.
    EXPECT_EQ (delegate.chosen, (std::vector<int> { 3, 3 }));
    EXPECT_TRUE (rig.tabs.buttons[3]->getToggleState());
}
