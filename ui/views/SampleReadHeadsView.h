#pragma once

#include "engine/DisplayPoints.h"
#include "ui/controls/UIContainer.h"

#include <cstdint>
#include <vector>

class SamplerPolySynth;

// Where the sounding voices read the sample: a white vertical line per read head and a
// white dot per grain, each as opaque as its alpha. As wide as the zoomable content, so a
// position is a fraction of the whole sample; grains are spread over channelCount rows.
// Message thread only: the points arrive as copies through setReadHeads.
class SampleReadHeadsView : public UIView
{
public:
    SampleReadHeadsView();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Replaces both lists and repaints, unless the old and the new lists are all empty.
    void setReadHeads (std::vector<ReadHead> heads, std::vector<GrainMarker> grains);

    uint64_t channelCount = 2;
    std::vector<ReadHead> readHeads;
    std::vector<GrainMarker> grains;
};

// A float alpha as a colour byte: 0 at or below 0 (and for no number), 255 at or above 1,
// else round (alpha x 255).
juce::uint8 alphaByte (float alpha) noexcept;

// The read heads and grains of every voice, in voice order (message thread; the voices
// hand out consistent snapshots while the audio thread renders).
void gatherDisplayPoints (const SamplerPolySynth& synth, std::vector<ReadHead>& heads, std::vector<GrainMarker>& grains);
