/*
 * Binds a JUCE slider to a host parameter and shows the audio kernel's live value beside it.
 * attachToState finds the parameter, copies its range, text and default onto the slider, then
 * attaches an inbox whose callback shows new host values. A user edit goes back through
 * writePlainValue, and each drag is wrapped in an undo step and a change gesture. refresh takes
 * pending host values and redraws the feedback mark from the kernel's display value. KnobContainer
 * adds a decaying activity dot fed by a second display value, and WaveformKnobContainer draws a
 * named face instead of text.
 */
#include "ui/controls/SliderContainer.h"

#include "core/DSPKernel.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIMetrics.h"

#include <cmath>

//==============================================================================
SliderContainer::SliderContainer (Parameter* p, std::string n, std::vector<std::string> labels)
    : UIContainer (p, std::move (n)), slider (std::make_unique<CustomSlider>())
{
    lookAndFeel.labels = std::move (labels);
    lookAndFeel.accentColour = accentColour;
    lookAndFeel.parameter = p;

    slider->setSliderStyle (juce::Slider::LinearVertical);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider->setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (*slider);
    slider->addListener (this);
}

SliderContainer::~SliderContainer()
{
    // The inbox is detached first because its callback calls showHostValue, which uses the slider.
    // The slider is reset here while the look it draws through still exists.
    inbox.detach();
    slider->removeListener (this);
    slider->setLookAndFeel (nullptr);
    slider.reset();
}

void SliderContainer::resized()
{
    UIContainer::resized();

    // A knob takes the whole area with no padding; a bar slider keeps the padding.
    const bool knob = slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag;
    const auto left = knob ? 0.0f : getPaddingLeft();
    const auto right = knob ? 0.0f : getPaddingRight();
    const auto top = knob ? 0.0f : getPaddingTop();
    const auto bottom = knob ? 0.0f : getPaddingBottom();
    const auto title = getTitleHeight();

    auto w = (int) ((float) getWidth() - left - right);

    // With width 60 and a title of 14, compactWidth gives 60 - 14 + 6 = 52.
    if (compactWidth)
        w = (int) ((float) w - title + 6.0f);

    // The padded height is truncated before the title is taken off. The slider starts below the
    // title and is centred horizontally.
    const auto h = (int) ((float) (int) ((float) getHeight() - top - bottom) - title);
    slider->setBounds ((getWidth() - w) / 2, (int) (title + top), w, h);
}

void SliderContainer::setParameter (ParameterBase* newParameter)
{
    UIContainer::setParameter (newParameter);
    // The look needs a full Parameter for its text. Another kind of entry leaves it null, and
    // getValueText then shows nothing unless labels or fixed text are set.
    lookAndFeel.parameter = dynamic_cast<Parameter*> (newParameter);
}

void SliderContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    // A second attach starts over: the old inbox and host parameter are dropped before the new one
    // is looked up.
    inbox.detach();
    hostParameter = nullptr;

    if (parameter != nullptr)
    {
        const juce::String id (parameter->id);

        // An id the state does not know leaves hostParameter null, so the slider writes nothing.
        if (auto* found = s.getParameter (id))
        {
            // The range first, so the first value shown is not clipped to the slider's own;
            // the inbox posts that value at once.
            matchSliderTo (*found);
            hostParameter = found;
            inbox.attach (s, id, [this] { showHostValue(); });
            wantsRefresh = true;
        }
    }

    // The kernel and display value are looked up even without a host parameter, so feedback can
    // still be shown.
    processor = &s.processor;
    kernel = kernelOf (s);
    displayValue = displayValueOf (parameter);

    if (displayValue != nullptr)
        wantsRefresh = true;
}

void SliderContainer::matchSliderTo (juce::RangedAudioParameter& p)
{
    // Text goes through the parameter's normalised value in both directions, so the slider shows
    // and parses what the host shows. The lambdas hold a reference to p, which must outlive the
    // slider's use of them.
    slider->valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider->textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    // A double click returns to the parameter's default, converted to a plain value.
    slider->setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The parameter's mapping, over whatever span the slider is given.
    auto range = p.getNormalisableRange();

    // mutable because every call writes the slider's start and end into the lambda's own copy of
    // range before converting.
    auto convertFrom0To1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };

    auto convertTo0To1 = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) value);
    };

    auto snapToLegalValue = [range] (double start, double end, double value) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) value);
    };

    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end, std::move (convertFrom0To1),
                                                  std::move (convertTo0To1), std::move (snapToLegalValue) };
    // Interval and skew are carried over as well, so snapping and skew follow the parameter.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider->setNormalisableRange (sliderRange);
}

void SliderContainer::showHostValue()
{
    float value;

    if (hostParameter == nullptr || ! inbox.take (value))
        return;

    // The flag stays set while the slider moves, so the synchronous sliderValueChanged does not
    // write the host's own value back. The setter restores the flag on leaving, even on an
    // exception.
    const juce::ScopedValueSetter<bool> showing (showingHostValue, true);
    slider->setValue (value, juce::sendNotificationSync);
}

void SliderContainer::sliderValueChanged (juce::Slider*)
{
    // Only the user's own edits reach the host.
    if (hostParameter != nullptr && ! showingHostValue)
        writePlainValue (*hostParameter, (float) slider->getValue());
}

void SliderContainer::sliderDragStarted (juce::Slider*)
{
    if (hostParameter == nullptr)
        return;

    // Its own undo step: what was written before (host automation, say) is recorded first.
    if (state != nullptr)
        beginMouseEdit (*state);

    // The gesture opens after the undo step, and sliderDragEnded closes both.
    hostParameter->beginChangeGesture();
}

void SliderContainer::sliderDragEnded (juce::Slider*)
{
    if (hostParameter == nullptr)
        return;

    // The gesture's writes go into its step now, not into whichever is open at the next flush.
    if (state != nullptr)
        recordPendingUndo (*state);

    hostParameter->endChangeGesture();
}

void SliderContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    lookAndFeel.accentColour = colour;
    repaint();
}

void SliderContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    lookAndFeel.dimmed = shouldBeDimmed;
    lookAndFeel.clearPaths();   // the feedback mark is built only while not dimmed
    repaint();
}

std::atomic<float>* SliderContainer::displayValueOf (const ParameterBase* entry) const
{
    // Null when there is no kernel or no entry.
    return kernel != nullptr && entry != nullptr ? kernel->getDisplayValues (entry->index) : nullptr;
}

void SliderContainer::refresh()
{
    showHostValue();

    // Feedback is drawn only when it is wanted and the container is attached to a processor.
    if (! showsFeedback || processor == nullptr)
        return;

    // Looked up again on each call, so a swapped parameter picks up its own display value.
    displayValue = displayValueOf (parameter);

    if (displayValue == nullptr)
        return;

    auto value = displayValue->load (std::memory_order_relaxed);
    auto flag = kernel->getDisplayFlag (parameter->index);

    // An unchanged value draws nothing. NaN never equals itself, so a NaN value gets past this
    // check on every tick; the feedbackFlag test below stops it from repainting once the mark is
    // gone.
    if (value == lastDisplayValue)
        return;

    lastDisplayValue = value;

    if (! std::isfinite (value))
    {
        // No usable value: no feedback mark.
        if (! lookAndFeel.feedbackFlag)
            return;

        flag = false;
        value = 0.0f;
    }
    else if (auto* p = dynamic_cast<Parameter*> (parameter); p != nullptr && p->hasFlag (ParameterFlags::displayPlain))
    {
        // The look draws the feedback as a position along the slider.
        value = p->toNormalisedValue (value);
    }

    // The cached paths are cleared so the next paint rebuilds the mark from these values.
    lookAndFeel.feedbackFlag = flag;
    lookAndFeel.feedbackValue = value;
    lookAndFeel.clearPaths();
    repaint();
}

//==============================================================================
KnobContainer::KnobContainer (Parameter* p, std::string n, std::vector<std::string> labels)
    : SliderContainer (p, std::move (n), std::move (labels))
{
    // Only the style changes; resized then drops the padding for this style.
    slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

void KnobContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    SliderContainer::attachToState (s);
    // Resolved after the base attach, because that attach is what sets kernel.
    activityValue = activitySource != nullptr ? displayValueOf (activitySource) : nullptr;

    if (activityValue != nullptr)
        wantsRefresh = true;
}

void KnobContainer::refresh()
{
    SliderContainer::refresh();

    // The dot is drawn by the container's paint, not by the slider, so the container repaints.
    if (activityValue != nullptr && updateActivity())
        repaint();
}

bool KnobContainer::updateActivity()
{
    // A plain load first, so a tick with no trigger writes nothing.
    auto sourceValue = activityValue->load (std::memory_order_relaxed);

    if (! std::isfinite (sourceValue))
        sourceValue = 0.0f;

    if (sourceValue > 0.0f)
    {
        // A trigger: take it and leave 0 for the audio thread to overwrite with the next.
        const auto taken = activityValue->exchange (0.0f);
        // The audio thread may write between the load and the exchange. The exchanged value wins
        // when it is positive; otherwise the one loaded is used.
        activityLevel = std::isfinite (taken) && taken > 0.0f ? taken : sourceValue;
        return true;
    }

    if (activityLevel <= 0.0f)
        return false;

    // Decay is slow near the top and fast lower down: level 1 becomes 1 - 0.2 × 0.2 = 0.96, and
    // 0.5 becomes 0.5 - 1.1375 × 0.2 ≈ 0.27. The source is not positive here, so 0.1 becomes
    // max(-0.14, 0) = 0 and stops.
    activityLevel -= (1.2f - std::pow (activityLevel, 4.0f)) * 0.2f;
    activityLevel = juce::jmax (activityLevel, sourceValue);
    return true;
}

void KnobContainer::paint (juce::Graphics& g)
{
    UIContainer::paint (g);

    if (activityValue == nullptr)
        return;

    // R is half the slider's smaller side less two margins. The dot, 0.24R across, sits at the top
    // right of that circle.
    const auto margin = uiMetricsOf (*this).getMargin();
    const auto bounds = slider->getBounds();
    const auto R = (float) juce::jmin (bounds.getHeight() / 2, bounds.getWidth() / 2) - 2.0f * margin;
    const auto d = 0.24f * R;
    const auto centreX = (float) (bounds.getX() + bounds.getWidth() / 2);
    const auto centreY = (float) (bounds.getY() + bounds.getHeight() / 2);

    // Alpha runs from 0.4 at rest to 1.0 at level 1.
    g.setColour (accentColour.withAlpha (juce::jlimit (0.0f, 1.0f, activityLevel * 0.6f + 0.4f)));
    g.fillEllipse (centreX + R - d, centreY - R, d, d);
}

//==============================================================================
WaveformKnobContainer::WaveformKnobContainer (Parameter* p, std::string n, std::vector<std::string> labels)
    : KnobContainer (p, std::move (n), {})
{
    // Labels are kept from the base so no text labels are drawn; the first one names the face
    // instead.
    lookAndFeel.customFace = true;

    if (! labels.empty())
        lookAndFeel.faceName = labels.front();
}
