#pragma once

#include "ui/controls/UIContainer.h"

#include <cstdint>
#include <vector>

// One channel of the sample as a row of peak points: the visible part of the sample is cut
// into pointCount windows, each drawn as its maximum and minimum (or, below 2 samples per
// point, as one line through interpolated values). Grey outside the start-end selection,
// a blue-to-off-white gradient inside it.
//
// The row is as wide as the zoomable content, so its visible range and selection are
// fractions of its own width; only the visible part is computed and drawn. Its owners write
// the fields, then call computePeaks where the peaks depend on the change (data, length,
// direction, visible range) and set needsRepaint (and pathDirty when the outline changes).
// Message thread only.
class SampleWaveform : public UIView
{
public:
    static constexpr uint64_t defaultPointCount = 800;

    SampleWaveform();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Without data or length the peaks fall to zero (a flat line); without points nothing
    // changes. Every window lies inside the sample, whatever the visible range.
    void computePeaks();

    const float* data = nullptr;   // not owned
    uint64_t length = 0;
    float gain = 1.0f;             // display gain (the SampleGain factor)
    bool reversed = false;
    uint64_t pointCount = defaultPointCount;
    std::vector<float> positions;
    std::vector<float> upperPeaks;
    std::vector<float> lowerPeaks;
    bool interpolated = false;     // fewer than 2 samples per point: only upperPeaks counts
    float visibleStart = 0.0f, visibleEnd = 1.0f;
    float selectionStart = 0.0f, selectionEnd = 1.0f;
    juce::Path outline;
    bool needsRepaint = false;
    bool pathDirty = true;

    // The colours of the two layers and the gradient.
    static constexpr juce::uint32 outsideColour = 0xff555555;
    static constexpr juce::uint32 gradientEdgeColour = 0xff00b8f8;
    static constexpr juce::uint32 gradientCentreColour = 0xffeee2df;

private:
    void rebuildOutline();
};
