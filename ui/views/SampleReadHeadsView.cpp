/*
 * Draws where the voices read the sample, from copied lists. The two free functions support this:
 * alphaByte turns a float opacity into a colour byte, and gatherDisplayPoints concatenates every
 * voice's heads and grains into caller-owned vectors, ready to be handed to setReadHeads.
 */
#include "ui/views/SampleReadHeadsView.h"

#include "engine/SamplerPolySynth.h"
#include "ui/controls/UIMetrics.h"

#include <algorithm>
#include <cmath>

juce::uint8 alphaByte (float alpha) noexcept
{
    // Written as a negated comparison so that NaN also yields 0. Example: 0.5 becomes
    // lround(127.5), which is 128.
    if (! (alpha > 0.0f))
        return 0;

    if (alpha >= 1.0f)
        return 255;

    return (juce::uint8) std::lround (alpha * 255.0f);
}

SampleReadHeadsView::SampleReadHeadsView()
{
    setInterceptsMouseClicks (false, false);
}

void SampleReadHeadsView::resized()
{
    repaint();
}

void SampleReadHeadsView::setReadHeads (std::vector<ReadHead> heads, std::vector<GrainMarker> newGrains)
{
    // Skips the repaint when nothing was shown and nothing is to be shown, so idle refreshes cost
    // no drawing.
    if (readHeads.empty() && grains.empty() && heads.empty() && newGrains.empty())
        return;

    readHeads = std::move (heads);
    grains = std::move (newGrains);
    repaint();
}

void SampleReadHeadsView::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto thickness = getLineThickness (*this);
    const auto white = juce::Colour (0xffffffff);

    for (const auto& head : readHeads)
    {
        const auto x = width * head.position;
        g.setColour (white.withAlpha (alphaByte (head.alpha)));
        g.drawLine (x, 0.0f, x, height, 1.5f * thickness);
    }

    // With no channels there are no rows to put grains on, and no row height to divide.
    if (channelCount == 0)
        return;

    // A grain's channel is that of the output it sounds on; a mono sample has one row.
    const auto rows = (int) std::min<uint64_t> (channelCount, 1u << 16);
    // Example: height 200 with two rows gives rows 100 high; rows is capped at 65536 for the int
    // conversion.
    const auto rowHeight = (float) (getHeight() / rows);
    const auto diameter = 10.0f * thickness;

    for (const auto& grain : grains)
    {
        const auto row = (float) std::clamp (grain.channel, 0, rows - 1);
        const auto x = width * grain.position;
        // Each dot is centred in its row and shifted by offset times 40% of the row height.
        // Example: row 1 of 100 px with offset 0.5 gives y = 150 + 20 = 170.
        const auto y = (row + 0.5f) * rowHeight + grain.offset * rowHeight * 0.4f;
        g.setColour (white.withAlpha (alphaByte (grain.alpha)));
        g.fillEllipse (x - diameter * 0.5f, y - diameter * 0.5f, diameter, diameter);
    }
}

void gatherDisplayPoints (const SamplerPolySynth& synth, std::vector<ReadHead>& heads, std::vector<GrainMarker>& grains)
{
    // Cleared first, so the same vectors can be refilled on every call.
    heads.clear();
    grains.clear();

    for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
    {
        const auto& voice = synth.getVoice (v);
        const auto voiceGrains = voice.getGrainMarkers();
        const auto voiceHeads = voice.getReadHeads();
        grains.insert (grains.end(), voiceGrains.begin(), voiceGrains.end());
        heads.insert (heads.end(), voiceHeads.begin(), voiceHeads.end());
    }
}
