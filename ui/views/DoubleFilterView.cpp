/*
 * Draws two biquad filters in series as one magnitude response and lets the mouse drag each
 * filter's cutoff and resonance. Each filter keeps its sources, ranges, state targets and
 * display-value entries. attach fills these, parameterChanged moves handles and switches from
 * plain values, and refresh takes changed display values and repaints. The cached response and
 * live paths are rebuilt during painting, and only after something has cleared responsePath.
 * Building a path also rewrites the read-out labels. The container holds one inbox per parameter
 * and, on its refresh, passes their values to parameterChanged before refreshing the view.
 */
#include "ui/views/DoubleFilterView.h"

#include "core/LocaleFreeText.h"
#include "engine/BiquadFilter.h"
#include "engine/NoteConversions.h"
#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueEditorRequest.h"

#include <algorithm>
#include <cmath>

namespace
{
    std::array<Parameter*, DoubleFilterView::roleCount> sourcesOf (const FilterParameterSet& set)
    {
        // The set's type parameter fills the onOff role, so it decides whether the filter is drawn
        // and dragged.
        return { set.frequency, set.resonance, set.gain, set.type };
    }

    // Only compared against another squared distance, so no square root is needed.
    float squaredDistance (juce::Point<int> a, juce::Point<int> b) noexcept
    {
        const auto dx = (float) (a.x - b.x);
        const auto dy = (float) (a.y - b.y);
        return dx * dx + dy * dy;
    }
}

DoubleFilterView::DoubleFilterView (const FilterParameterSet& first, const FilterParameterSet& second)
{
    const FilterParameterSet* sets[] = { &first, &second };
    // Each switch shows the same text in both states, so the switch's look alone tells whether the
    // filter is on.
    const char* switchTexts[] = { "LP", "HP" };

    for (size_t i = 0; i < 2; ++i)
    {
        auto& f = filters[i];
        f.sources = sourcesOf (*sets[i]);
        // Filter 1 is always designed as the low-pass and filter 2 as the high-pass, whatever
        // parameters they are given.
        f.type = i == 0 ? BiquadFilter::lowpass : BiquadFilter::highpass;

        for (size_t r = 0; r < roleCount; ++r)
            if (f.sources[r] != nullptr)
                f.ranges[r] = ParameterRange::of (*f.sources[r]);

        f.label.setJustificationType (i == 0 ? juce::Justification::right : juce::Justification::left);
        f.label.setInterceptsMouseClicks (false, false);
        f.label.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
        addAndMakeVisible (f.label);

        // Each filter gets its switch only when it has a switch parameter.
        if (f.sources[onOff] != nullptr)
        {
            f.onOffSwitch = std::make_unique<OnOffContainer> (f.sources[onOff], "", std::vector<std::string> { switchTexts[i], switchTexts[i] });
            // The switch is placed tightly by resized, so the container padding and title are
            // turned off.
            f.onOffSwitch->padLeft = f.onOffSwitch->padRight = f.onOffSwitch->padTop = f.onOffSwitch->padBottom = false;
            f.onOffSwitch->hideTitle();
            addAndMakeVisible (*f.onOffSwitch);
        }
    }
}

DoubleFilterView::~DoubleFilterView() = default;

void DoubleFilterView::attach (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (auto& f : filters)
    {
        for (size_t r = 0; r < roleCount; ++r)
            f.targets[r] = f.ranges[r] ? s.getParameter (juce::String (f.ranges[r]->id)) : nullptr;

        if (f.onOffSwitch != nullptr)
            f.onOffSwitch->attachToState (s);

        // A filter without a switch stays off.
        f.enabled = f.targets[onOff] != nullptr && getPlainValue (*f.targets[onOff]) >= 0.5f;

        // Only frequency, resonance and gain have display values; the switch role has none.
        for (size_t r = 0; r < 3; ++r)
        {
            f.feedback[r] = DisplayEntry::of (DisplayValueSource::of (s, f.sources[r]), 0);

            if (f.feedback[r].isSet())
                f.lastFeedback[r] = finiteOr (f.feedback[r].get(), 0.0f);
        }
    }

    updateHandles();
    // Clearing the cached path makes the next paint rebuild the curve and handles from the newly
    // found parameters.
    responsePath.clear();
    needsRepaint = true;
}

void DoubleFilterView::parameterChanged (const juce::String& id, float value)
{
    // A NaN or infinite value would turn into a garbage pixel position, so it is dropped.
    if (! std::isfinite (value))
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    for (auto& f : filters)
    {
        // Both filters are checked, so a parameter shared by the two moves both handles.
        if (f.ranges[frequency] && id == juce::String (f.ranges[frequency]->id))
            f.handle.x = (int) xOfFrequency (value, w);

        // Resonance is drawn on the decibel axis, so it sets the handle's vertical position.
        if (f.ranges[resonance] && id == juce::String (f.ranges[resonance]->id))
            f.handle.y = (int) yOfDecibels (value, h);

        if (f.ranges[onOff] && id == juce::String (f.ranges[onOff]->id))
            f.enabled = value != 0.0f;
    }

    // The flag is set even when no id matched; the repaint happens on the next refresh.
    needsRepaint = true;
}

bool DoubleFilterView::anyFeedback() const noexcept
{
    // Only filter 1's frequency display value decides whether the live curve is drawn at all.
    return filters[0].feedback[frequency].isSet();
}

void DoubleFilterView::refresh()
{
    for (auto& f : filters)
    {
        for (size_t r = 0; r < 3; ++r)
        {
            // takeChange stores the new value in lastFeedback. Both paths are cleared so
            // drawCurves rebuilds the live curve and the read-outs.
            if (f.feedback[r].takeChange (f.lastFeedback[r]))
            {
                needsRepaint = true;
                responsePath.clear();
                feedbackPath.clear();
            }
        }
    }

    if (needsRepaint)
    {
        responsePath.clear();
        repaint();
        needsRepaint = false;
    }

    // The switches refresh after the view so their state and the curve update in the same tick.
    for (auto& f : filters)
        if (f.onOffSwitch != nullptr)
            f.onOffSwitch->refresh();
}

void DoubleFilterView::positionToParameter (float position, juce::RangedAudioParameter* target, const ParameterRange& range)
{
    if (target == nullptr)
        return;

    // Frequency targets are recognised by pointer, so a parameter is treated as a frequency only
    // when it is one of the two filters' frequency targets.
    const bool isFrequency = target == filters[0].targets[frequency] || target == filters[1].targets[frequency];

    if (isFrequency)
    {
        const auto low = frequencyToNote (range.min);
        const auto high = frequencyToNote (range.max);
        // Interpolates in note space between the range's ends and converts back. Position 0 gives
        // range.min and position 1 gives range.max.
        writeIfPresent (target, noteToFrequency (low + position * (high - low)));
    }
    else
    {
        // Linear, for example a range of -24..24 at position 0.75 gives 12.
        writeIfPresent (target, range.min + position * (range.max - range.min));
    }
}

float DoubleFilterView::xOfFrequency (float hz, float w) noexcept
{
    // Logarithmic axis with 11 octaves starting at 12 Hz. For w = 440 and 96 Hz: log2(8) = 3, and
    // 3 × 440 / 11 = 120 px.
    return std::log2 (hz / minFrequency) * w / (float) octaveCount;
}

float DoubleFilterView::yOfDecibels (float dB, float h) noexcept
{
    // +24 dB maps to the top, -24 dB to the bottom and 0 dB to the middle. For h = 200 and 6 dB:
    // 200 − 30 × 200 / 48 = 75.
    return h - (dB + decibelRange) * h / (2.0f * decibelRange);
}

std::array<float, 3> DoubleFilterView::drawnValues (const Filter& f, bool live) const
{
    std::array<float, 3> v {};

    for (size_t r = 0; r < 3; ++r)
    {
        if (live)
            v[r] = f.feedback[r].isSet() ? plainOfDisplayValue (f.sources[r], f.lastFeedback[r]) : 0.0f;
        else
            v[r] = plainOr (f.targets[r], 0.0f);
    }

    // Non-finite frequencies fall back to the left edge and non-finite resonances to 0 dB; gain is
    // only checked for finiteness.
    v[frequency] = juce::jlimit (minFrequency, maxFrequency, finiteOr (v[frequency], minFrequency));
    v[resonance] = juce::jlimit (-decibelRange, decibelRange, finiteOr (v[resonance], 0.0f));
    v[gain] = finiteOr (v[gain], 0.0f);
    return v;
}

std::array<BiquadCoefficients, 2> DoubleFilterView::designFilters (const std::array<std::array<float, 3>, 2>& values) const
{
    std::array<BiquadCoefficients, 2> designs;

    for (size_t i = 0; i < 2; ++i)
    {
        designs[i].sampleRate = (float) designRate;
        computeBiquadCoefficients (designs[i], values[i][frequency], values[i][resonance], values[i][gain], filters[i].type);
    }

    return designs;
}

float DoubleFilterView::responseOf (const std::array<BiquadCoefficients, 2>& designs, float hz) const
{
    double magnitude = 1.0;

    for (size_t i = 0; i < 2; ++i)
        if (filters[i].enabled)
            magnitude *= designs[i].magnitudeAt ((double) hz / (designRate / 2.0));

    const auto dB = 20.0 * std::log10 (magnitude);
    // A zero magnitude gives −infinity from log10; it is drawn at the bottom edge (−24 dB)
    // instead.
    return (float) juce::jlimit (-(double) decibelRange, (double) decibelRange, std::isfinite (dB) ? dB : -(double) decibelRange);
}

float DoubleFilterView::responseAt (float hz, const std::array<std::array<float, 3>, 2>& values) const
{
    return responseOf (designFilters (values), hz);
}

juce::String DoubleFilterView::readOut (float hz, float dB)
{
    // Locale-free formatting keeps a point as the decimal mark. The frequency is whole hertz and
    // the level has one decimal.
    return localeFree::formatFixed (hz, 0) + " Hz\n" + localeFree::formatFixed (dB, 1) + " dB";
}

void DoubleFilterView::updateFilterLabel (Filter& filter, float hz, float dB)
{
    // Both labels are recoloured on every call, so switching or dimming either filter updates
    // both. The label is white when the filter is on and the view is not dimmed, grey otherwise.
    for (auto& f : filters)
        f.label.setColour (juce::Label::textColourId, juce::Colour (f.enabled && ! dimmed ? 0xffffffff : 0xff808080));

    // The vertical value shown here is the resonance, drawn in decibels.
    filter.label.setText (readOut (hz, dB), juce::dontSendNotification);
}

juce::Path DoubleFilterView::buildResponsePath (const std::array<std::array<float, 3>, 2>& values)
{
    const auto w = getWidth();
    const auto h = (float) getHeight();

    for (size_t i = 0; i < 2; ++i)
        updateFilterLabel (filters[i], values[i][frequency], values[i][resonance]);

    const auto designs = designFilters (values);
    juce::Path path;
    path.startNewSubPath (0.0f, h);

    // One point per pixel column. The frequency doubles every w/11 columns; for w = 1100, column
    // 500 is 12 × 2^5 = 384 Hz.
    for (int c = 0; c < w; ++c)
    {
        const auto hz = juce::jlimit (minFrequency, maxFrequency,
                                      minFrequency * std::pow (2.0f, (float) c / ((float) w / (float) octaveCount)));
        // The y position is truncated to whole pixels before being added to the path.
        path.lineTo ((float) c, (float) (int) yOfDecibels (responseOf (designs, hz), h));
    }

    // Dropping to the bottom-right corner and closing the path lets the area under the curve be
    // filled.
    path.lineTo ((float) w, h);
    path.closeSubPath();
    return path;
}

void DoubleFilterView::drawCurves (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);
    const bool live = ! dimmed && anyFeedback();

    if (responsePath.isEmpty())
    {
        const std::array<std::array<float, 3>, 2> values { drawnValues (filters[0], false), drawnValues (filters[1], false) };
        responsePath = buildResponsePath (values);

        // Handle size scales with the line thickness. The hovered handle, or the only handle when
        // one filter is off, grows by 15% while the mouse is over the view.
        const auto d = 6.0f * line;
        const bool bothOn = filters[0].enabled && filters[1].enabled;

        for (size_t i = 0; i < 2; ++i)
        {
            auto& f = filters[i];
            f.handlePath.clear();

            // A switched-off filter keeps an empty handle path, so the loop below draws nothing
            // for it.
            if (! f.enabled)
                continue;

            const bool nearer = (i == 0) == hoverFilter1;
            const auto size = mouseOver && (nearer || ! bothOn) ? d * 1.15f : d;
            const auto centre = juce::Point<float> (xOfFrequency (values[i][frequency], w), yOfDecibels (values[i][resonance], h));
            f.handlePath.addEllipse (juce::Rectangle<float> (size, size).withCentre (centre));
        }

        // Built last: the read-outs then show the live values.
        if (live)
            feedbackPath = buildResponsePath ({ drawnValues (filters[0], true), drawnValues (filters[1], true) });
    }

    const bool anyOn = filters[0].enabled || filters[1].enabled;

    if (live)
    {
        // The live curve is filled in half-brightness accent at low alpha, underneath the main
        // curve.
        g.setColour (juce::Colour ((juce::uint8) (accentColour.getRed() / 2), (juce::uint8) (accentColour.getGreen() / 2),
                                   (juce::uint8) (accentColour.getBlue() / 2), (juce::uint8) 0x66));
        g.fillPath (feedbackPath);
    }

    // When the view is dimmed or both filters are off, the fill is faded.
    const auto top = ! dimmed && anyOn ? accentColour : accentColour.withAlpha ((juce::uint8) 0x66);
    const auto bottom = ! dimmed && anyOn ? accentColour.withAlpha ((juce::uint8) 0x66) : accentColour.withAlpha ((juce::uint8) 0x1a);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, h / 2.0f, bottom, 0.0f, h, false));
    g.fillPath (responsePath);

    const juce::PathStrokeType stroke (line);

    if (live)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.strokePath (feedbackPath, stroke);
    }

    const auto white = juce::Colours::white.withAlpha (dimmed ? dimmedAlpha : (juce::uint8) 0xff);
    g.setColour (white);
    g.strokePath (responsePath, stroke);

    // Handles are drawn last, so they sit on top of both curves.
    for (auto& f : filters)
    {
        g.setColour (f.colour);
        g.fillPath (f.handlePath);
        g.setColour (white);
        g.strokePath (f.handlePath, stroke);
    }
}

void DoubleFilterView::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    drawCurves (g);

    g.setColour (juce::Colours::white.withAlpha (dimmed ? dimmedAlpha : (juce::uint8) 0xff));
    // Border is drawn at half the line thickness around the whole view.
    g.strokePath ([this] { juce::Path p; p.addRectangle (getLocalBounds().toFloat()); return p; }(),
                  juce::PathStrokeType (getHalfLineThickness (*this)));
}

void DoubleFilterView::updateHandles()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    for (auto& f : filters)
    {
        const auto v = drawnValues (f, false);
        // Handles follow the parameter values; mouse clicks and hovering pick the filter whose
        // handle is nearest.
        f.handle = { (int) xOfFrequency (v[frequency], w), (int) yOfDecibels (v[resonance], h) };
    }
}

void DoubleFilterView::resized()
{
    responsePath.clear();

    const auto font = getUIFont (*this);
    const auto F = font.getHeight();
    const auto m = getDoubleMargin (*this);
    const auto W = (float) getWidth();
    auto& [lowPass, highPass] = filters;

    // With switches, each switch sits above a two-line read-out: the high-pass on the left and the
    // low-pass on the right. Without switches, each label is one switch-sized box at the top.
    if (lowPass.onOffSwitch != nullptr || highPass.onOffSwitch != nullptr)
    {
        if (highPass.onOffSwitch != nullptr)
            highPass.onOffSwitch->setBounds ((int) m, (int) m, (int) (2.5f * F), (int) F);

        highPass.label.setBounds ((int) m, (int) (m + F), (int) (5.0f * F), (int) (2.0f * F));

        if (lowPass.onOffSwitch != nullptr)
            lowPass.onOffSwitch->setBounds ((int) (W - 2.5f * F - m), (int) m, (int) (2.5f * F), (int) F);

        lowPass.label.setBounds ((int) (W - 5.0f * F - m), (int) (m + F), (int) (5.0f * F), (int) (2.0f * F));
    }
    else
    {
        highPass.label.setBounds ((int) m, (int) m, (int) (2.5f * F), (int) F);
        lowPass.label.setBounds ((int) (W - 2.5f * F - m), (int) m, (int) (2.5f * F), (int) F);
    }

    for (auto& f : filters)
        f.label.setFont (font.withHeight (juce::jlimit (0.1f, 10000.0f, 0.8f * F)));

    updateHandles();
}

//==============================================================================
void DoubleFilterView::mouseMove (const juce::MouseEvent& e)
{
    mousePosition = e.getPosition();
    const auto d1 = squaredDistance (mousePosition, filters[0].handle);
    const auto d2 = squaredDistance (mousePosition, filters[1].handle);
    // Ties go to filter 2 because the comparison is strict.
    const bool nearer1 = d1 < d2;

    if (nearer1 != hoverFilter1)
    {
        hoverFilter1 = nearer1;
        // Hovering changes only the handle size, so the repaint waits for refresh.
        needsRepaint = true;
    }
}

void DoubleFilterView::mouseEnter (const juce::MouseEvent& e)
{
    mouseOver = true;
    mousePosition = e.getPosition();
    needsRepaint = true;
}

void DoubleFilterView::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    needsRepaint = true;
}

void DoubleFilterView::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks, and clicks on child components such as the switches, are left to other
    // handlers.
    if (e.mods.isRightButtonDown() || e.eventComponent != this)
        return;

    const bool on1 = filters[0].enabled, on2 = filters[1].enabled;

    if (! on1 && ! on2)
        return;

    const auto at = e.getPosition();
    // With both filters on, the nearer handle wins; with one on, that filter is dragged. The
    // choice holds until the button is released.
    draggingFilter1 = on1 && on2 ? squaredDistance (at, filters[0].handle) < squaredDistance (at, filters[1].handle) : on1;
    dragging = true;
    // The edit starts before the first write, and dragTo runs at once so a click moves the handle
    // to the pointer.
    beginMouseEdit (state);
    dragTo (e.position);
}

void DoubleFilterView::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() && dragging)
        dragTo (e.position);
}

void DoubleFilterView::mouseUp (const juce::MouseEvent&)
{
    // The edit ends only if mouseDown started one, which keeps begin and end calls paired.
    if (dragging)
        endMouseEdit (state);

    dragging = false;
}

void DoubleFilterView::dragTo (juce::Point<float> position)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    auto& f = filters[draggingFilter1 ? 0 : 1];
    // Positions are normalised to 0..1 with y flipped, so the top of the view is 1.
    f.dragPosition = { juce::jlimit (0.0f, 1.0f, position.x / w), juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h) };

    if (f.ranges[frequency])
        positionToParameter (f.dragPosition.x, f.targets[frequency], *f.ranges[frequency]);

    if (f.ranges[resonance])
        positionToParameter (f.dragPosition.y, f.targets[resonance], *f.ranges[resonance]);

    // The handle follows the pointer directly; later parameterChanged calls reset it from the
    // written values.
    f.handle = position.toInt();
    responsePath.clear();
    repaint();
}

//==============================================================================
DoubleFilterContainer::DoubleFilterContainer (const FilterParameterSet& first, const FilterParameterSet& second, std::string n)
    : UIContainer (first.frequency, std::move (n)), view (first, second)
{
    addAndMakeVisible (view);
    // The flag asks for refresh calls so that inbox values and display values are taken.
    wantsRefresh = true;
    // Applying the current accent colour gives the handles and switches their brighter and darker
    // variants from the start.
    setAccentColour (accentColour);
}

DoubleFilterContainer::~DoubleFilterContainer()
{
    // Detaching stops the state from calling into inboxes that are being destroyed.
    for (auto& filter : inboxes)
        for (auto& inbox : filter)
            inbox.detach();
}

void DoubleFilterContainer::mouseDown (const juce::MouseEvent& e)
{
    // The value editor lists filter 2's frequency before filter 1's.
    requestValueEditorRows (*this, e, { view.filters[1].sources[DoubleFilterView::frequency],
                                        view.filters[0].sources[DoubleFilterView::frequency] });
}

void DoubleFilterContainer::resized()
{
    UIContainer::resized();
    view.setBounds (getContentArea());
}

void DoubleFilterContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;

    for (size_t i = 0; i < 2; ++i)
    {
        for (size_t r = 0; r < DoubleFilterView::roleCount; ++r)
        {
            if (const auto& range = view.filters[i].ranges[r])
            {
                inboxes[i][r].attach (s, juce::String (range->id));
                float ignored;
                // Values queued before the view reads the state are dropped. Changes arriving
                // after this point stay queued and are passed on at the next refresh.
                inboxes[i][r].take (ignored);   // the view reads the current values itself
            }
        }
    }

    view.attach (s);
}

void DoubleFilterContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    view.accentColour = colour;
    // Filter 1's handle and switch are brighter and filter 2's are darker, so the two handles can
    // be told apart.
    view.filters[0].colour = colour.brighter (0.2f);
    view.filters[1].colour = colour.darker (0.2f);

    if (auto& s = view.filters[1].onOffSwitch)
        s->setAccentColour (view.filters[1].colour);

    if (auto& s = view.filters[0].onOffSwitch)
        s->setAccentColour (view.filters[0].colour);
}

void DoubleFilterContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    view.dimmed = shouldBeDimmed;

    for (auto& f : view.filters)
        if (f.onOffSwitch != nullptr)
            f.onOffSwitch->setDimmed (shouldBeDimmed);

    // The repaint is picked up by refresh, which also rebuilds the curve with the dimmed colours.
    view.needsRepaint = true;
}

void DoubleFilterContainer::refresh()
{
    for (size_t i = 0; i < 2; ++i)
        for (size_t r = 0; r < DoubleFilterView::roleCount; ++r)
            if (float value; inboxes[i][r].take (value))
                view.parameterChanged (juce::String (view.filters[i].ranges[r]->id), value);

    // Runs after the inbox values have been handled, so handle and switch changes are repainted in
    // the same tick.
    view.refresh();
}
