/*
 * Draws preset and folder names and builds the rows of the browser's lists. namePieces splits a
 * name into runs of text and undecodable bytes. oneLineName and oneLineNameWithBytes flatten those
 * pieces into a string, while drawName lays them out, drawing each byte as hex digits in a rounded
 * box and cutting the line short with "...". BrowserListBoxModel gives a ListBox its rows: it
 * paints their backgrounds, reuses or creates a BrowserListBoxItem for each row, and passes row
 * selection and star clicks on to its delegate. Each row pairs a BrowserItemButton, which paints a
 * star or a folder picture, with its drawn name.
 */
#include "editor/BrowserLists.h"

#include "core/TextSteps.h"
#include "editor/IconPaths.h"
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

#include <string>
#include <vector>

namespace
{
    // Background of unselected rows, brightened by a different amount on even and odd rows.
    constexpr juce::uint32 rowBaseColour = 0xff1d1d1d;

    // The item as a preset, or null when it is null or of another kind; asFolder does the same for
    // folders.
    const Preset* asPreset (const PresetObject* item)
    {
        return item != nullptr && item->kind == PresetObject::preset ? static_cast<const Preset*> (item) : nullptr;
    }

    const PresetDirectory* asFolder (const PresetObject* item)
    {
        return item != nullptr && item->kind == PresetObject::folder ? static_cast<const PresetDirectory*> (item) : nullptr;
    }

    // A name in the pieces drawName draws: runs of text, and each byte that is no UTF-8 text
    // on its own. Control characters become spaces.
    struct NamePiece
    {
        juce::String text;          // a byte's: its hex digits
        bool isByte = false;
        juce::uint8 byte = 0;
    };

    // Walks the raw UTF-8 one step at a time. A step that is a character and a scalar value joins
    // the current run. With bytesAsQuestionMarks set, any other step becomes one "?" in the run;
    // otherwise it closes the run and adds one piece per byte. With question marks every step
    // joins the run, so the result has at most one piece, and an empty name gives none.
    std::vector<NamePiece> namePieces (const juce::String& name, bool bytesAsQuestionMarks)
    {
        std::vector<NamePiece> pieces;
        std::string run;

        // Flushes the collected run as a text piece, skipping an empty run so that no empty pieces
        // appear between bytes.
        const auto endRun = [&pieces, &run]
        {
            if (! run.empty())
                pieces.push_back ({ juce::String::fromUTF8 (run.data(), (int) run.size()), false });

            run.clear();
        };

        for (auto p = name.toRawUTF8(); *p != 0;)
        {
            const auto step = textSteps::at (p);
            const auto c = step.character;

            if (step.isCharacter && textSteps::isScalarValue (c))
            {
                // Example: a tab (0x09) or DEL (0x7f) goes into the run as ' '.
                textSteps::append (run, c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);
            }
            else if (bytesAsQuestionMarks)
            {
                // One "?" stands for the whole step, however many bytes it spans.
                run.push_back ('?');
            }
            else
            {
                endRun();

                for (size_t i = 0; i < step.length; ++i)
                {
                    const auto byte = (juce::uint8) p[i];
                    // Always two upper-case digits, padded with a leading zero below 0x10; byte
                    // 0xc3 gives "C3".
                    pieces.push_back ({ juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase(), true, byte });
                }
            }

            p += step.length;
        }

        endRun();
        return pieces;
    }
}

juce::String oneLineName (const juce::String& name)
{
    // Built with question marks, so the single run, if there is one, holds the whole name.
    const auto pieces = namePieces (name, true);
    return pieces.empty() ? juce::String() : pieces.front().text;
}

juce::String oneLineNameWithBytes (const juce::String& name)
{
    juce::String line;

    // A byte piece becomes the character 0xdc00 plus the byte, so 0xc3 gives U+DCC3; text pieces
    // pass through as they are.
    for (const auto& piece : namePieces (name, false))
        line += piece.isByte ? juce::String::charToString ((juce::juce_wchar) (0xdc00 + piece.byte)) : piece.text;

    return line;
}

void drawName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int> area, juce::Justification justification)
{
    // Text alone as it always was.
    if (! textSteps::holdsNoScalarValue (name))
    {
        // When holdsNoScalarValue is false, the name goes through oneLineName and drawText; only
        // the other case reaches the piece layout below.
        g.drawText (oneLineName (name), area, justification, true);
        return;
    }

    const auto pieces = namePieces (name, false);

    const auto font = g.getCurrentFont();
    const auto digitsFont = font.withHeight (0.8f * font.getHeight());

    // The height of capitals, around whose middle the boxes sit.
    juce::Path capital;
    juce::GlyphArrangement capitalGlyph;
    capitalGlyph.addLineOfText (font, "H", 0.0f, 0.0f);
    capitalGlyph.createPath (capital);
    // "H" is laid out on baseline 0, so its path's top is negative and minus that top is the
    // capital height; jmax keeps it at least 1 when the path is empty.
    const auto capHeight = juce::jmax (1.0f, -capital.getBounds().getY());

    // Digits as high as 0.8 capitals, in a box higher than capitals.
    const auto boxHeight = 1.45f * capHeight;
    // Example: capHeight 10 gives a box 14.5 high, 2 of padding inside on each side and 1.2 of
    // margin outside, so a byte piece is its digits' width plus 6.4.
    const auto boxPadding = 0.2f * capHeight;
    const auto boxMargin = 0.12f * capHeight;

    const auto widthOf = [&] (const NamePiece& piece)
    {
        return piece.isByte ? digitsFont.getStringWidthFloat (piece.text) + 2.0f * (boxPadding + boxMargin)
                            : font.getStringWidthFloat (piece.text);
    };

    // Cut short where the area ends, as drawText cuts text: as much as fits, then "...".
    std::vector<NamePiece> shown;
    float width = 0.0f;

    for (const auto& piece : pieces)
        width += widthOf (piece);

    // The total width is kept to place the line for the justification below.
    if (width <= (float) area.getWidth())
    {
        shown = pieces;
    }
    else
    {
        const juce::String ellipsis ("...");
        // The room left for pieces once the ellipsis is set aside.
        auto room = (float) area.getWidth() - font.getStringWidthFloat (ellipsis);
        width = 0.0f;

        for (const auto& piece : pieces)
        {
            if (widthOf (piece) <= room)
            {
                shown.push_back (piece);
                room -= widthOf (piece);
                width += widthOf (piece);
                continue;
            }

            // The first piece that doesn't fit ends the loop: a byte is dropped whole, while text
            // loses characters from its end until it fits or is empty.
            auto text = piece.isByte ? juce::String() : piece.text;

            while (text.isNotEmpty() && font.getStringWidthFloat (text) > room)
                text = text.dropLastCharacters (1);

            if (text.isNotEmpty())
            {
                shown.push_back ({ text });
                width += font.getStringWidthFloat (text);
            }

            break;
        }

        // The ellipsis is added even when nothing before it fit, and width now covers only what is
        // drawn.
        shown.push_back ({ ellipsis });
        width += font.getStringWidthFloat (ellipsis);
    }

    auto x = (float) area.getX();

    // Left and any other justification keep x at the area's left edge; centred and right shift by
    // the free width, which is negative when even the ellipsis overflows the area.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x += 0.5f * ((float) area.getWidth() - width);
    else if (justification.testFlags (juce::Justification::right))
        x += (float) area.getWidth() - width;

    // The line centred in the area's height, as drawText centres it.
    const auto baseline = (float) area.getY() + 0.5f * ((float) area.getHeight() - font.getHeight()) + font.getAscent();
    // The box is centred half a capHeight above the baseline; with capHeight 10 its top is 12.25
    // above the baseline and its bottom 2.25 below.
    const auto boxTop = baseline - 0.5f * capHeight - 0.5f * boxHeight;

    for (const auto& piece : shown)
    {
        juce::GlyphArrangement glyphs;

        if (piece.isByte)
        {
            const juce::Rectangle<float> box (x + boxMargin, boxTop, widthOf (piece) - 2.0f * boxMargin, boxHeight);
            g.drawRoundedRectangle (box, 0.2f * boxHeight, juce::jmax (1.0f, 0.08f * capHeight));
            // The digits' baseline sits 0.1 capHeight above the text's, inset by margin and
            // padding from the piece's left edge.
            glyphs.addLineOfText (digitsFont, piece.text, x + boxMargin + boxPadding, baseline - 0.5f * capHeight + 0.4f * capHeight);
        }
        else
        {
            glyphs.addLineOfText (font, piece.text, x, baseline);
        }

        glyphs.draw (g);
        // Advances by the same widths the cut-off measured, so drawn positions match the computed
        // width.
        x += widthOf (piece);
    }
}

//==============================================================================
void BrowserItemButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Rows past the end of the list have no item and draw nothing.
    if (item == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::PathStrokeType stroke (getLineThickness (*this), juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    auto colour = juce::Colour (0xffffffff);

    if (asPreset (item) != nullptr)
    {
        // Greyed under the mouse and while pressed: 255 x 0.8333333, truncated.
        if (getState() != buttonNormal)
            colour = juce::Colour (0xffd4d4d4);

        const auto star = StarPath().createPath (0.0f, 0.0f, w, h);
        g.setColour (colour);

        // The button's state mirrors the preset's mark (set from it, toggled by a click).
        if (getToggleState())
            g.fillPath (star);

        g.strokePath (star, stroke);
        return;
    }

    const auto* folder = asFolder (item);

    if (folder == nullptr)
        return;

    g.setColour (colour);

    // The ALL folder draws nothing; a USER folder with no valid image draws nothing either.
    switch (folder->type)
    {
        case DirectoryType::all:
            break;

        // The image is scaled separately on each axis to fill the button exactly.
        case DirectoryType::user:
            // The USER folder's own picture (set once, when the catalogue is built).
            if (const auto& image = folder->packImage; image.isValid())
                g.drawImageTransformed (image, juce::AffineTransform::scale (w / (float) image.getWidth(),
                                                                             h / (float) image.getHeight()));
            break;

        // The favourites folder shows a filled and outlined star, always in full white.
        case DirectoryType::favourites:
        {
            const auto star = StarPath().createPath (0.0f, 0.0f, w, h);
            g.fillPath (star);
            g.strokePath (star, stroke);
            break;
        }

        case DirectoryType::pack:
            g.strokePath (PresetPackPath().createPath (0.0f, 0.0f, w, h), stroke);
            break;
    }
}

//==============================================================================
BrowserListBoxItem::BrowserListBoxItem (BrowserListBoxItemDelegate* d)
    : delegate (d), button (std::make_unique<BrowserItemButton>())
{
    // Clicks go through to the list's row, except those on the star.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*button);

    // Installed once and reading the row's item at click time: a click can make the list
    // refresh this very row (the star's folder changed) while the handler runs.
    button->onClick = [this]
    {
        // A click has toggled the button before onClick runs, so getToggleState is the new mark.
        if (asPreset (item) != nullptr && delegate != nullptr)
            delegate->favouriteClicked (item, button->getToggleState());
    };
}

BrowserListBoxItem::~BrowserListBoxItem() = default;

void BrowserListBoxItem::setItem (PresetObject* newItem, const PresetManager* catalogue)
{
    item = newItem;
    button->item = newItem;

    if (newItem == nullptr)
        return;

    if (newItem->kind == PresetObject::folder)
    {
        // A click on a folder's picture selects the row.
        button->setEnabled (false);
        button->setInterceptsMouseClicks (false, false);
    }
    else
    {
        bool favourite;

        {
            // The lock is held only while the mark is read and is released before the button is
            // touched.
            const auto lock = lockCatalogueOf (catalogue);
            favourite = static_cast<const Preset*> (newItem)->favourite;
        }

        // Both settings are set again for presets because a row component is reused for whatever
        // item the list gives it next.
        button->setEnabled (true);
        button->setInterceptsMouseClicks (true, true);
        // dontSendNotification keeps this from firing onClick and reporting a click the user never
        // made.
        button->setToggleState (favourite, juce::dontSendNotification);
    }

    repaint();
}

void BrowserListBoxItem::resized()
{
    const auto a = getHeight() - 2;
    // Example: a row 24 high gets a 22×22 square at (1, 1), inside the 1-pixel border the model
    // leaves.
    button->setBounds (1, 1, a, a);
}

void BrowserListBoxItem::paint (juce::Graphics& g)
{
    if (item == nullptr)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    const auto a = h - 2;

    g.setColour (juce::Colour (0xffffffff));
    // Font height is 0.75 of the row height (18 for 24), clamped so that a zero-high row still
    // gets a usable font.
    g.setFont (UIFonts::light (juce::jlimit (0.1f, 10000.0f, 0.75f * (float) h)));
    // The name starts 5 pixels right of the button, which ends at 1 + a, and runs to the right
    // edge: width 200 and height 24 give x 28 and width 172.
    drawName (g, item->shownName, juce::Rectangle<int> (a + 6, 1, w - 6 - a, h - 2), juce::Justification::left);
}

//==============================================================================
int BrowserListBoxModel::indexOf (const PresetObject* item) const noexcept
{
    // Linear scan; a pointer listed twice gives its first row.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == item)
            return (int) i;

    return -1;
}

PresetObject* BrowserListBoxModel::getItem (int row) const noexcept
{
    // Negative rows and rows at or past the end give null.
    return row >= 0 && (size_t) row < items.size() ? items[(size_t) row] : nullptr;
}

void BrowserListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;

    auto colour = juce::Colour (selectedRowColour);

    // Unselected rows alternate between 0.04 and 0.08 brighter than the base, striping the list.
    if (! selected)
        colour = juce::Colour (rowBaseColour).brighter (row % 2 == 0 ? 0.04f : 0.08f);

    g.setColour (colour);
    g.fillRect (1, 1, width - 2, height - 2);
}

juce::Component* BrowserListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<BrowserListBoxItem*> (existing);

    if (rowComponent == nullptr)
    {
        // The ListBox offers an existing component for reuse; anything that isn't a
        // BrowserListBoxItem, including none, is replaced by a new row whose star reports to this
        // model.
        delete existing;
        rowComponent = new BrowserListBoxItem (this);
    }

    // The star's mark is read again on each refresh, so it follows changes made elsewhere.
    rowComponent->setItem (getItem (row), catalogue);
    return rowComponent;
}

void BrowserListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    // lastRowSelected is -1 when the selection is cleared; that, and a row without an item, report
    // nothing.
    if (delegate != nullptr && lastRowSelected >= 0)
        if (auto* item = getItem (lastRowSelected))
            delegate->itemClicked (this, item, lastRowSelected);
}

void BrowserListBoxModel::favouriteClicked (PresetObject* item, bool favourite)
{
    if (delegate != nullptr)
        delegate->favouriteClicked (item, favourite);
}
