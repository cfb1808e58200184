/*
 * Draws a firefly whose four wing components narrow as two live openings grow, with two corner
 * labels that show frequencies as note, deviation and hertz. attachToState binds the display
 * entries: openings from display values 0 and 1, frequencies from 2 and 3. Each refresh rewrites a
 * label only when its frequency is finite and has changed. It lays out the wings and repaints only
 * when an opening or the active flag has changed. Each wing scales a fixed design outline to its
 * bounds, mirrors it for left wings, and darkens its fill as its opening nears 1.
 */
#include "ui/views/FireflyView.h"

#include "core/LocaleFreeText.h"
#include "engine/NoteConversions.h"
#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    // An opening as drawn: 0 (open) to 1 (closed); none counts as open.
    float drawnOpening (float opening) noexcept
    {
        // The upper limit is what makes 1 fully closed: 1.7 draws as 1 and -0.2 as 0.
        return juce::jlimit (0.0f, 1.0f, finiteOr (opening, 0.0f));
    }
}

FireflyWing::FireflyWing (int index) : wingIndex (index)
{
    // Wings take no clicks, so the container under them gets every click.
    setInterceptsMouseClicks (false, false);
}

// The coordinates are for the right-hand wings. Each outline ends where it starts, so closing the
// subpath adds no visible edge.
juce::Path FireflyWing::designOutline (bool upper)
{
    juce::Path p;

    if (upper)
    {
        p.startNewSubPath (0.0f, 410.6f);
        p.cubicTo (0.0f, 398.2f, 8.1f, 387.3f, 19.9f, 383.8f);
        p.cubicTo (117.5f, 354.4f, 543.5f, 226.5f, 624.5f, 211.7f);
        p.cubicTo (676.9f, 202.1f, 758.4f, 204.4f, 793.2f, 211.7f);
        p.cubicTo (839.3f, 221.4f, 880.7f, 247.3f, 911.1f, 271.5f);
        p.cubicTo (940.1f, 294.6f, 935.8f, 339.8f, 903.2f, 357.4f);
        p.cubicTo (832.4f, 395.5f, 703.0f, 455.4f, 532.5f, 492.8f);
        p.cubicTo (325.4f, 538.3f, 117.7f, 497.8f, 36.1f, 477.7f);
        p.cubicTo (14.9f, 472.5f, 0.0f, 453.5f, 0.0f, 431.6f);
        p.lineTo (0.0f, 410.6f);
    }
    else
    {
        p.startNewSubPath (3.2f, 547.2f);
        p.cubicTo (1.6f, 531.4f, 16.0f, 518.6f, 31.5f, 522.0f);
        p.cubicTo (55.6f, 527.3f, 114.9f, 539.1f, 154.7f, 546.9f);
        p.cubicTo (180.6f, 552.0f, 206.7f, 555.6f, 233.1f, 557.5f);
        p.lineTo (591.3f, 584.3f);
        p.cubicTo (649.8f, 588.7f, 706.3f, 607.8f, 755.4f, 639.9f);
        p.lineTo (755.4f, 639.9f);
        p.cubicTo (801.0f, 669.7f, 790.7f, 739.2f, 738.4f, 754.5f);
        p.cubicTo (676.4f, 772.6f, 606.7f, 789.7f, 564.8f, 789.7f);
        p.cubicTo (476.2f, 789.7f, 218.8f, 806.4f, 129.2f, 778.2f);
        p.cubicTo (39.6f, 750.0f, 13.5f, 651.5f, 13.5f, 651.5f);
        p.lineTo (3.2f, 547.2f);
    }

    p.closeSubPath();
    return p;
}

juce::Colour FireflyWing::getFillColour() const
{
    // Indices 0 and 1 are the upper wings; only these change hue with the active flag, and the
    // lower ones start from white.
    const bool upper = wingIndex < 2;
    // For example, opening 1 gives cos (1) ≈ 0.54, so the channels scale by 1 / 1.46 ≈ 0.68;
    // opening 0 leaves the base colour as it is.
    const auto base = upper ? juce::Colour (wingActive ? 0xff54bd61 : 0xff00b8f8) : juce::Colours::white;

    // Red, green and blue x 1 / (2 - cos (sqrt (opening))).
    return base.darker (1.0f - std::cos (std::sqrt (drawnOpening (wingOpening))));
}

void FireflyWing::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A wing of no width or height is skipped; a zero-width layout is one way this happens.
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The 1000 x 1000 design box is scaled to the wing's bounds, then shifted right by 1.5% of the
    // width.
    auto transform = juce::AffineTransform::scale (w / 1000.0f, h / 1000.0f).translated (0.015f * w, 0.0f);

    // Even indices are left wings: x becomes w - x, which mirrors the outline inside the same
    // bounds.
    if (wingIndex % 2 == 0)
        transform = transform.followedBy (juce::AffineTransform (-1.0f, 0.0f, w, 0.0f, 1.0f, 0.0f));

    g.setColour (getFillColour());
    g.fillPath (designOutline (wingIndex < 2), transform);
}

//==============================================================================
FireflyViewContainer::FireflyViewContainer (ParameterUI* p, std::string n)
    : UIContainer (p, std::move (n)), labelFont (getUIFont (*this))
{
    // refresh() is what moves the wings and rewrites the labels, so the container asks to be
    // refreshed.
    wantsRefresh = true;

    // The left label uses the upper wings' active green and the right label their idle blue.
    leftLabel.setColour (juce::Label::textColourId, juce::Colour (0xff54bd61));
    leftLabel.setJustificationType (juce::Justification::left);
    rightLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00b8f8));
    rightLabel.setJustificationType (juce::Justification::right);

    // The labels take no clicks, so clicks on the corners reach the container.
    for (auto* label : frequencyLabels)
    {
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    // The creation order sets wingIndex, and wingIndex decides both upper or lower and left or
    // right.
    for (int i = 0; i < 4; ++i)
    {
        wings.push_back (std::make_unique<FireflyWing> (i));
        addAndMakeVisible (*wings.back());
    }
}

FireflyViewContainer::~FireflyViewContainer() = default;

void FireflyViewContainer::resized()
{
    UIContainer::resized();

    // The labels scale with the section the firefly sits in; until it sits in one, with
    // itself.
    const auto* parent = getParentComponent();
    // For example, a parent 500 px high gives labels 90 px high.
    const auto lh = 0.18f * (float) (parent != nullptr ? parent->getHeight() : getHeight());
    const auto w = getWidth();
    const auto h = (float) getHeight();

    leftLabel.setBounds (0, (int) (h - lh), w / 4, (int) lh);
    rightLabel.setBounds (3 * w / 4, (int) (h - lh), w / 4, (int) lh);
    // A 90 px label gets a 27 px font. The lower limit of 0.1 keeps the height above zero before
    // any layout.
    labelFont = getUIFont (*this).withHeight (juce::jlimit (0.1f, 10000.0f, lh * 0.3f));

    for (auto* label : frequencyLabels)
        label->setFont (labelFont);

    layoutWings();
}

void FireflyViewContainer::parentHierarchyChanged()
{
    UIContainer::parentHierarchyChanged();
    // The label height depends on the parent's height, so a new parent needs a new layout.
    resized();
}

void FireflyViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    const auto values = DisplayValueSource::of (s, parameter);

    // Entries 0 and 1 are the upper and lower openings; entries 2 and 3 are the left and right
    // frequencies.
    for (int i = 0; i < 2; ++i)
    {
        openingValues[(size_t) i] = DisplayEntry::of (values, i);
        frequencyValues[(size_t) i] = DisplayEntry::of (values, 2 + i);
    }
}

juce::String FireflyViewContainer::frequencyText (float hz)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // A non-finite frequency gives an empty text.
    if (! std::isfinite (hz))
        return {};

    const auto note = frequencyToNote (hz);
    const auto k = (int) std::lround (note);
    // For example, 440 Hz is note 69: 69 / 12 - 1 = octave 4.
    const auto octave = k / 12 - 1;
    auto deviation = note - (float) k;

    // No "-0.00".
    if (std::abs (deviation) < 0.005f)
        deviation = 0.0f;

    // The double modulo keeps the name index in 0..11 even for a negative k: k = -1 gives 239 % 12
    // = 11, "B". For k = 69 the index is 9, "A".
    return juce::String (names[((k + 240) % 12 + 12) % 12]) + juce::String (octave) + "\n"
         + (deviation > 0.0f ? "+" : "") + localeFree::formatFixed (deviation, 2) + "\n"
         + localeFree::formatFixed (hz, 1) + "Hz";
}

void FireflyViewContainer::layoutWings()
{
    const auto W = (float) getWidth();
    const auto h = getHeight();

    for (auto& wing : wings)
    {
        const auto p = drawnOpening (wing->wingIndex < 2 ? upperOpening : lowerOpening);
        const bool left = wing->wingIndex % 2 == 0;
        // Here a is the inner edge and b the outer edge. For W = 400, the left wing has a = 199
        // and b = 100 + 100p, so it spans x 100 with width 99 when open and x 199 with width 1
        // when closed. The right wing has a = 200 and b runs from 300 down to 200.
        const auto a = left ? (int) (W / 2.0f - 1.0f) : (int) (W / 2.0f);
        const auto b = left ? (int) (W / 4.0f + W / 4.0f * p) : (int) (W / 2.0f + (1.0f - p) * W / 4.0f);
        // std::min and std::abs give valid bounds whichever of a and b is smaller.
        wing->setBounds (std::min (a, b), 0, std::abs (a - b), h);
    }
}

void FireflyViewContainer::refresh()
{
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& source = frequencyValues[i];

        // A frequency the parameter does not have keeps its label as it is.
        if (! source.isSet())
            continue;

        const auto hz = source.get();

        // The text is set only on a change, so an unchanged frequency costs nothing per refresh.
        if (std::isfinite (hz) && hz != lastFrequencies[i])
        {
            lastFrequencies[i] = hz;
            frequencyLabels[i]->setText (frequencyText (hz), juce::dontSendNotification);
        }
    }

    bool opened = openingValues[0].takeChange (upperOpening);
    // The call sits before ||, so it runs even when the upper opening already changed; with opened
    // first, the lower entry would be skipped.
    opened = openingValues[1].takeChange (lowerOpening) || opened;

    if (wingsActive != lastWingsActive || opened)
    {
        lastWingsActive = wingsActive;

        for (auto& wing : wings)
        {
            // Each wing gets a copy of its opening, which getFillColour reads when the wing
            // paints.
            wing->wingOpening = wing->wingIndex < 2 ? upperOpening : lowerOpening;
            wing->wingActive = wingsActive;
        }

        layoutWings();
        // A repaint is needed even when the bounds stay the same, because the fill colour depends
        // on the opening and on the active flag.
        repaint();
    }
}
