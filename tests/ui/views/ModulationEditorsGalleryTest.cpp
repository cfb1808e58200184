/*
 * Sets up the instrument's envelope, filter-pad, sequencer and curve editors on a control gallery
 * and checks that each page renders at two sizes. Each page function writes stored and live
 * display values into a processor, then builds its editors through `EditorsGallery::build`, which
 * creates a control with the container builder, places it at its design cell and gives it a
 * section colour. The test runs each page on a new processor inside
 * `ControlGallery::renderAtTwoSizes`, ticking the gallery after set-up, and expects two renders,
 * the second at half the design height.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlGallery.h"
#include "support/HostParameter.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/views/ADSRContainer.h"
#include "ui/views/CurveSequencerContainer.h"
#include "ui/views/FilterContainer.h"
#include "ui/views/SimpleCurveContainer.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    constexpr juce::uint32 blue = 0xff00b8f8, orange = 0xffffa600, yellow = 0xffffcc00, red = 0xffff6759, purple = 0xff977be4;

    // The instrument's envelope, filter, sequencer and curve editors at their cells in the
    // 1400 x 590 design, built by the container builder and set up as the product editor
    // sets them up (titles, section colours, guide lines, baselines), with some values and
    // live display values to show.
    class EditorsGallery
    {
    public:
        // Only references are held, so the processor and gallery must outlive this object.
        EditorsGallery (TindrelProcessor& p, ControlGallery& g) : processor (p), gallery (g) {}

        // The linked indices become parameter-list entries, the built control is added to the
        // gallery at its bounds, and it is given the accent colour. The reference `dynamic_cast`
        // throws `std::bad_cast` if the built control is not a `Control`.
        template <class Control>
        Control& build (int index, int code, std::vector<int> linked, juce::Rectangle<int> bounds, juce::uint32 colour,
                        std::string title = {})
        {
            std::vector<ParameterBase*> entries;

            for (auto i : linked)
                entries.push_back (&list.getEntry (i));

            auto control = builder.build (&list.getEntry (index), std::move (title), code, entries, {}, {});
            auto& c = gallery.add (std::move (control), bounds);
            c.setAccentColour (juce::Colour (colour));
            return dynamic_cast<Control&> (c);
        }

        // Links the three parameters after `first` plus a velocity parameter picked by the
        // envelope. For example, `AmpAttack` links `AmpAttack+1` to `AmpAttack+3` and `Velocity`,
        // `FilterAttack` links `VelocityFilterLevel`, and any other start links
        // `EnvelopeVelocity`.
        ADSRContainer& envelope (int first, juce::Rectangle<int> bounds, juce::uint32 colour, std::string title)
        {
            auto& e = build<ADSRContainer> (first, ContainerType::envelope, { first + 1, first + 2, first + 3,
                                                                              first == AmpAttack ? Velocity
                                                                              : first == FilterAttack ? VelocityFilterLevel
                                                                                                      : EnvelopeVelocity },
                                            bounds, colour, std::move (title));
            // The title is turned on with the default height, and `resized()` then lays the editor
            // out again so the title's space is taken into account.
            e.showTitle = true;
            e.titleHeight = UIContainer::defaultTitleHeight;
            e.titleLabel->setVisible (true);
            e.resized();
            return e;
        }

        TindrelProcessor& processor;
        // Initialised from `processor`, which is declared above it, so the processor reference is
        // already bound when this runs.
        ParameterList& list = processor.getKernel().getParameterList();
        ContainerBuilder builder;
        ControlGallery& gallery;
    };

    void showFilterAndEnvelopes (EditorsGallery& g)
    {
        auto& kernel = g.processor.getKernel();
        setPlain (g.processor, "FilterCutoff", 1800.0f);
        setPlain (g.processor, "FilterResonance", 9.0f);
        // The live values differ from the stored cutoff, so the pad shows a live curve at 900 Hz
        // next to the stored response at 1800 Hz.
        kernel.setDisplayValue (FilterCutoff, 0, 900.0f);
        kernel.setDisplayValue (FilterResonance, 0, 9.0f);

        auto& pad = g.build<FilterContainer> (FilterCutoff, ContainerType::filterPad, { FilterResonance }, { 441, 139, 437, 287 }, blue);
        // Both changes alter the layout, so `resized()` is called after them.
        pad.hideTitle();
        pad.padBottom = false;
        pad.resized();

        setPlain (g.processor, "AmpAttack", 300.0f);
        setPlain (g.processor, "AmpDecay", 800.0f);
        setPlain (g.processor, "AmpSustain", 0.6f);
        setPlain (g.processor, "AmpRelease", 1500.0f);
        g.envelope (AmpAttack, { 889, 139, 505, 184 }, orange, "Amplitude");
        g.envelope (FilterAttack, { 889, 323, 505, 184 }, orange, "Filter");
    }

    void showAssignableEnvelope (EditorsGallery& g)
    {
        setPlain (g.processor, "EnvelopeAttack", 50.0f);
        setPlain (g.processor, "EnvelopeSustain", 0.3f);
        g.envelope (EnvelopeAttack, { 877, 139, 518, 246 }, orange, "EG");
    }

    void showSequencer (EditorsGallery& g)
    {
        std::vector<int> steps;

        // Links steps 2 to 16, which is 15 entries; step 01 is the container's own parameter.
        for (int i = 1; i < 16; ++i)
            steps.push_back (MotionSeqStep01 + i);

        auto& sequencer = g.build<CurveSequencerContainer> (MotionSeqStep01, ContainerType::curveSequencer, steps,
                                                            { 283, 139, 833, 368 }, blue);
        sequencer.hideTitle();

        std::vector<GuideLine> lines;

        // Builds 25 evenly spaced guide lines at 0, 1/24, and so on up to 1.
        for (int i = 0; i <= 24; ++i)
            lines.push_back ({ (float) i / 24.0f, {}, false, 0.4f });

        sequencer.grid.setGuideLines (lines);
        sequencer.grid.zoomCentre = 0.5f;

        for (auto& step : sequencer.steps)
            step->baseline = 0.5f;

        // Writes 0.5 + 0.45 * sin(0.7 i), which stays within 0.05 to 0.95. For example, i = 0
        // gives 0.5.
        for (int i = 0; i < 16; ++i)
            setPlain (g.processor, MotionSeqStep01 + i, 0.5f + 0.45f * std::sin ((float) i * 0.7f));

        g.gallery.tick();
        sequencer.setActiveStepCount (12);
        sequencer.setRandomness (0.2f);
        sequencer.showPlayingStep (5.0f);
    }

    void showCurves (EditorsGallery& g)
    {
        setPlain (g.processor, "ModWheelCurve", 0.5f);
        setPlain (g.processor, "PressureCurve", -0.6f);
        setPlain (g.processor, "SlideCurve", 0.3f);
        g.processor.getKernel().setDisplayValue (ModWheelFeedback, 0, 0.4f);
        g.processor.getKernel().setDisplayValue (SlideFeedback, 0, -0.3f);
        g.processor.getKernel().setDisplayValue (PressureFeedback, 0, 0.7f);

        g.build<SimpleCurveContainer> (ModWheelCurve, ContainerType::simpleCurve, { ModWheelFeedback }, { 403, 139, 193, 123 }, yellow, "Curve")
            .hideTitle();
        // Unlike the other two curves, the slide curve also links `SlideMode`.
        g.build<SimpleCurveContainer> (SlideCurve, ContainerType::simpleCurve, { SlideFeedback, SlideMode }, { 603, 139, 193, 123 }, red, "Curve")
            .hideTitle();
        g.build<SimpleCurveContainer> (PressureCurve, ContainerType::simpleCurve, { PressureFeedback }, { 803, 139, 193, 123 }, purple, "Curve")
            .hideTitle();
    }
}

// Renders the envelope, filter, sequencer and curve editors at their product cells at the
// design size and at half size; with TINDREL_UI_PNG set the renders are written as PNGs.
TEST (ModulationEditorsGallery, RendersAtTheProductCellsAtTwoSizes)
{
    // Pairs each page's name, which is also passed to the renderer, with the function that sets
    // that page up.
    const std::pair<const char*, void (*) (EditorsGallery&)> pages[] = {
        { "filter-adsr", showFilterAndEnvelopes }, { "assignable-eg", showAssignableEnvelope },
        { "motion", showSequencer }, { "curves", showCurves } };

    for (const auto& [name, show] : pages)
    {
        SCOPED_TRACE (name);
        // A new processor for each page keeps the values written by one page out of the next.
        TindrelProcessor processor;
        // `show` is copied into the capture because C++17 lambdas cannot capture structured
        // bindings directly.
        const auto renders = ControlGallery::renderAtTwoSizes (processor.getParameterState(), [&, show = show] (ControlGallery& gallery)
        {
            EditorsGallery g (processor, gallery);
            show (g);

            for (int i = 0; i < 3; ++i)
                gallery.tick();
        }, name);

        ASSERT_EQ (renders.size(), 2u);
        // 295 is half of the 590 design height, so `renders[1]` is the half-size render.
        EXPECT_EQ (renders[1].getHeight(), 295);
    }
}
