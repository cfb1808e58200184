/*
 * Builds three band containers from the linked parameters, lays them side by side, and passes
 * state, accent colour, dimming and timer ticks on to them. bandParameters cuts the linked list
 * into one fixed-size group per band. attachToState gives each band a two-entry window into the
 * display parameter's live values, or an empty one when that band's entries are missing.
 */
#include "ui/views/MultibandCompressorView.h"

MultibandCompressorContainer::MultibandCompressorContainer (ParameterUI* p, std::vector<Parameter*> linked, std::string n)
    : UIContainer (p, std::move (n)), fourParametersPerBand (linked.size() == 12)
{
    wantsRefresh = true;

    // The bands cover the whole container and carry the titles.
    hideTitle();

    for (int i = 0; i < 3; ++i)
    {
        const char* names[] = { "LOW", "MID", "HIGH" };
        bands.push_back (std::make_unique<MultibandCompressorBandContainer> (bandParameters (linked, i), names[i]));
        bands.back()->wantsRefresh = true;
        addAndMakeVisible (*bands.back());
    }
}

MultibandCompressorContainer::~MultibandCompressorContainer() = default;

std::vector<Parameter*> MultibandCompressorContainer::bandParameters (const std::vector<Parameter*>& linked, int band)
{
    // Groups have four entries with exactly twelve linked parameters and two otherwise. With six
    // linked parameters, band 1 gets entries 2 and 3. With five, band 2 gets entry 4 and a null.
    const size_t n = linked.size() == 12 ? 4 : 2;
    std::vector<Parameter*> result (n, nullptr);

    for (size_t k = 0; k < n; ++k)
        if (const auto i = (size_t) band * n + k; i < linked.size())
            result[k] = linked[i];

    return result;
}

void MultibandCompressorContainer::resized()
{
    UIContainer::resized();

    // Each band's x comes from the unrounded share, so truncation does not build up from band to
    // band.
    const auto w = (float) getWidth() / (float) bands.size();

    for (size_t i = 0; i < bands.size(); ++i)
        bands[i]->setBounds ((int) ((float) i * w), 0, (int) w, getHeight());
}

void MultibandCompressorContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    const auto levels = DisplayValueSource::of (s, parameter);

    for (size_t i = 0; i < bands.size(); ++i)
    {
        auto& band = *bands[i];
        // Band i reads entries 2i and 2i + 1; checking the second is enough, since it implies the
        // first. Band 2 needs entries 4 and 5.
        const auto first = (int) (2 * i);

        // Only a band whose two values the parameter has reads any; the others show no level.
        band.meterValues = levels.has (first + 1) ? DisplayValueSource { levels.values + first, 2 } : DisplayValueSource {};

        if (! band.meterValues.has (1))
            band.view.markerLevel = band.view.barLevel = -ThresholdDrag::decibelSpan;

        band.attachToState (s);
        // The band gets this container's delegate as it is at the moment of this call.
        band.delegate = delegate;
    }
}

void MultibandCompressorContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);

    for (auto& band : bands)
        band->setAccentColour (colour);
}

void MultibandCompressorContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);

    for (auto& band : bands)
        band->setDimmed (shouldBeDimmed);
}

void MultibandCompressorContainer::refresh()
{
    // The bands' own ticks: their titles follow the dimming, their views the meters.
    for (auto& band : bands)
        band->timerTick();
}
