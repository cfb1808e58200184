/*
 * Binds UI containers to parameters in an AudioProcessorValueTreeState through inboxes that report
 * changes. StepSequencerStep draws its parameter as a bar that fills from the bottom. A drag on it
 * sets the value from the pointer's height, and a press without a drag flips the value to the
 * bottom or top of its range; recordPendingUndo before and after the press brackets its writes.
 * MultibandCompressorBandContainer gives up to four parameters, along with its colour and dimming,
 * to its view, and refresh repaints that view when the meter levels change or an inbox reports a
 * change. Until attachToState binds a parameter, the mouse handlers do nothing.
 */
#include "ui/controls/BandContainers.h"

#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueEditorRequest.h"
#include "ui/controls/ValueIndex.h"

#include <cmath>

StepSequencerStep::StepSequencerStep (ParameterBase* p, std::string n) : UIContainer (p, std::move (n))
{
    hideTitle();
}

StepSequencerStep::~StepSequencerStep()
{
    // The inbox is detached so it no longer receives from the state once the step is gone.
    inbox.detach();
}

void StepSequencerStep::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    // Without a parameter, hostParameter stays null, and every mouse handler then returns at once.
    hostParameter = parameter != nullptr ? inbox.attach (s, juce::String (parameter->id)) : nullptr;
}

void StepSequencerStep::refresh()
{
    // The value taken is not used, because paint reads the parameter directly.
    if (float value; inbox.take (value))
        repaint();
}

void StepSequencerStep::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // A value that is not finite is drawn as 0. The result is clamped to 0..1.
    const auto v = hostParameter != nullptr ? juce::jlimit (0.0f, 1.0f, finiteOr (hostParameter->getValue(), 0.0f)) : 0.0f;

    g.setColour (stepColour.withAlpha ((juce::uint8) 0x66));
    // The bar grows upward from the bottom: with v 0.25 and h 100, it fills y 75..100.
    g.fillRect (0.0f, (1.0f - v) * h, w, v * h);
    g.setColour (stepColour);
    g.drawRect (0.0f, 0.0f, w, h, uiMetricsOf (*this).getLineThickness());
}

void StepSequencerStep::mouseDown (const juce::MouseEvent& e)
{
    UIContainer::mouseDown (e);

    if (e.mods.isRightButtonDown() || hostParameter == nullptr)
        return;

    recordPendingUndo (*state);

    if (state->undoManager != nullptr)
        state->undoManager->beginNewTransaction();

    dragged = false;
    // A value above the range start counts as high, and a press without a drag then sets it to 0;
    // otherwise the press sets it to 1.
    wasHigh = getPlainValue (*hostParameter) > hostParameter->getNormalisableRange().start;
}

void StepSequencerStep::mouseDrag (const juce::MouseEvent& e)
{
    const auto h = (float) getHeight();

    if (e.mods.isRightButtonDown() || hostParameter == nullptr || h <= 0.0f)
        return;

    // A move counts as a drag only when its rounded pixel distance is more than 0.5% of the
    // height. At a height of 100, 1 pixel is enough (0.01); at a height of 300, it takes 2 pixels
    // (1 pixel is only 0.0033).
    if (std::abs (std::round (e.position.y - e.mouseDownPosition.y)) / h > 0.005f)
    {
        dragged = true;
        // A pointer above the top gives 1, and one below the bottom gives 0.
        const auto normalised = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / h);
        writePlainValue (*hostParameter, hostParameter->convertFrom0to1 (normalised));
    }
}

void StepSequencerStep::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || hostParameter == nullptr)
        return;

    if (! dragged)
        writePlainValue (*hostParameter, hostParameter->convertFrom0to1 (wasHigh ? 0.0f : 1.0f));

    // The press's writes close its undo step.
    recordPendingUndo (*state);
}

//==============================================================================
MultibandCompressorBandContainer::MultibandCompressorBandContainer (std::vector<Parameter*> parameters, std::string n)
    : UIContainer (parameters.empty() ? nullptr : parameters[0], std::move (n))
{
    addAndMakeVisible (view);
    // With fewer than four parameters, only the first two are kept, and mouseDown offers editor
    // rows for just those two.
    hasFourParameters = parameters.size() >= 4;

    for (size_t i = 0; i < (hasFourParameters ? 4u : 2u) && i < parameters.size(); ++i)
        bandParameters[i] = parameters[i];
}

MultibandCompressorBandContainer::~MultibandCompressorBandContainer()
{
    for (auto& inbox : inboxes)
        inbox.detach();
}

void MultibandCompressorBandContainer::mouseDown (const juce::MouseEvent& e)
{
    requestValueEditorRows (*this, e, { bandParameters[0], bandParameters[1] });
}

void MultibandCompressorBandContainer::resized()
{
    UIContainer::resized();
    view.setBounds (getContentArea());
}

void MultibandCompressorBandContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    view.state = &s;

    juce::RangedAudioParameter** targets[] = { &view.lowerThresholdParameter, &view.upperThresholdParameter,
                                               &view.lowerRatioParameter, &view.upperRatioParameter };

    // A slot without a parameter leaves the view's matching pointer as it was.
    for (size_t i = 0; i < 4; ++i)
        if (bandParameters[i] != nullptr)
            *targets[i] = inboxes[i].attach (s, juce::String (bandParameters[i]->id));
}

void MultibandCompressorBandContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    view.accentColour = colour;
}

void MultibandCompressorBandContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    view.dimmed = shouldBeDimmed;
}

void MultibandCompressorBandContainer::refresh()
{
    // The meter levels are used only when both are present.
    if (meterValues.has (0) && meterValues.has (1))
    {
        const auto marker = meterValues.get (0);
        const auto bar = meterValues.get (1);

        // A value that is no number never equals itself: it is the same value as the last
        // one when both are none, or the view would repaint on every tick while it stays.
        const auto same = [] (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); };

        if (! same (marker, view.markerLevel) || ! same (bar, view.barLevel))
        {
            view.markerLevel = marker;
            view.barLevel = bar;
            view.repaint();
        }
    }

    bool heard = false;

    // Every inbox is taken from, without stopping at the first change, so each one empties its
    // pending value.
    for (auto& inbox : inboxes)
        if (float value; inbox.take (value))
            heard = true;

    if (heard)
        view.repaint();
}
