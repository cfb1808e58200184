/*
 * Shows the pack panel beside the browser's lists: a folder's image, name, preset count,
 * description, download status and web link. setPack reads one folder, remembers it as shownFolder
 * and fills every child from it. followDownload later redraws only the status bar from that same
 * folder, and PresetBrowser::setPresets calls setPack again on it so that the count follows.
 * StatusBar paints either the progress bar with its text or an install failure, and showDownloadOf
 * decides which of the two is shown.
 */
#include "editor/PresetPackInfoView.h"

#include "editor/BrowserLists.h"
#include "editor/IconPaths.h"
#include "editor/WebLink.h"
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

namespace
{
    constexpr juce::uint32 accentColour = 0xff00b8f8;

    float limitFontHeight (float height) { return juce::jlimit (0.1f, 10000.0f, height); }

    // A resize that leaves the font unchanged doesn't set it again.
    void setFontIfChanged (juce::Label& label, const juce::Font& font)
    {
        if (label.getFont() != font)
            label.setFont (font);
    }

    // The web button's picture: the link icon in the accent on a dark rounded tile.
    juce::Image makeWebButtonImage()
    {
        // The tile is drawn once at 40 px and scaled by the image button. The stroke is 40 / 14 ≈
        // 2.9 px wide.
        constexpr float size = 40.0f;
        juce::Image image (juce::Image::ARGB, (int) size, (int) size, true);
        juce::Graphics g (image);

        g.setColour (juce::Colour (0xe61d1d1d));
        g.fillRoundedRectangle (0.0f, 0.0f, size, size, 8.0f);

        g.setColour (juce::Colour (accentColour));
        g.strokePath (WebUrlPath().createPath (0.0f, 0.0f, size, size),
                      juce::PathStrokeType (size / 14.0f, juce::PathStrokeType::curved));
        return image;
    }
}

//==============================================================================
juce::String StatusBar::textFor (float progress)
{
    // Zero or below counts as queued. Otherwise the fraction is rounded to a percentage, so 0.426
    // reads "DOWNLOADING ... 43%".
    if (progress <= 0.0f)
        return "DOWNLOAD QUEUED ... ";

    return "DOWNLOADING ... " + juce::String ((int) std::round (progress * 100.0f)) + "%";
}

void StatusBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A failure drops the fill, so the bar shows only its outline and the message.
    if (failure.isEmpty())
    {
        g.setColour (juce::Colour (accentColour));
        g.fillRect (0.0f, 0.0f, w * progress, h);
    }

    g.setColour (juce::Colours::white);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), getHalfLineThickness (*this));

    // A fixed size, whatever the editor's; a failure across the bar, on two lines if need be.
    g.setFont (UIFonts::regular (14.0f));

    if (failure.isEmpty())
        g.drawText (textFor (progress), juce::Rectangle<float> (0.25f * w, 0.0f, 0.5f * w, h), juce::Justification::centred, true);
    else
        g.drawFittedText (failure, getLocalBounds().reduced (4, 0), juce::Justification::centred, 2);
}

//==============================================================================
PresetPackInfoView::PresetPackInfoView()
    : packImage (std::make_unique<juce::ImageComponent>()),
      nameLabel (std::make_unique<juce::Label>()),
      countLabel (std::make_unique<juce::Label>()),
      descriptionLabel (std::make_unique<juce::Label>()),
      webButton (std::make_unique<juce::ImageButton>()),
      statusBar (std::make_unique<StatusBar>())
{
    packImage->setImagePlacement (juce::RectanglePlacement::centred);
    nameLabel->setJustificationType (juce::Justification::centred);
    nameLabel->setMinimumHorizontalScale (0.1f);
    countLabel->setJustificationType (juce::Justification::centred);
    countLabel->setColour (juce::Label::textColourId, juce::Colour (accentColour));
    // Lines spread to both edges, from the top (JUCE centres a label's text without a
    // vertical flag).
    descriptionLabel->setJustificationType (juce::Justification::horizontallyJustified | juce::Justification::top);

    const auto image = makeWebButtonImage();
    // The same picture is used for all three states, at opacity 1, 0.7 and 0.4 for normal, over
    // and down. The transparent overlay colours leave its colours untouched.
    webButton->setImages (true, true, true,
                          image, 1.0f, juce::Colour (0x00000000),
                          image, 0.7f, juce::Colour (0x00000000),
                          image, 0.4f, juce::Colour (0x00000000));
    webButton->setLookAndFeel (&buttonLookAndFeel);
    webButton->onClick = [this] { openWebPage(); };

    addAndMakeVisible (*nameLabel);
    addAndMakeVisible (*countLabel);
    addAndMakeVisible (*descriptionLabel);
    addAndMakeVisible (*packImage);

    // Shown only for a folder that has them (setPack): without a current preset there is no
    // download and no page to show.
    addChildComponent (*statusBar);
    addChildComponent (*webButton);
}

PresetPackInfoView::~PresetPackInfoView()
{
    webButton->setLookAndFeel (nullptr);
}

// A downloading state counts only when the folder has a package URL.
bool PresetPackInfoView::isDownloading (const PresetDirectory& folder)
{
    return folder.packState == PackState::downloading && ! folder.packageURL.isEmpty();
}

void PresetPackInfoView::setPack (PresetDirectory* folder, const PresetManager* catalogue)
{
    // A null folder leaves the panel and shownFolder on the previous folder.
    if (folder == nullptr)
        return;

    shownFolder = folder;

    size_t count;

    {
        const auto lock = lockCatalogueOf (catalogue);
        // Only the count is read under the lock. A count of zero shows an empty line rather than
        // "0 presets".
        count = folder->presets.size();
    }

    // The image and texts are set once, when the catalogue is built.
    if (folder->packImage.isValid())
    {
        packImage->setImage (folder->packImage);
        packImage->setVisible (true);
    }
    else
    {
        packImage->setVisible (false);
    }

    nameLabel->setText (folder->packName, juce::dontSendNotification);
    countLabel->setText (count > 0 ? juce::String (count) + " presets" : juce::String(), juce::dontSendNotification);
    descriptionLabel->setText (folder->packDescription, juce::dontSendNotification);

    showDownloadOf (*folder);

    // webLink keeps the last URL set, but the button that opens it is hidden whenever the shown
    // folder has none.
    if (! folder->webURL.isEmpty())
    {
        webLink = folder->webURL.toString (true);
        webButton->setVisible (true);
    }
    else
    {
        webButton->setVisible (false);
    }
}

void PresetPackInfoView::followDownload()
{
    if (shownFolder == nullptr)
        return;

    showDownloadOf (*shownFolder);
    statusBar->repaint();
}

void PresetPackInfoView::showDownloadOf (const PresetDirectory& folder)
{
    // A failure is shown only when no download is running. The bar is visible for either a
    // download or a failure, and hidden otherwise.
    const auto downloading = isDownloading (folder);
    statusBar->progress = folder.downloadProgress;
    statusBar->failure = downloading ? juce::String() : folder.getInstallFailure();
    statusBar->setVisible (downloading || statusBar->failure.isNotEmpty());
}

bool PresetPackInfoView::openWebPage()
{
    // Returns whatever openWebLink reports.
    return openWebLink (webLink);
}

void PresetPackInfoView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff1d1d1d));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 0.015f * (float) getHeight());
}

void PresetPackInfoView::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // Example for a 300 × 600 view: m is 15, iw is 270, ih is 584, s is 91.8, t is 58.4, u is
    // 35.04 and l is 60. The image lands at (18, 18), 84 square. The name sits beside it, 178
    // wide. The description starts at y 106, 398 high. The status bar lands at y 505, 58 high.
    const auto m = 0.05f * w;
    const auto iw = (float) (int) (w - 2.0f * m);
    const auto ih = (float) (int) (h - m - 1.0f);
    const auto s = 0.34f * iw;     // the image square
    const auto t = 0.1f * ih;      // the status row
    const auto u = 0.06f * ih;     // kept free under the status row
    const auto l = 0.1f * h;       // the count line

    setFontIfChanged (*nameLabel, UIFonts::light (limitFontHeight (0.9f * l)));
    setFontIfChanged (*countLabel, UIFonts::light (limitFontHeight (0.6f * l)));
    setFontIfChanged (*descriptionLabel, UIFonts::light (limitFontHeight (0.6f * l)));

    const auto place = [] (juce::Component& c, float x, float y, float width, float height)
    {
        c.setBounds ((int) x, (int) y, (int) width, (int) height);
    };

    place (*packImage, m + 0.04f * s, m + 0.04f * s, s - 0.08f * s, s - 0.08f * s);
    place (*webButton, m + s - 0.22f * s, m + s - 0.22f * s, 0.22f * s - 0.048f * s, 0.22f * s - 0.048f * s);
    place (*nameLabel, m + s, m, iw - s, s);
    place (*countLabel, m + s, m + s - l, iw - s, l);
    place (*descriptionLabel, m, m + s, iw, ih - s - t - u);
    place (*statusBar, m, m + ih - t - u, iw, t);
}
