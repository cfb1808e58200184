/*
 * Draws a single filter's magnitude response on an XY pad where the horizontal axis sets the
 * cutoff and the vertical axis sets the resonance. refresh watches the cutoff and resonance
 * display values and the atomically shared filter type; any change clears the cached paths. paint
 * then rebuilds the pad curve and, when live values exist, a second live curve. The cutoff is
 * written through note space, while the resonance uses the pad's default linear mapping.
 */
#include "ui/views/FilterContainer.h"

#include "engine/BiquadFilter.h"
#include "engine/NoteConversions.h"
#include "ui/controls/UIMetrics.h"

#include <cmath>

namespace
{
    constexpr double nyquist = FilterView::drawnSampleRate * 0.5;
    constexpr double maxColumnFrequency = 21940.29850746269;

    // Gains below this (-100 dB, far under the bottom edge) are drawn at it.
    constexpr double magnitudeFloor = 1.0e-5;
}

FilterView::FilterView()
{
    hold = true;
    valueLabel.setJustificationType (juce::Justification::left);
    valueLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    valueLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (valueLabel);
}

FilterView::~FilterView() = default;

float FilterView::livePlainValue (const Parameter* parameter, float displayValue) noexcept
{
    // Parameters flagged displayPlain already publish plain values; the rest are converted from
    // their display values.
    if (parameter == nullptr || parameter->hasFlag (ParameterFlags::displayPlain))
        return displayValue;

    return parameter->toPlainValue (displayValue);
}

float FilterView::toDrawnDecibels (double magnitude) noexcept
{
    // The negated comparison also catches NaN, which is drawn at the floor.
    if (! (magnitude > magnitudeFloor))
        magnitude = magnitudeFloor;

    // Capped at the top edge (+24 dB). For example, a magnitude of 2 gives about 6.02 dB, and 1e-7
    // gives -100 dB.
    return (float) std::min (20.0 * std::log10 (magnitude), 24.0);
}

void FilterView::refresh()
{
    if (xDisplayValue.has (0))
    {
        if (const auto v = xDisplayValue.get (0); displayValueChanged (v, lastXFeedback))
        {
            lastXFeedback = v;
            needsRepaint = true;
        }
    }

    if (yDisplayValue.has (0))
    {
        if (const auto v = yDisplayValue.get (0); displayValueChanged (v, lastYFeedback))
        {
            lastYFeedback = v;
            needsRepaint = true;
        }
    }

    // The filter type may be changed elsewhere, so it is read atomically and compared with the
    // last drawn type.
    if (const auto type = filterType.load (std::memory_order_relaxed); type != drawnFilterType)
    {
        drawnFilterType = type;
        needsRepaint = true;
    }

    if (needsRepaint)
    {
        responsePath.clear();
        feedbackPath.clear();
        repaint();
        needsRepaint = false;
    }
}

void FilterView::positionToParameter (float position, juce::RangedAudioParameter* target, const ParameterRange& range)
{
    // Only the cutoff axis maps through notes; any other target uses the base class's mapping.
    if (target == nullptr || target != xParameter)
    {
        XYControlView::positionToParameter (position, target, range);
        return;
    }

    const auto low = frequencyToNote (range.min);
    const auto high = frequencyToNote (range.max);
    writePlainValue (*target, noteToFrequency (low + position * (high - low)));
}

juce::Path FilterView::buildResponsePath (float frequency, float resonance) const
{
    const auto w = getWidth();
    const auto h = (float) getHeight();

    BiquadCoefficients coefficients;
    coefficients.sampleRate = drawnSampleRate;
    // The pad values are clamped to the drawn ranges, and the design uses 0 dB gain.
    computeBiquadCoefficients (coefficients, juce::jlimit (minFrequency, maxDrawnFrequency, frequency),
                               juce::jlimit (-maxResonance, maxResonance, resonance), 0.0f,
                               filterType.load (std::memory_order_relaxed));

    const auto columnsPerOctave = (float) w / (float) octaveCount;
    const auto pixelsPerDecibel = h / (2.0f * decibelRange);

    juce::Path path;
    path.startNewSubPath (0.0f, h);

    for (int i = 0; i < w; ++i)
    {
        const auto f = (float) juce::jlimit ((double) minFrequency, maxColumnFrequency,
                                             (double) (minFrequency * std::exp2 ((float) i / columnsPerOctave)));
        // The response of one stage is raised to stageCount, so a stage's decibel value is
        // multiplied by the number of identical stages in series.
        const auto magnitude = std::pow (coefficients.magnitudeAt (f / nyquist), stageCount);
        // 24 dB lands at the top; the -100 dB floor lands far below the bottom, so deep cuts leave
        // the view.
        path.lineTo ((float) i, h - pixelsPerDecibel * (decibelRange + toDrawnDecibels (magnitude)));
    }

    // Every response but the low-pass's ends at the right edge's middle first.
    if (filterType.load (std::memory_order_relaxed) != BiquadFilter::lowpass)
        path.lineTo ((float) w, h * 0.5f);

    // Closing the path along the bottom edge gives a shape that can be filled.
    path.lineTo ((float) w, h);
    path.closeSubPath();
    return path;
}

void FilterView::updateValueLabel (float frequency, float resonance)
{
    // For example, "F: 1000Hz / Q: 3.50dB", with the frequency rounded to whole hertz.
    valueLabel.setText ("F: " + juce::String (std::lround (frequency)) + "Hz / Q: " + juce::String (resonance, 2) + "dB",
                        juce::dontSendNotification);
}

void FilterView::resized()
{
    responsePath.clear();

    const auto h = getUIFont (*this).getHeight();
    valueLabel.setFont (getUIFont (*this).withHeight (juce::jlimit (0.1f, 10000.0f, 0.8f * h)));
    // The label sits one third of a font height below the top and spans the full width.
    valueLabel.setBounds (0, (int) (h / 3.0f), getWidth(), (int) h);
}

void FilterView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto live = ! dimmed && xDisplayValue.has (0);

    if (responsePath.isEmpty())
    {
        const auto cutoff = xParameter != nullptr ? getPlainValue (*xParameter) : minFrequency;
        const auto resonance = yParameter != nullptr ? getPlainValue (*yParameter) : 0.0f;
        // The label shows the pad's values clamped to the drawn ranges, while the path clamps them
        // itself.
        updateValueLabel (juce::jlimit (minFrequency, maxDrawnFrequency, cutoff), juce::jlimit (-maxResonance, maxResonance, resonance));
        responsePath = buildResponsePath (cutoff, resonance);
        feedbackPath.clear();

        // Without a live resonance the live curve keeps the pad's.
        const auto liveCutoff = livePlainValue (xSource, lastXFeedback);
        const auto liveResonance = yDisplayValue.has (0) ? livePlainValue (ySource, lastYFeedback) : resonance;

        // The live curve is built only when both live values are finite; otherwise it stays empty.
        if (live && std::isfinite (liveCutoff) && std::isfinite (liveResonance))
            feedbackPath = buildResponsePath (liveCutoff, liveResonance);
    }

    const auto t = getLineThickness (*this);
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    if (live)
    {
        g.setColour (juce::Colour ((juce::uint8) (accentColour.getRed() / 2), (juce::uint8) (accentColour.getGreen() / 2),
                                   (juce::uint8) (accentColour.getBlue() / 2), (juce::uint8) 0x66));
        g.fillPath (feedbackPath);
    }

    const auto top = dimmed ? accentColour.withAlpha ((juce::uint8) 0x66) : accentColour;
    const auto bottom = accentColour.withAlpha (dimmed ? (juce::uint8) 0x1a : (juce::uint8) 0x66);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, h * 0.5f, bottom, 0.0f, h, false));
    g.fillPath (responsePath);

    if (live)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.strokePath (feedbackPath, stroke);
    }

    g.setColour (juce::Colours::white);
    g.strokePath (responsePath, stroke);
    // Border at half the line thickness.
    g.drawRect (0.0f, 0.0f, w, h, 0.5f * t);
}

//==============================================================================
FilterContainer::FilterContainer (Parameter* cutoff, Parameter* resonance, std::string n)
    : XYControlContainer<FilterView> (cutoff, resonance, std::move (n))
{
}

void FilterContainer::setDimmed (bool shouldBeDimmed)
{
    XYPadContainer::setDimmed (shouldBeDimmed);
    // The next refresh then rebuilds the paths and repaints in the dimmed colours.
    view.needsRepaint = true;
}
