// The preset browser's two lists: row colours, the favourite star and the folder pictures,
// and what the model reports (row choices, star clicks) to the browser.

#include "editor/BrowserLists.h"
#include "editor/IconPaths.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
    // One recorded delegate call: what is "row" for itemClicked and "star" for favouriteClicked. A
    // star report carries row -1 and a row report carries favourite false, so those fields only
    // mean something for their own kind of report.
    struct Report
    {
        juce::String what;
        PresetObject* item;
        int row;
        bool favourite;
    };

    // Keeps every call from the model in arrival order, so a test can count the reports and check
    // each one's item, row and requested mark.
    class RecordingBrowser : public BrowserListBoxModelDelegate
    {
    public:
        void itemClicked (BrowserListBoxModel*, PresetObject* item, int row) override { reports.push_back ({ "row", item, row, false }); }
        void favouriteClicked (PresetObject* item, bool favourite) override { reports.push_back ({ "star", item, -1, favourite }); }

        std::vector<Report> reports;
    };

    // A list of rows 30 pixels high, 300 wide, on screen.
    struct ListRig
    {
        explicit ListRig (std::vector<PresetObject*> items)
        {
            // The delegate is set before the model reaches the list, so any call the model makes
            // from then on lands in browser.reports.
            model.delegate = &browser;
            model.setItems (std::move (items));
            list.setModel (&model);
            list.setRowHeight (rowHeight);
            // Eight rows tall, 240 pixels, so rows beyond the items still lie inside the list and
            // a click there hits the list but no item.
            list.setBounds (0, 0, 300, 8 * rowHeight);
            // Builds the row components at once; buttonOf looks them up with
            // getComponentForRowNumber and needs them to exist.
            list.updateContent();
        }

        // Detaches the model in the destructor body, which runs before any member, the list
        // included, is destroyed.
        ~ListRig() { list.setModel (nullptr); }

        // Centre of a square of side rowHeight - 2, set one pixel in from the row's top-left
        // corner; for row 1, a = 28 and the point is (15, 45).
        juce::Point<float> starOf (int row) const
        {
            const auto a = (float) (rowHeight - 2);
            return { 1.0f + a / 2.0f, (float) (row * rowHeight) + 1.0f + a / 2.0f };
        }

        // x = 200 is far to the right of the star square, and y is the row's middle, 45 for row 1.
        juce::Point<float> nameOf (int row) const { return { 200.0f, (float) (row * rowHeight + rowHeight / 2) }; }

        // The row must already have a BrowserListBoxItem component; the cast result is not checked
        // before its button is used.
        BrowserItemButton& buttonOf (int row)
        {
            auto* item = dynamic_cast<BrowserListBoxItem*> (list.getComponentForRowNumber (row));
            return *item->button;
        }

        static constexpr int rowHeight = 30;
        RecordingBrowser browser;
        BrowserListBoxModel model;
        juce::ListBox list;
    };

    // One folder of each kind the lists show. Every preset in these tests names pack as its
    // folder, and all four folders live only as long as the test that makes them.
    struct Folders
    {
        PresetDirectory all { DirectoryType::all, {} };
        PresetDirectory user { DirectoryType::user, {} };
        PresetDirectory favourites { DirectoryType::favourites, {} };
        PresetDirectory pack { "/packs/Keys", PresetFolders() };
    };
}

TEST (BrowserLists, RowsAlternateAndTheSelectedRowIsTheAccentWithAOnePixelMargin)
{
    Folders folders;
    std::vector<std::unique_ptr<Preset>> presets;
    std::vector<PresetObject*> items;

    // The four presets share one path and differ only in name; presets owns them, and items holds
    // the raw pointers the model takes.
    for (auto name : { "ALPHA", "BETA", "GAMMA", "DELTA" })
        items.push_back (presets.emplace_back (std::make_unique<Preset> ("/p/x.tdrpx", name, &folders.pack,
                                                                         std::vector<juce::String>(), std::vector<juce::String>())).get());

    // The same colours are required for preset rows and for folder rows.
    for (const bool foldersToo : { false, true })
    {
        ListRig rig (foldersToo ? std::vector<PresetObject*> { &folders.all, &folders.user, &folders.favourites, &folders.pack } : items);
        rig.list.selectRow (2);

        // A snapshot at scale 1, so pixel coordinates equal list coordinates.
        const auto image = rig.list.createComponentSnapshot (rig.list.getLocalBounds(), true, 1.0f);
        const juce::uint32 expected[] = { 0xff252525, 0xff2d2d2d, 0xff00b8f8, 0xff2d2d2d };

        for (int row = 0; row < 4; ++row)
        {
            const auto top = row * ListRig::rowHeight;
            // Row r spans y = 30r to 30r + 29 and x = 0 to 299, so the points at top + 1 and top +
            // 28, x 290 and 298, are the first and last lines inside the one-pixel margin.
            EXPECT_EQ (image.getPixelAt (290, top + 1).getARGB(), expected[row]) << row;
            EXPECT_EQ (image.getPixelAt (298, top + ListRig::rowHeight - 2).getARGB(), expected[row]) << row;
            // The margin shows the list's own background.
            EXPECT_NE (image.getPixelAt (290, top).getARGB(), expected[row]) << row;
            // x = 299 is the margin column on the right, halfway down the row.
            EXPECT_NE (image.getPixelAt (299, top + 15).getARGB(), expected[row]) << row;
        }
    }
}

TEST (BrowserLists, AStarClickAsksForTheMarkOnceAndLeavesTheSelection)
{
    Folders folders;
    Preset plain ("/p/a.tdrpx", "PLAIN", &folders.pack, {}, {});
    Preset marked ("/p/b.tdrpx", "MARKED", &folders.pack, {}, {});
    // Marked before the rig exists, so row 1's button starts switched on.
    marked.setFavourite (true);

    ListRig rig ({ &plain, &marked });
    rig.list.selectRow (1);
    // Drops whatever selectRow may have reported, so only the star clicks are counted.
    rig.browser.reports.clear();
    SyntheticMouse mouse (rig.list);

    EXPECT_FALSE (rig.buttonOf (0).getToggleState());
    EXPECT_TRUE (rig.buttonOf (1).getToggleState());

    // The report asks for the opposite of the current mark: plain is unmarked, so it asks for
    // true, and marked below asks for false.
    mouse.click (rig.starOf (0));
    ASSERT_EQ (rig.browser.reports.size(), 1u);
    EXPECT_EQ (rig.browser.reports[0].what, "star");
    EXPECT_EQ (rig.browser.reports[0].item, &plain);
    EXPECT_TRUE (rig.browser.reports[0].favourite);

    mouse.click (rig.starOf (1));
    ASSERT_EQ (rig.browser.reports.size(), 2u);
    EXPECT_EQ (rig.browser.reports[1].item, &marked);
    EXPECT_FALSE (rig.browser.reports[1].favourite);

    // Row 0's star was clicked, yet row 1 stays selected.
    EXPECT_EQ (rig.list.getSelectedRow(), 1);

    // The mark itself is the preset manager's to set, under its lock.
    EXPECT_FALSE (plain.favourite);
    EXPECT_TRUE (marked.favourite);
}

TEST (BrowserLists, AClickOnARowOrAFolderPictureChoosesTheRow)
{
    Folders folders;
    Preset preset ("/p/a.tdrpx", "A", &folders.pack, {}, {});

    {
        ListRig rig ({ &folders.all, &folders.user, &folders.favourites, &folders.pack });
        SyntheticMouse mouse (rig.list);

        // A folder row's picture sits where a preset's star would be, but a click on it chooses
        // the row: the report is "row" for pack at index 3.
        mouse.click (rig.starOf (3));
        mouse.click (rig.nameOf (1));

        ASSERT_EQ (rig.browser.reports.size(), 2u);
        EXPECT_EQ (rig.browser.reports[0].what, "row");
        EXPECT_EQ (rig.browser.reports[0].item, &folders.pack);
        EXPECT_EQ (rig.browser.reports[0].row, 3);
        EXPECT_EQ (rig.browser.reports[1].item, &folders.user);

        // Clearing the selection reports nothing.
        rig.list.deselectAllRows();
        EXPECT_EQ (rig.browser.reports.size(), 2u);
    }

    {
        ListRig rig ({ &preset });
        SyntheticMouse mouse (rig.list);
        mouse.click (rig.nameOf (0));
        ASSERT_EQ (rig.browser.reports.size(), 1u);
        EXPECT_EQ (rig.browser.reports[0].item, &preset);

        // A row below the last item is no row.
        mouse.click (rig.nameOf (5));
        // nameOf (5) is y = 165, inside the 240-pixel list but past the single item, so nothing is
        // reported.
        EXPECT_EQ (rig.browser.reports.size(), 1u);
    }
}

// indexOf matches by address. The first of two equal entries gives 1, while an equal but separate
// preset gives -1, as do nullptr and an empty model.
TEST (BrowserLists, IndexOfComparesPointers)
{
    Folders folders;
    Preset a ("/p/a.tdrpx", "A", &folders.pack, {}, {});
    Preset twin ("/p/a.tdrpx", "A", &folders.pack, {}, {});

    BrowserListBoxModel model;
    EXPECT_EQ (model.indexOf (&a), -1);

    model.setItems ({ &folders.all, &a, &a });
    EXPECT_EQ (model.indexOf (&a), 1);
    EXPECT_EQ (model.indexOf (&twin), -1);
    EXPECT_EQ (model.indexOf (nullptr), -1);
}

// A favourite's star is filled (its centre lit), a plain one only outlined; under the
// mouse the star greys to 0xffd4d4d4.
TEST (BrowserLists, StarsAreFilledForFavouritesAndGreyUnderTheMouse)
{
    Folders folders;
    Preset preset ("/p/a.tdrpx", "A", &folders.pack, {}, {});

    BrowserItemButton button;
    button.item = &preset;
    button.setBounds (0, 0, 40, 40);

    // Takes a fresh snapshot on each call, so every change of state or item shows in the centre
    // pixel (20, 20).
    const auto centre = [&button]
    {
        return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f).getPixelAt (20, 20).getARGB();
    };

    button.setToggleState (false, juce::dontSendNotification);
    // 0 is fully transparent: an unmarked star is only outlined.
    EXPECT_EQ (centre(), 0u);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (centre(), 0xffffffffu);

    // Hovered while switched on, the fill greys.
    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (centre(), 0xffd4d4d4u);

    // Folders: ALL shows nothing, FAVOURITES a filled star, a pack its folder outline.
    button.setState (juce::Button::buttonNormal);
    button.item = &folders.all;
    EXPECT_EQ (centre(), 0u);

    button.item = &folders.favourites;
    EXPECT_EQ (centre(), 0xffffffffu);

    button.item = &folders.pack;
    EXPECT_EQ (centre(), 0u);
    const auto packImage = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    // 0.18 × 40 = 7.2, read as x = 7. The folder shape starts 18 % in (x 18 of 100 below), so its
    // outline is drawn there.
    EXPECT_GT (packImage.getPixelAt ((int) (0.18f * 40), 20).getAlpha(), 100);
}

TEST (IconPaths, StarFolderAndLinkShapes)
{
    const auto star = StarPath().createPath (0.0f, 0.0f, 80.0f, 40.0f);
    const auto box = star.getBounds();
    // Only the height counts: centre (20, 20), outer radius 14, first point straight up.
    EXPECT_NEAR (box.getCentreX(), 20.0f, 0.01f);
    EXPECT_NEAR (box.getY(), 6.0f, 0.01f);
    // The widest points are the two arms 72 degrees either side of the top, each 14 · sin 72° from
    // the centre, which makes the star about 26.6 wide.
    EXPECT_NEAR (box.getWidth(), 2.0f * 14.0f * std::sin (juce::MathConstants<float>::twoPi / 5.0f), 0.01f);

    const auto folder = PresetPackPath().createPath (0.0f, 0.0f, 100.0f, 100.0f);
    // In a 100 square the folder spans x 18 to 82 and y 25 to 75.
    EXPECT_EQ (folder.getBounds(), juce::Rectangle<float> (18.0f, 25.0f, 64.0f, 50.0f));
    EXPECT_TRUE (folder.contains (60.0f, 50.0f));
    EXPECT_FALSE (folder.contains (70.0f, 28.0f));   // right of the tab's step

    const auto link = WebUrlPath().createPath (0.0f, 0.0f, 40.0f, 40.0f);
    // The link shape keeps a 6-pixel margin, 15 %, on each side of a 40 square.
    EXPECT_EQ (link.getBounds(), juce::Rectangle<float> (6.0f, 6.0f, 28.0f, 28.0f));
}
