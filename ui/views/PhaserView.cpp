/*
 * Draws the phaser as a waisted outline that clips a frequency grid and two rows of notch bars,
 * and turns a horizontal drag into frequency parameter changes in semitones. The x axis is linear
 * in MIDI note from minNote to maxNote; grid lines and notches both use it. Notch positions come
 * from the per-row arrays notchNotes and notchSpreads. The outline path is built on the first
 * paint after a resize. A drag runs from beginMouseEdit in mouseDown to endMouseEdit in mouseUp.
 */
#include "ui/views/PhaserView.h"

#include "engine/NoteConversions.h"
#include "ui/controls/UIMetrics.h"

#include <cmath>
#include <limits>

PhaserViewContainer::PhaserViewContainer (Parameter* p, Parameter* frequency, std::string n)
    : UIContainer (p, std::move (n)), frequencyParameter (frequency)
{
}

void PhaserViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    // Without a frequency parameter the target stays null, and mouseDown then ignores every press.
    frequencyTarget = frequencyParameter != nullptr ? s.getParameter (juce::String (frequencyParameter->id)) : nullptr;
}

void PhaserViewContainer::resized()
{
    UIContainer::resized();
    // Clearing the outline makes the next paint rebuild it at the new size.
    outline.clear();
}

void PhaserViewContainer::mouseDown (const juce::MouseEvent& e)
{
    // A right click edits nothing, and offers no value editor either. Only a press on the
    // band itself drags: a press on the title reaches here through the container's child
    // listener, and its release goes to the title, so it would open a drag that never ends.
    if (e.mods.isRightButtonDown() || frequencyTarget == nullptr || e.originalComponent != this)
        return;

    beginMouseEdit (state);
    dragging = true;
    mouseDownPosition = e.getPosition();
    // The drag is measured from the note at the press, so moves do not accumulate error.
    noteAtMouseDown = frequencyToNote (getPlainValue (*frequencyTarget));
}

void PhaserViewContainer::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || ! dragging || getWidth() <= 0)
        return;

    // A move across the full width shifts the note by dragSemitones. A move of 100 pixels right on
    // a 200-pixel band adds half of dragSemitones to the note at the press.
    const auto note = (float) (e.getPosition().x - mouseDownPosition.x) / (float) getWidth() * dragSemitones + noteAtMouseDown;
    writeIfPresent (frequencyTarget, noteToFrequency (note));
}

void PhaserViewContainer::mouseUp (const juce::MouseEvent&)
{
    // Only a press that actually started a drag ends an edit; right clicks and title presses
    // returned before beginning one.
    if (dragging)
        endMouseEdit (state);

    dragging = false;
}

float PhaserViewContainer::xOfFrequency (float hz, float w) const noexcept
{
    // This converts Hz to a MIDI note (440 Hz gives 69, 880 Hz gives 81), then clamps the result
    // to the band's edges.
    const auto note = 12.0f * std::log2 (hz / 440.0f) + 69.0f;
    return w * juce::jlimit (0.0f, 1.0f, (note - (float) minNote) / (float) (maxNote - minNote));
}

float PhaserViewContainer::notchCentre (int row, int k, float w) const noexcept
{
    constexpr auto none = std::numeric_limits<float>::quiet_NaN();

    if (notchNotes == nullptr || notchSpreads == nullptr || notchCount <= 0 || maxNote == minNote)
        return none;

    // The spread is 10 raised to (s - 24) * 0.04. A value of 24 gives 1 and a value of 49 gives
    // 10; a larger spread packs the notches closer together.
    const auto spread = std::pow (10.0f, (notchSpreads[row] - 24.0f) * 0.05f * 0.8f);
    // p is spaced symmetrically inside (-1, 1) with its largest size at (n - 1) / n, so atanh
    // stays finite. With four notches, p takes the values -0.75, -0.25, 0.25 and 0.75.
    const auto p = ((float) k - (float) (notchCount - 1) * 0.5f) * 2.0f / (float) notchCount;
    const auto note = notchNotes[row] - 1.3f * std::atanh (p) / spread;
    const auto c = (note - (float) minNote) / (float) (maxNote - minNote);

    // Outside the band (or not a number): no notch.
    return c >= 0.0f && c <= 1.0f ? c * w : none;
}

void PhaserViewContainer::drawGrid (juce::Graphics& g, float w, float h)
{
    const auto line = getLineThickness (*this);

    for (auto [frequencies, alpha] : { std::pair { &minorGridFrequencies, (juce::uint8) 0x1a },
                                       std::pair { &majorGridFrequencies, (juce::uint8) 0x66 } })
    {
        juce::Path lines;

        for (auto hz : *frequencies)
        {
            const auto x = xOfFrequency ((float) hz, w);
            lines.startNewSubPath (x, 0.0f);
            lines.lineTo (x, h);
        }

        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.strokePath (lines, juce::PathStrokeType (line));
    }

    // Halving the height in integers puts this line on the same whole pixel where drawNotches
    // splits its two rows.
    const auto middle = (float) ((int) h / 2);
    juce::Path centre;
    centre.startNewSubPath (0.0f, middle);
    centre.lineTo (w, middle);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.strokePath (centre, juce::PathStrokeType (line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void PhaserViewContainer::drawNotches (juce::Graphics& g, float w, float h)
{
    if (notchNotes == nullptr || notchSpreads == nullptr)
        return;

    const auto alpha = notchOpacity;
    juce::ColourGradient fill (juce::Colour (0xff977be4).withAlpha (alpha), 0.0f, 0.0f,
                               juce::Colour (0xffff6759).withAlpha (alpha), w, 0.0f, false);
    fill.addColour (0.2, juce::Colour (0xff00b8f8).withAlpha (alpha));
    fill.addColour (0.4, juce::Colour (0xff54bd61).withAlpha (alpha));
    fill.addColour (0.6, juce::Colour (0xffffcc00).withAlpha (alpha));
    fill.addColour (0.8, juce::Colour (0xffffa600).withAlpha (alpha));

    const auto half = (float) ((int) h / 2);
    // Notch width scales with the view's width.
    const auto halfWidth = notchWidth * 0.5f * w * 0.0022f;
    juce::Path notches;

    for (int row = 0; row < 2; ++row)
    {
        for (int k = 0; k < notchCount; ++k)
        {
            const auto x = notchCentre (row, k, w);

            if (std::isnan (x))
                continue;

            // Row 0 fills the upper half and row 1 the lower half.
            const auto y0 = (float) row * half;
            notches.startNewSubPath (x - halfWidth, y0);
            notches.lineTo (x - halfWidth, y0 + half);
            notches.lineTo (x + halfWidth, y0 + half);
            notches.lineTo (x + halfWidth, y0);
            notches.closeSubPath();
        }
    }

    g.setGradientFill (fill);
    g.fillPath (notches);
}

void PhaserViewContainer::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (w <= 2 || h <= 2)
        return;

    if (outline.isEmpty())
    {
        outline.startNewSubPath (1.0f, 1.0f);
        outline.lineTo (1.0f, (float) (h - 1));
        // The bottom edge bows up toward a control point at 2h/3 and the top edge bows down toward
        // h/3, giving the outline a waist in the middle.
        outline.quadraticTo ((float) (w / 2), (float) (2 * h / 3), (float) (w - 1), (float) (h - 1));
        outline.lineTo ((float) (w - 1), 1.0f);
        outline.quadraticTo ((float) (w / 2), (float) (h / 3), 1.0f, 1.0f);
    }

    // The clip lasts until the end of paint, so the outline stroke is clipped too and only its
    // inner half shows.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (outline);
    drawGrid (g, (float) w, (float) h);
    drawNotches (g, (float) w, (float) h);

    g.setColour (juce::Colours::white);
    g.strokePath (outline, juce::PathStrokeType (3.0f * getLineThickness (*this)));
}
