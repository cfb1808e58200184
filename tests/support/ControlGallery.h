#pragma once

#include "support/ControlTestHost.h"
#include "support/Snapshot.h"

#include <memory>
#include <vector>

// Lays out controls at their places in the 1400 x 590 design inside an editor stand-in
// of any height (scaled as the editor scales), attached to a real parameter state, and
// renders the whole on the editor background: a way to look at what is built.
class ControlGallery
{
public:
    ControlGallery (juce::AudioProcessorValueTreeState& s, float currentHeight) : host (currentHeight), state (s) {}

    // Adds a control at its design bounds; the gallery owns it.
    template <class Control>
    Control& add (std::unique_ptr<Control> control, juce::Rectangle<int> designBounds)
    {
        auto& c = *control;
        host.add (c, scaled (designBounds), &state);
        controls.push_back (std::move (control));
        return c;
    }

    juce::Rectangle<int> scaled (juce::Rectangle<int> designBounds) const
    {
        const auto ratio = host.metrics.currentHeight / (float) ControlTestHost::designHeight;
        return designBounds.toFloat().transformedBy (juce::AffineTransform::scale (ratio)).toNearestInt();
    }

    // Runs the editor timer's work: dimmed titles, pending values, display values.
    void tick() { host.tick(); }

    juce::Image render() { return host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f); }

    // Writes the render into the look-at-it folder (see uiPngFolder) when one is set.
    void writeIfRequested (const juce::String& fileName)
    {
        if (auto folder = uiPngFolder(); folder != juce::File())
            writePng (render(), folder.getChildFile (fileName));
    }

    ControlTestHost host;

    // Builds a gallery at the design height and at half of it and renders each, written
    // as <stem>-<height>.png when renders are requested.
    template <class Build>
    static std::vector<juce::Image> renderAtTwoSizes (juce::AudioProcessorValueTreeState& state, Build&& build,
                                                      const juce::String& stem)
    {
        std::vector<juce::Image> renders;

        for (float height : { (float) ControlTestHost::designHeight, ControlTestHost::designHeight / 2.0f })
        {
            ControlGallery gallery (state, height);
            build (gallery);
            renders.push_back (gallery.render());
            gallery.writeIfRequested (stem + "-" + juce::String ((int) height) + ".png");
        }

        return renders;
    }

private:
    juce::AudioProcessorValueTreeState& state;
    std::vector<std::unique_ptr<UIContainer>> controls;
};
