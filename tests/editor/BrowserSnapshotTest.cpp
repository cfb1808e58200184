// The header bar and the open preset browser as the editor draws them, at the design size
// and at half size: the lists, a pack's information with its download running, and the
// two dialogs. With TINDREL_SNAPSHOT_DIR set, each is written there as browser-<view>-<width>.png.

#include "editor/DesignRig.h"
#include "presets/CatalogueFixtures.h"
#include "presets/LocalHttpServer.h"
#include "support/EditorRig.h"

#include <gtest/gtest.h>

namespace
{
    // A pack with a picture, a description, a web page and an archive to fetch.
    void writeShowcasePack (const TemporaryTree& tree)
    {
        // Fills the pack folder with packInfo.plist, packImage.png and three preset files, and
        // adds three presets to the user folder.
        const auto pack = tree.factoryPack ("Analog Dreams");

        // The plist is built as XML: a dict whose key and value children alternate.
        juce::XmlElement plist ("plist");
        auto* dict = plist.createNewChildElement ("dict");
        // Adds a key and then its string value; a plist dict pairs them by position, so the two
        // must stay in this order.
        const auto pair = [dict] (const juce::String& key, const juce::String& text)
        {
            dict->createNewChildElement ("key")->addTextElement (key);
            dict->createNewChildElement ("string")->addTextElement (text);
        };

        pair ("VornixPack", "yes");
        pair ("PackName", "Analog Dreams");
        pair ("PackDescription", "Warm pads, soft keys and slow evolving textures sampled from vintage synthesizers.");
        pair ("WebURL", "https://packs.vornix.example/analog-dreams");
        pair ("PackageURL", "https://files.vornix.example/analog-dreams.zip");
        // The catalogue key takes an array, not a string, so it bypasses pair. Its two names have
        // no files in the pack, yet the test below finds DREAM PAD among the manager's presets.
        dict->createNewChildElement ("key")->addTextElement (PresetParser::catalogueKey);
        auto* array = dict->createNewChildElement ("array");

        for (auto name : { "Dream Pad", "Soft Keys" })
            array->createNewChildElement ("string")->addTextElement (name);

        // An ASSERT here only leaves this void helper early; the calling test carries on.
        ASSERT_TRUE (plist.writeTo (pack.getChildFile ("packInfo.plist")));

        // true clears the image first, so the corners outside the rounded rectangle stay
        // transparent.
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff977be4), 0, 0, juce::Colour (0xff00b8f8), 256, 256, false));
            g.fillRoundedRectangle (0, 0, 256, 256, 24);
        }

        juce::FileOutputStream out (pack.getChildFile ("packImage.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        for (auto name : { "Glass Choir", "Velvet Strings", "Night Drive" })
            writePresetFile (pack.getChildFile (juce::String (name) + ".tdrpx"), { "Pads" });

        // The last name is far wider than a row, so the snapshots show how an overlong name is
        // drawn.
        for (auto [name, category] : { std::pair { "Deep Bass", "Bass" }, std::pair { "Pluck Lead", "Lead" },
                                       std::pair { "A Very Long Preset Name That Will Not Fit In The Row", "Keys" } })
            writePresetFile (tree.userPresets().getChildFile (juce::String (name) + ".tdrpx"), { category });
    }
}

TEST (BrowserSnapshots, HeaderAndBrowserAtDesignAndHalfSize)
{
    TemporaryTree tree;
    writeShowcasePack (tree);
    LocalHttpServer server;
    TindrelProcessor processor (tree.folders (server.address()));
    auto editor = openEditor (processor);
    auto& header = editor->getHeader();
    auto& browser = editor->getPresetBrowser();
    auto& manager = processor.getPresetManager();

    Preset* glassChoir = nullptr;
    Preset* dreamPad = nullptr;

    // The manager holds names upper-cased, so the file Glass Choir.tdrpx is found as GLASS CHOIR.
    for (auto* p : manager.getPresets())
    {
        if (p->name == "GLASS CHOIR")
            glassChoir = p;

        if (p->name == "DREAM PAD")
            dreamPad = p;
    }

    ASSERT_NE (glassChoir, nullptr);
    ASSERT_NE (dreamPad, nullptr);

    editor->loadPreset (glassChoir);
    // The mark is set in the manager, and then the editor is told of it.
    manager.setFavourite (glassChoir, true);
    editor->favouritesChanged (glassChoir, true);
    // With both flags set, the header shows the name with a leading *, as checked below.
    manager.presetModified = true;
    manager.presetStateChanged = true;
    header.toggleBrowser();

    // A download under way at 43 %.
    dreamPad->owner->packState = PackState::downloading;
    dreamPad->owner->downloadProgress = 0.426f;

    // The design size and exactly half of it.
    for (const auto& [width, height] : { std::pair { 1400, 590 }, std::pair { 700, 295 } })
    {
        editor->setSize (width, height);
        // Runs the editor's timer work at once instead of waiting for the timer to fire.
        editor->timerCallback();

        EXPECT_EQ (header.presetNameButton->getButtonText(), "*GLASS CHOIR");
        EXPECT_TRUE (browser.packInfoView->statusBar->isVisible());
        EXPECT_EQ (StatusBar::textFor (browser.packInfoView->statusBar->progress), "DOWNLOADING ... 43%");

        const auto size = juce::String (width);
        writeSnapshotIfAsked (editor->createComponentSnapshot (editor->getLocalBounds()), "browser-lists-" + size);

        // Each dialog is shown, snapshotted and hidden before the next, so no snapshot holds two.
        browser.confirmDialog->setMode (ConfirmDialog::deleteMode);
        browser.confirmDialog->setVisible (true);
        writeSnapshotIfAsked (editor->createComponentSnapshot (editor->getLocalBounds()), "browser-confirm-" + size);
        browser.confirmDialog->setVisible (false);

        browser.confirmDialog->showNotice ("The favourites could not be saved: another instance of the plug-in is saving them.");
        writeSnapshotIfAsked (editor->createComponentSnapshot (editor->getLocalBounds()), "browser-notice-" + size);
        browser.confirmDialog->setVisible (false);

        browser.showSaveAsDialog();
        // A name that climbs out of its folder with .. must be refused; pumpMessages lets the text
        // change be handled before save runs.
        browser.saveAsDialog->nameField->setText ("../Glass Choir", true);
        pumpMessages();
        browser.saveAsDialog->save();
        EXPECT_NE (browser.saveAsDialog->getError(), juce::String());
        writeSnapshotIfAsked (editor->createComponentSnapshot (editor->getLocalBounds()), "browser-saveas-" + size);
        browser.saveAsDialog->setVisible (false);

        // Closes the browser for a header-only snapshot, then reopens it so the next size starts
        // as this one did.
        header.toggleBrowser();
        writeSnapshotIfAsked (editor->createComponentSnapshot (editor->getLocalBounds()), "header-" + size);
        header.toggleBrowser();
    }
}
