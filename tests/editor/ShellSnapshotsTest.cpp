// Renders the shell's pieces as the editor shows them, at the design size (1400 x 590)
// and at half size, and checks the pixels the layout fixes. With TINDREL_SNAPSHOT_DIR
// set, the pictures are written there as PNGs to be looked at.

#include "core/TindrelProcessor.h"
#include "editor/Artwork.h"
#include "editor/ControlEditorOverlay.h"
#include "editor/IconPaths.h"
#include "editor/Overlays.h"
#include "editor/PresetButtonLookAndFeel.h"
#include "support/MessageLoop.h"
#include "support/ShellTestHost.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace
{
    // Writes the image as a PNG into the folder named by TINDREL_SNAPSHOT_DIR, creating the folder
    // when needed; with the variable unset or set to an empty string it does nothing, so the tests
    // write no files by default.
    void save (const juce::Image& image, const juce::String& name)
    {
        const auto* dir = std::getenv ("TINDREL_SNAPSHOT_DIR");

        if (dir == nullptr || *dir == 0)
            return;

        const auto file = juce::File (dir).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        // JUCE's FileOutputStream writes after any content already in the file, so an older
        // picture of the same name is deleted first rather than appended to.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Something for the overlays to cover: section cells with titles and knob faces.
    struct PageMock : juce::Component
    {
        // Splits the width into six equal cells, each inset by 2 % of the height. With a height of
        // 400 the inset and corner radius are 8 px and the title strip is 40 px. drawText's
        // removeFromTop shrinks the cell, so the two knob circles start 10 % of the height below
        // the title strip. They sit at 10 % and 55 % across the cell, with a diameter of 35 % of
        // its width.
        void paint (juce::Graphics& g) override
        {
            // One colour per cell, picked by the cell index; the fill uses it at quarter alpha and
            // the knob rings at full alpha.
            const juce::uint32 colours[] = { 0xff00b8f8, 0xff54bd61, 0xffffcc00, 0xffffa600, 0xffff6759, 0xff977be4 };
            const auto w = (float) getWidth() / 6.0f;
            const auto h = (float) getHeight();

            for (int i = 0; i < 6; ++i)
            {
                auto cell = juce::Rectangle<float> ((float) i * w, 0.0f, w, h).reduced (h * 0.02f);
                g.setColour (juce::Colour (colours[i]).withAlpha (0.25f));
                g.fillRoundedRectangle (cell, h * 0.02f);
                g.setColour (juce::Colours::white);
                g.setFont (UIFonts::light (h * 0.06f));
                g.drawText ("SECTION " + juce::String (i + 1), cell.removeFromTop (h * 0.1f), juce::Justification::centred);

                for (int k = 0; k < 2; ++k)
                {
                    const auto knob = juce::Rectangle<float> (cell.getX() + cell.getWidth() * (0.1f + 0.45f * k), cell.getY() + h * 0.1f,
                                                              cell.getWidth() * 0.35f, cell.getWidth() * 0.35f);
                    g.setColour (juce::Colour (colours[i]));
                    g.drawEllipse (knob, h * 0.01f);
                }
            }
        }
    };

    // The header strip with the shell's looks, laid out as the header lays itself out.
    struct HeaderMock : juce::Component
    {
        // Parses the product and maker artwork into drawables for the two image buttons. It gives
        // the app-name and preset buttons their look-and-feels and colours, draws the three icon
        // buttons from paths, and builds the child tree that resized() lays out.
        HeaderMock()
        {
            svg = Artwork::createProductSvg();
            logoDrawable = Artwork::createDrawable (svg.get());
            const auto makerSvg = Artwork::createMakerLogoSvg();
            makerDrawable = Artwork::createDrawable (makerSvg.get());
            logo.setImages (logoDrawable.get());
            web.setImages (makerDrawable.get());

            appName.setLookAndFeel (&appNameLook);
            appName.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
            appName.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1d1d1d));
            appName.setColour (juce::TextButton::textColourOnId, juce::Colour (0x00000000));

            presetName.setButtonText ("WARM PAD");
            presetName.setLookAndFeel (&presetLook);
            presetName.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1d1d1d));
            presetName.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1d1d1d));
            presetName.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff808080));

            // The undo path is built once on a 100 by 100 box; redo reuses it mirrored across that
            // 100-unit width, so the two icons stay exact mirror images.
            const auto undoPath = UndoPath().createPath (0, 0, 100, 100);
            setIcon (dice, makeIconImage (DicePath().createPath (0, 0, 100, 100), 100.0f, 1.0f));
            setIcon (undo, makeIconImage (undoPath, 100.0f, 1.5f));
            setIcon (redo, makeIconImage (mirroredInWidth (undoPath, 100.0f), 100.0f, 1.5f));
            // The HeaderAndButtons test relies on redo being disabled and undo enabled when it
            // compares how bright the two icons draw.
            redo.setEnabled (false);

            // The casts give the braced list a single element type; without them the mixed button
            // pointers could not form one initializer list for the loop.
            for (juce::Component* c : { (juce::Component*) &logo, (juce::Component*) &appName, (juce::Component*) &web,
                                        (juce::Component*) &dice, (juce::Component*) &undo, (juce::Component*) &redo })
                addAndMakeVisible (c);

            addAndMakeVisible (presetBar);
            // The arrows and preset name are children of presetBar, so the bounds resized() gives
            // them are relative to the bar, not to the header.
            presetBar.addAndMakeVisible (previous);
            presetBar.addAndMakeVisible (presetName);
            presetBar.addAndMakeVisible (next);
        }

        // Detaches the two look-and-feels from the buttons that use them before the header's
        // members go away.
        ~HeaderMock() override
        {
            appName.setLookAndFeel (nullptr);
            presetName.setLookAndFeel (nullptr);
        }

        // Uses one image for the normal, over and down states, drawn at opacity 1.0, 0.9 and 0.6
        // respectively.
        static void setIcon (juce::ImageButton& b, const juce::Image& image)
        {
            b.setImages (true, true, true, image, 1.0f, {}, image, 0.9f, {}, image, 0.6f, {}, 0.0f);
        }

        // Works from the shared margin m: vertical padding 2m, horizontal padding m, square icons
        // as tall as the inner height. For example, with m = 5 and a 1400 x 40 header, s = 20. The
        // logo sits at x 15 and the preset bar is 347 wide at x 526, with 12 px arrows. The app
        // name spans x 39 to 522. Dice is at 878, undo at 903 and redo at 923, with redo placed
        // directly against undo. jmax keeps the inner sizes at zero when the header is smaller
        // than its padding.
        void resized() override
        {
            const auto m = uiMetricsOf (*this).getMargin();
            const auto padY = (int) (2 * m);
            const auto padX = (int) m;
            const auto innerW = juce::jmax (getWidth() - 2 * padX, 0);
            const auto innerH = juce::jmax (getHeight() - 2 * padY, 0);
            const auto s = innerH;

            logo.setBounds ((int) (2 * m + padX), padY, s, s);
            web.setBounds ((int) (innerW - innerH - padX), padY, s, s);

            const auto pw = (int) (innerW * 0.25);
            const auto x0 = (int) ((innerW - pw) * 0.5 + padX);
            presetBar.setBounds (x0, padY, pw, s);

            const auto aw = (int) (s * 0.6);
            const auto ay = (s - aw) / 2 + padY;
            previous.setBounds (0, ay, aw, aw);
            next.setBounds (pw - aw, ay, aw, aw);
            // Bounds here are inside presetBar: the name fills from 2 px right of the left arrow
            // to 4 px left of the right arrow, over the bar's full height s.
            presetName.setBounds (juce::Rectangle<int>::leftTopRightBottom (previous.getRight() + 2, 0, next.getX() - 4, s));

            const auto xa = (int) (2 * m + padX + innerH + 4);
            appName.setBounds (xa, padY, x0 - xa - 4, s);

            dice.setBounds (x0 + padX + pw, padY, s, s);
            undo.setBounds (dice.getRight() + padX, padY, s, s);
            redo.setBounds (undo.getRight(), padY, s, s);
        }

        // The look-and-feels are declared before the buttons that point at them.
        PresetButtonLookAndFeel presetLook;
        AppNameButtonLookAndFeel appNameLook;
        std::unique_ptr<juce::XmlElement> svg;
        std::unique_ptr<juce::Drawable> logoDrawable, makerDrawable;
        juce::DrawableButton logo { "APP", juce::DrawableButton::ImageStretched };
        juce::DrawableButton web { "", juce::DrawableButton::ImageStretched };
        juce::TextButton appName;
        juce::Component presetBar;
        // An ArrowButton direction is a fraction of a full turn, so 0.5 points "previous" left and
        // 0.0 points "next" right.
        juce::ArrowButton previous { "previous", 0.5f, juce::Colour (0xffffffff) };
        juce::TextButton presetName;
        juce::ArrowButton next { "next", 0.0f, juce::Colour (0xffffffff) };
        juce::ImageButton dice, undo, redo;
    };

    // Pills and flat buttons as the browser and dialogs will show them.
    struct ButtonsMock : juce::Component
    {
        // Builds four tag toggles and three flat buttons, all drawn by the same preset
        // look-and-feel. The toggles alternate on and off. The last flat button is disabled, so
        // enabled, disabled, on and off looks all appear in one picture.
        ButtonsMock()
        {
            const char* names[] = { "AMBIENT", "BASS", "KEYS", "PADS" };

            for (int i = 0; i < 4; ++i)
            {
                auto& t = toggles[(size_t) i];
                t.setButtonText (names[i]);
                t.setLookAndFeel (&look);
                t.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff252525));
                t.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff00b8f8).darker (1.0f));
                // PADS starts off with a fully transparent off-text colour, while the other off
                // toggle, BASS, shows grey text.
                t.setColour (juce::TextButton::textColourOffId, i == 3 ? juce::Colour (0x00000000) : juce::Colour (0xff808080));
                // Even indices start on, so AMBIENT and KEYS are on and BASS and PADS are off.
                t.setToggleState (i % 2 == 0, juce::dontSendNotification);
                addAndMakeVisible (t);
            }

            const char* texts[] = { "SAVE", "SAVE AS...", "DELETE" };

            for (int i = 0; i < 3; ++i)
            {
                auto& b = buttons[(size_t) i];
                b.setButtonText (texts[i]);
                b.setLookAndFeel (&look);
                b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff252525));
                b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1d1d1d));
                b.setColour (juce::TextButton::textColourOnId, juce::Colour (i == 2 ? 0xffff6759 : 0xff00b8f8));
                addAndMakeVisible (b);
            }

            buttons[2].setEnabled (false);
        }

        ~ButtonsMock() override
        {
            for (auto& t : toggles) t.setLookAndFeel (nullptr);
            for (auto& b : buttons) b.setLookAndFeel (nullptr);
        }

        // Two rows of half the height and four columns of a quarter of the width, each button
        // leaving an 8 px gap on its right and 6 px below. For example, a 600 x 80 area gives 142
        // x 34 buttons every 150 px. The three flat buttons fill the first three columns of the
        // lower row.
        void resized() override
        {
            const auto h = getHeight() / 2;
            const auto w = getWidth() / 4;

            for (int i = 0; i < 4; ++i)
                toggles[(size_t) i].setBounds (i * w, 0, w - 8, h - 6);

            for (int i = 0; i < 3; ++i)
                buttons[(size_t) i].setBounds (i * w, h, w - 8, h - 6);
        }

        PresetButtonLookAndFeel look;
        std::array<juce::ToggleButton, 4> toggles;
        std::array<juce::TextButton, 3> buttons;
    };

    // Each test runs once per host height in the instantiation; suffix() turns that height into a
    // file-name ending such as "-295", truncating the float, so the pictures for both sizes are
    // kept apart.
    class ShellSnapshots : public ::testing::TestWithParam<float>
    {
    protected:
        float height() const { return GetParam(); }
        juce::String suffix() const { return "-" + juce::String ((int) height()); }

        // The page fills only the overlay area. toBack() keeps it under anything the host already
        // holds, and under overlays added after it, so they draw over it.
        void placePage (ShellTestHost& host, PageMock& page)
        {
            host.addAndMakeVisible (page);
            page.setBounds (host.getOverlayArea());
            page.toBack();
        }
    };
}

TEST_P (ShellSnapshots, AboutBox)
{
    TindrelProcessor processor;
    ShellTestHost host (processor.getParameterState(), height());
    PageMock page;
    placePage (host, page);

    // The picture without the overlay is the reference, because the page's colour differs from
    // cell to cell.
    const auto before = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);

    const auto svg = Artwork::createProductSvg();
    OverlaysManager overlays (svg.get(), {});
    auto& about = *overlays.aboutOverlay;
    host.addAndMakeVisible (about);
    about.setBounds (host.getOverlayArea());

    const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    save (image, "about" + suffix());

    // The page shows through at 15 %: a spot the box leaves blank.
    const auto spot = juce::Point<int> (about.getX() + about.getWidth() / 12, about.getY() + about.getHeight() * 2 / 3);
    // interpolatedWith moves 85 % of the way from the page pixel to the background colour, so 15 %
    // of the page remains. For example, a red of 100 over a background red of 29 gives 100 + (29 -
    // 100) x 0.85 ≈ 40; the 2-step tolerance allows for rounding in the blend.
    const auto expected = before.getPixelAt (spot.x, spot.y).interpolatedWith (juce::Colour (0xff1d1d1d), 0.85f);
    const auto actual = image.getPixelAt (spot.x, spot.y);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2);

    // The header and keyboard strip stay uncovered.
    EXPECT_EQ (image.getPixelAt (5, 5), before.getPixelAt (5, 5));
    EXPECT_EQ (image.getPixelAt (5, host.getHeight() - 3), before.getPixelAt (5, host.getHeight() - 3));
}

TEST_P (ShellSnapshots, ValueEditorOneRowAndFilterPad)
{
    TindrelProcessor processor;
    auto& list = processor.getKernel().getParameterList();
    ShellTestHost host (processor.getParameterState(), height());
    PageMock page;
    placePage (host, page);
    auto& overlay = host.controlEditor;

    // On screen, so the value field takes the focus as in the editor.
    host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    host.setVisible (true);

    host.showControlEditor ({ { "LFO 1 RATE", list.findParameter ("Lfo1FreeRate") } });
    pumpMessages();
    EXPECT_TRUE (overlay.rows[0]->valueEntry->hasKeyboardFocus (false));
    auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    save (image, "value-editor" + suffix());
    // panel is in the overlay's coordinates, so adding the overlay's position gives the panel's
    // area within the host snapshot; the zoomed copy is three times that size.
    const auto panelArea = overlay.panel + overlay.getPosition();
    save (image.getClippedImage (panelArea).rescaled (panelArea.getWidth() * 3, panelArea.getHeight() * 3,
                                                      juce::Graphics::lowResamplingQuality),
          "value-editor-zoom" + suffix());

    const auto panelColour = juce::Colour (0xff003d52);
    // Two pixels inside the panel's left edge at half its height. No content is drawn there, so
    // the pixel must be exactly the panel colour.
    const auto blank = overlay.getPosition() + overlay.panel.getPosition() + juce::Point<int> (2, overlay.panel.getHeight() / 2);
    EXPECT_EQ (image.getPixelAt (blank.x, blank.y), panelColour);

    host.showControlEditor ({ { "CUTOFF", list.findParameter ("FilterCutoff") }, { "RESONANCE", list.findParameter ("FilterResonance") } });
    pumpMessages();
    image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    save (image, "value-editor-filter-pad" + suffix());
    // With two rows the panel reaches at least a fifth of the overlay width further left than the
    // one-row panel's edge, and that spot must also be plain panel colour.
    EXPECT_EQ (image.getPixelAt (blank.x - overlay.getWidth() / 5, blank.y), panelColour);
}

TEST_P (ShellSnapshots, HeaderAndButtons)
{
    TindrelProcessor processor;
    ShellTestHost host (processor.getParameterState(), height());
    HeaderMock header;
    ButtonsMock buttons;
    host.addAndMakeVisible (header);
    host.addAndMakeVisible (buttons);
    // The header takes the strip above the overlay area, and the buttons a centred block three
    // quarters as wide and a quarter as tall as that area.
    header.setBounds (0, 0, host.getWidth(), host.getOverlayArea().getY());
    const auto area = host.getOverlayArea();
    buttons.setBounds (area.getX() + area.getWidth() / 8, area.getY() + area.getHeight() / 8, area.getWidth() * 3 / 4, area.getHeight() / 4);

    const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    save (image, "header" + suffix());
    save (image.getClippedImage (header.getBounds()).rescaled (header.getWidth() * 2, header.getHeight() * 2), "header-zoom" + suffix());

    // The disabled redo draws at JUCE's dimmed opacity, the enabled undo in full white.
    const auto u = header.undo.getBounds();
    // Both icons are s by s squares, so the loop uses undo's size to scan both rectangles.
    const auto r = header.redo.getBounds();
    juce::uint8 undoPeak = 0, redoPeak = 0;

    for (int y = 0; y < u.getHeight(); ++y)
        for (int x = 0; x < u.getWidth(); ++x)
        {
            undoPeak = juce::jmax (undoPeak, image.getPixelAt (u.getX() + x, u.getY() + y).getRed());
            redoPeak = juce::jmax (redoPeak, image.getPixelAt (r.getX() + x, r.getY() + y).getRed());
        }

    // The red channel's peak stands in for brightness: the enabled undo must reach near white
    // (above 0xf0), and the disabled redo must stay below it.
    EXPECT_GT (undoPeak, 0xf0);
    EXPECT_LT (redoPeak, undoPeak);
}

// Our two logos large, on the editor background, for the eye.
TEST (ShellArtwork, LogosDrawLarge)
{
    // Two 260 px squares, each 10 px from the image edge with 20 px between them. Each logo is
    // drawn centred in its square over the editor background, and the pixel checks rely on that
    // exact placement.
    juce::Image image (juce::Image::RGB, 560, 280, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1d1d1d));

    const auto product = Artwork::createProductSvg();
    const auto maker = Artwork::createMakerLogoSvg();
    Artwork::createDrawable (product.get())->drawWithin (g, { 10.0f, 10.0f, 260.0f, 260.0f }, juce::RectanglePlacement::centred, 1.0f);
    Artwork::createDrawable (maker.get())->drawWithin (g, { 290.0f, 10.0f, 260.0f, 260.0f }, juce::RectanglePlacement::centred, 1.0f);
    save (image, "artwork");

    // Both draw in their own colours over the background.
    EXPECT_EQ (image.getPixelAt (139, 91), juce::Colour (0xff00b8f8));    // the product's middle bar
    EXPECT_EQ (image.getPixelAt (140, 140), juce::Colour (0xffffffff));   // the product's stem
    EXPECT_EQ (image.getPixelAt (381, 103), juce::Colour (0xffeee2df));   // the left arm of the maker's V
}

// The design height of 590 and half of it, 295, feed height() in every ShellSnapshots test.
INSTANTIATE_TEST_SUITE_P (DesignAndHalfSize, ShellSnapshots, ::testing::Values (590.0f, 295.0f));
