// The pack information beside the browser's lists, and its download status bar.

#include "editor/PresetPackInfoView.h"
#include "presets/UserPresetsImage.h"
#include "support/FakeOpener.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

TEST (StatusBar, TextsFollowTheProgress)
{
    // Any progress of 0 or less, including -1 for an unknown size, shows the queued text with a
    // trailing space. Above 0 the percentage is rounded: 0.004 gives 0%, and 0.425 and 0.426 both
    // give 43%.
    const struct { float progress; const char* text; } cases[] {
        { -1.0f, "DOWNLOAD QUEUED ... " },     // size unknown
        { 0.0f, "DOWNLOAD QUEUED ... " },
        { 0.004f, "DOWNLOADING ... 0%" },
        { 0.426f, "DOWNLOADING ... 43%" },
        { 0.425f, "DOWNLOADING ... 43%" },
        { 0.5f, "DOWNLOADING ... 50%" },
        { 1.0f, "DOWNLOADING ... 100%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StatusBar::textFor (c.progress), juce::String (c.text)) << c.progress;
}

TEST (StatusBar, TheFillFollowsTheProgress)
{
    StatusBar bar;
    bar.setBounds (0, 0, 200, 60);

    for (const auto progress : { 0.5f, 0.25f })
    {
        bar.progress = progress;
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);
        // The fill ends at width times progress, so 100 at 0.5 and 50 at 0.25. A pixel 2 to the
        // left of that edge has the fill colour, and 2 to the right is transparent.
        const auto edge = (int) (200.0f * progress);

        // Above the centred text, below the outline.
        EXPECT_EQ (image.getPixelAt (edge - 2, 5).getARGB(), 0xff00b8f8u) << progress;
        EXPECT_EQ (image.getPixelAt (edge + 2, 5).getAlpha(), 0) << progress;
    }
}

namespace
{
    // A pack directory with default folders and a 400 x 480 view. Tests set the pack's fields and
    // hand the pack to the view.
    struct PackRig
    {
        PackRig()
        {
            view.setBounds (0, 0, 400, 480);
        }

        PresetDirectory pack { "/packs/Keys", PresetFolders() };
        PresetPackInfoView view;
    };
}

TEST (PresetPackInfoView, ShowsTheFolderItIsGiven)
{
    PackRig rig;
    auto& pack = rig.pack;
    pack.packName = "Keys and Pianos";
    pack.packDescription = "Twelve keys.";
    pack.webURL = juce::URL ("https://packs.vornix.example/keys");

    std::vector<std::unique_ptr<Preset>> presets;

    // No presets: no count line (never "0 presets"); no image: none shown.
    rig.view.setPack (&pack);
    EXPECT_EQ (rig.view.shownFolder, &pack);
    EXPECT_EQ (rig.view.nameLabel->getText(), "Keys and Pianos");
    EXPECT_EQ (rig.view.countLabel->getText(), juce::String());
    EXPECT_EQ (rig.view.descriptionLabel->getText(), "Twelve keys.");
    EXPECT_FALSE (rig.view.packImage->isVisible());
    EXPECT_TRUE (rig.view.webButton->isVisible());
    EXPECT_FALSE (rig.view.statusBar->isVisible());

    // Each preset names the pack as its owner. setPack is called again after each change, and the
    // count follows how many presets there are.
    presets.push_back (std::make_unique<Preset> ("/p/a.tdrpx", "A", &pack, std::vector<juce::String>(), std::vector<juce::String>()));
    rig.view.setPack (&pack);
    // The label reads "1 presets", with no singular form.
    EXPECT_EQ (rig.view.countLabel->getText(), "1 presets");

    for (int i = 0; i < 11; ++i)
        presets.push_back (std::make_unique<Preset> ("/p/b.tdrpx", "B", &pack, std::vector<juce::String>(), std::vector<juce::String>()));

    pack.packImage = makeUserPresetsImage();
    // Giving the pack an image shows it. Emptying the web address hides the web button.
    pack.webURL = juce::URL();
    rig.view.setPack (&pack);
    EXPECT_EQ (rig.view.countLabel->getText(), "12 presets");
    EXPECT_TRUE (rig.view.packImage->isVisible());
    EXPECT_FALSE (rig.view.webButton->isVisible());
    // The count label, once shown, takes the same colour the status bar uses for its fill.
    EXPECT_EQ (rig.view.countLabel->findColour (juce::Label::textColourId).getARGB(), 0xff00b8f8u);
}

TEST (PresetPackInfoView, TheStatusBarShowsWhileThePackDownloads)
{
    PackRig rig;
    auto& pack = rig.pack;
    // A package address is needed. The last block shows that downloading without one keeps the bar
    // hidden.
    pack.packageURL = juce::URL ("https://files.vornix.example/keys.zip");

    pack.packState = PackState::downloading;
    rig.view.setPack (&pack);
    EXPECT_TRUE (rig.view.statusBar->isVisible());

    pack.downloadProgress = 0.426f;
    // followDownload copies the pack's current progress to the bar unchanged.
    rig.view.followDownload();
    EXPECT_EQ (rig.view.statusBar->progress, 0.426f);

    // Finished, or given up: the bar goes with the next tick.
    pack.packState = PackState::installed;
    rig.view.followDownload();
    EXPECT_FALSE (rig.view.statusBar->isVisible());

    // Downloading without an address shows nothing.
    pack.packageURL = juce::URL();
    pack.packState = PackState::downloading;
    rig.view.setPack (&pack);
    EXPECT_FALSE (rig.view.statusBar->isVisible());
}

// A download that installed nothing leaves the bar up, saying why, without the fill, until
// the pack is asked for again.
TEST (PresetPackInfoView, TheStatusBarSaysWhyADownloadInstalledNothing)
{
    PackRig rig;
    auto& pack = rig.pack;
    rig.view.setPack (&pack);
    EXPECT_FALSE (rig.view.statusBar->isVisible());

    pack.downloadProgress = 0.5f;
    // The download is reported as finished without an install. The next followDownload shows the
    // bar with the failure text.
    pack.downloadFinished (false);
    rig.view.followDownload();
    EXPECT_TRUE (rig.view.statusBar->isVisible());
    EXPECT_EQ (rig.view.statusBar->failure, "DOWNLOAD FAILED");

    const auto image = rig.view.statusBar->createComponentSnapshot (rig.view.statusBar->getLocalBounds(), true, 1.0f);
    // Although downloadProgress is 0.5, the left part of the bar does not have the fill colour.
    EXPECT_NE (image.getPixelAt (3, 5).getARGB(), 0xff00b8f8u);

    // Asked for again: the download shows.
    pack.packageURL = juce::URL ("https://files.vornix.example/keys.zip");
    pack.packState = PackState::downloading;
    // Downloading again, with an address, clears the failure and keeps the bar visible.
    rig.view.followDownload();
    EXPECT_TRUE (rig.view.statusBar->isVisible());
    EXPECT_EQ (rig.view.statusBar->failure, juce::String());
}

TEST (PresetPackInfoView, TheWebButtonOpensThePageThroughTheLinkHelper)
{
    // Made before the click; afterwards it shows what the view passed on.
    FakeOpener opener;
    PackRig rig;
    rig.pack.webURL = juce::URL ("https://packs.vornix.example/keys?from=tindrel");
    rig.view.setPack (&rig.pack);

    SyntheticMouse mouse (rig.view);
    mouse.click (rig.view.webButton->getBounds().getCentre().toFloat());
    // The address is passed on exactly as the pack gives it, query included.
    EXPECT_EQ (opener.arguments(), juce::StringArray { "https://packs.vornix.example/keys?from=tindrel" });

    // An address a shell would read differently is never handed on.
    FakeOpener another;
    // An address containing $( ) makes openWebPage return false, and the new opener never runs.
    rig.pack.webURL = juce::URL ("https://packs.vornix.example/$(reboot)");
    rig.view.setPack (&rig.pack);
    EXPECT_FALSE (rig.view.openWebPage());
    EXPECT_FALSE (another.ran());
}

TEST (PresetPackInfoView, Layout)
{
    PackRig rig;
    const auto& v = rig.view;

    // m = 20, iw = 360, ih = 459, s = 122.4, t = 45.9, u = 27.54, l = 48.
    EXPECT_EQ (v.packImage->getBounds(), juce::Rectangle<int> (24, 24, 112, 112));
    // The name and count labels share a bottom edge: 20 + 122 = 94 + 48 = 142.
    EXPECT_EQ (v.nameLabel->getBounds(), juce::Rectangle<int> (142, 20, 237, 122));
    EXPECT_EQ (v.countLabel->getBounds(), juce::Rectangle<int> (142, 94, 237, 48));
    // The description runs from 142 down to 405, where the status bar starts, and is 360 wide, the
    // view's width less 20 on each side.
    EXPECT_EQ (v.descriptionLabel->getBounds(), juce::Rectangle<int> (20, 142, 360, 263));
    EXPECT_EQ (v.statusBar->getBounds(), juce::Rectangle<int> (20, 405, 360, 45));
    EXPECT_NEAR (v.nameLabel->getFont().getHeight(), 43.2f, 0.01f);
    EXPECT_NEAR (v.countLabel->getFont().getHeight(), 28.8f, 0.01f);
}
