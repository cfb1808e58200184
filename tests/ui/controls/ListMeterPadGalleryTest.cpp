/*
 * Builds one gallery of dropdowns, meters, lamps, pads, rows, sequencer steps and module views,
 * and renders it at two sizes; a second test opens a dropdown's pop-up and snapshots it.
 * buildGallery gets the gallery and the processor and creates each control in one of two ways:
 * directly, or through ContainerBuilder by way of the build lambda. It then sets view flags,
 * writes host values with setPlain and display values through the kernel, and ticks after
 * everything is set. renderAtTwoSizes calls buildGallery from its callback, so all render content
 * comes from there. The pop-up test needs the gallery host on the desktop before showPopup and
 * takes it off again at the end.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlGallery.h"
#include "support/HostParameter.h"
#include "ui/controls/BandContainers.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/MutableContainer.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/controls/XYControlContainer.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    using Labels = std::vector<std::string>;

    // Dropdowns, meters, lamps, pads, the mutable container, sequencer steps and some of the
    // product's module views, bound to the instrument's parameters with the
    // options the editor uses, and live display values.
    void buildGallery (ControlGallery& g, TindrelProcessor& processor)
    {
        // The parameter list and the kernel both come from the processor: the list gives the
        // entries and parameters, and the kernel takes the display values the meters and lamps
        // read.
        auto& list = processor.getKernel().getParameterList();
        auto& kernel = processor.getKernel();
        // p returns the parameter object at an index and e returns the address of its entry; each
        // container constructor below takes one or the other.
        auto p = [&] (int index) { return list.getParameter (index); };
        auto e = [&] (int index) { return &list.getEntry (index); };
        ContainerBuilder builder;
        // Passes entry, title, container type code, linked entries and labels to ContainerBuilder
        // (the empty braces fill its last argument) and places the result at the given bounds;
        // callers dynamic_cast the returned reference to a concrete type, so a code that builds
        // another type throws std::bad_cast.
        auto build = [&] (int index, int code, std::vector<ParameterBase*> linked, Labels labels, juce::Rectangle<int> bounds,
                          std::string title = {}) -> UIContainer&
        {
            return g.add (builder.build (e (index), std::move (title), code, std::move (linked), std::move (labels), {}), bounds);
        };

        // Row 1: dropdowns.
        auto& destination = g.add (std::make_unique<DropdownListContainer> (e (ModWheelDestination1), "Destination",
                                                                            p (ModWheelDestination1)->choices, std::vector<double> {}),
                                   { 20, 20, 180, 60 });
        destination.styleFlags = { false, true };
        // Writes the plain value 7 through the host parameter, so the dropdown renders a set
        // choice instead of the parameter's starting value.
        setPlain (processor, "ModWheelDestination1", 7.0f);

        // Labels given here are used in place of the parameter's own choices.
        g.add (std::make_unique<DropdownListContainer> (e (PreFilterShape), "Shape", Labels { "Hard", "Soft", "Fold", "TanH" },
                                                        std::vector<double> {}), { 220, 20, 160, 60 })
            .setAccentColour (juce::Colour (0xffffa600));

        // This dropdown hides its arrow buttons.
        auto& hidden = g.add (std::make_unique<DropdownListContainer> (e (Lfo1Destination1), "Lfo1 dest.",
                                                                       p (Lfo1Destination1)->choices, std::vector<double> {}),
                              { 400, 20, 160, 60 });
        hidden.showArrows = false;
        hidden.previousButton.setVisible (false);
        hidden.nextButton.setVisible (false);
        // add has already laid this control out with its arrows, so the layout is run again after
        // the flags and visibility change.
        hidden.resized();

        // One colour per label, packed ARGB values passed as doubles, three colours for three
        // labels.
        g.add (std::make_unique<DropdownListContainer> (e (LoopMode), "Loop mode", Labels { "Off", "Forward", "PingPong" },
                                                        std::vector<double> { 0xff54bd00u, 0xffffcc00u, 0xffff6700u }),
               { 580, 20, 160, 60 });
        // An empty label list with dimming on.
        g.add (std::make_unique<DropdownListContainer> (e (SlideMode), "Slide mode", Labels {}, std::vector<double> {}),
               { 760, 20, 160, 60 }).setDimmed (true);

        // Row 2: meters and lamps.
        auto& peak = dynamic_cast<PeakMeterContainer&> (build (Peak, ContainerType::peakMeter, {}, {}, { 20, 110, 60, 220 }, "Peak"));
        // The chained assignment sets both flags to true.
        peak.view.stereo = peak.view.fromBottom = true;
        // Display values are decibels plus 100, as the meter tests show, so channel 0 stands at
        // -12 dB and channel 1 at -30 dB.
        kernel.setDisplayValue (Peak, 0, 88.0f);
        kernel.setDisplayValue (Peak, 1, 70.0f);

        // Each tuple gives parameter index, display value and x position; with bipolar bars, 0.6
        // and -0.4 light one bar above the centre line and one below it.
        for (auto [index, value, x] : { std::tuple { Lfo1Meter, 0.6f, 100 }, std::tuple { Lfo2Meter, -0.4f, 160 } })
        {
            auto& lfo = dynamic_cast<PeakMeterContainer&> (build (index, ContainerType::peakMeter, {}, {}, { x, 110, 50, 220 }, "Lfo"));
            lfo.view.stereo = lfo.view.decibels = false;
            lfo.view.bipolar = lfo.view.fromBottom = true;
            kernel.setDisplayValue (index, 0, value);
        }

        // A decaying lamp fed a trigger of 1.0; in the lamp test the first tick takes the trigger
        // and clears the kernel slot, and the next tick decays it to 0.88.
        auto& lamp = dynamic_cast<LEDContainer&> (build (ModWheelFeedback, ContainerType::led, {}, {}, { 230, 110, 50, 60 }, "Mod"));
        lamp.view.decaying = true;
        kernel.setDisplayValue (ModWheelFeedback, 0, 1.0f);
        // No display value is written for this lamp, and its title is hidden.
        auto& dark = build (PressureFeedback, ContainerType::led, {}, {}, { 230, 180, 50, 60 });
        dark.hideTitle();

        // Row 2: pads.
        auto& pad = dynamic_cast<XYPlainContainer&> (build (Fine, ContainerType::xyPad, { e (SampleGain) }, {}, { 300, 110, 220, 220 }, "XY"));
        pad.view.dragging = true;       // as it looks under the mouse
        // Both pad values are written so the handle sits away from the pad's corner values.
        setPlain (processor, "Fine", 25.0f);
        setPlain (processor, "SampleGain", 12.0f);

        // The MIDI pad takes two linked entries in addition to its main parameter.
        auto& midi = dynamic_cast<XYMidiContainer&> (build (VibratoSpeed, ContainerType::midiPad, { e (VibratoAmount), e (DelayPingPong) }, {},
                                                            { 540, 110, 220, 220 }, "Vibrato"));
        midi.setAccentColour (juce::Colour (0xff977be4));
        build (Glide, ContainerType::timeStopPad, { e (Tune), e (DelaySyncMode) }, {}, { 780, 110, 220, 220 }, "Time stop").setDimmed (true);

        // The mutable container with three rows.
        auto& rows = dynamic_cast<MutableContainer&> (build (ReverbMix, ContainerType::mutableRows, { e (ReverbRoomSize), e (ReverbLength) }, {},
                                                             { 1020, 110, 110, 300 }));
        // Row heights follow the weights 2, 1.5 and 1.5 out of 5; at this 300 pixel height that
        // gives 120, 90 and 90, the same rule as the 1:2:1 split in the mutable container test.
        rows.setRows ({ { rows.sliders[0].get(), 2.0f }, { rows.knobs[1].get(), 1.5f }, { rows.scaleRadio.get(), 1.5f } });

        // Row 3: sequencer steps and a compressor band.
        for (int i = 0; i < 16; ++i)
        {
            // Relies on the sequencer step indices being consecutive from MotionSeqStep01; the
            // steps sit 22 pixels apart and are 20 wide, so the last one ends at x 370.
            auto& step = g.add (std::make_unique<StepSequencerStep> (e (MotionSeqStep01 + i), p (MotionSeqStep01 + i)->id),
                                { 20 + i * 22, 360, 20, 110 });
            // 5 and 16 share no factor, so (i * 5) % 16 takes each value 0 to 15 once over the
            // sixteen steps, and every level from 0 to 1 in fifteenths appears once (i = 1 gives
            // 5/15, i = 3 gives 15/15).
            setPlain (processor, MotionSeqStep01 + i, (float) ((i * 5) % 16) / 15.0f);
            // Every fourth step, starting at the first, gets a separate colour.
            step.stepColour = juce::Colour (i % 4 == 0 ? 0xffffcc00 : defaultAccentColour);
        }

        // The band takes raw parameter pointers instead of entries.
        auto& band = g.add (std::make_unique<MultibandCompressorBandContainer> (std::vector<Parameter*> { p (Fine), p (Tune) }, "Low"),
                            { 390, 350, 80, 130 });
        // wantsRefresh is the flag the slider tests use for a control that takes part in ticks.
        band.wantsRefresh = true;

        // Module views: envelope, curve, filter pad, sample display.
        build (AmpAttack, ContainerType::envelope, { e (AmpDecay), e (AmpSustain), e (AmpRelease), e (Velocity) }, {}, { 490, 350, 250, 160 }, "Amplitude");
        build (ModWheelCurve, ContainerType::simpleCurve, { e (ModWheelFeedback) }, {}, { 760, 350, 120, 120 }, "Curve");
        build (FilterCutoff, ContainerType::filterPad, { e (FilterResonance) }, {}, { 890, 350, 120, 120 }, "Filter");
        build (Sample, ContainerType::sampleView, { e (Reverse), e (SampleGain) }, {}, { 1150, 20, 230, 160 }, "Sample");

        // Ticks after every value above is set, so the containers take the host and display values
        // before rendering.
        g.tick();
        g.tick();
    }
}

// Renders dropdowns, meters, lamps, pads, rows and module views at the design size
// and at half size; with TINDREL_UI_PNG set the renders (and an open pop-up list) are
// written as PNGs to look at.
TEST (ControlGallery, ListsMetersAndPadsAtTwoSizes)
{
    TindrelProcessor processor;
    // The callback builds the same gallery for each size.
    const auto renders = ControlGallery::renderAtTwoSizes (processor.getParameterState(),
                                                           [&] (ControlGallery& g) { buildGallery (g, processor); },
                                                           "lists-meters-pads");
    // One render per size; the first is at the 590 pixel design height.
    ASSERT_EQ (renders.size(), 2u);
    EXPECT_EQ (renders[0].getHeight(), 590);
}

// The pop-up list of a long destination list, in columns of about twenty.
TEST (ControlGallery, OpenPopupList)
{
    // An empty File means TINDREL_UI_PNG is not set, and the test skips.
    const auto folder = uiPngFolder();

    if (folder == juce::File())
        GTEST_SKIP() << "renders only with TINDREL_UI_PNG set";

    TindrelProcessor processor;
    ControlGallery gallery (processor.getParameterState(), 590.0f);
    auto* destination = processor.getKernel().getParameterList().getParameter (ModWheelDestination1);
    auto& dropdown = gallery.add (std::make_unique<DropdownListContainer> (destination, "Destination", destination->choices,
                                                                           std::vector<double> {}),
                                  { 20, 20, 180, 60 });
    // The pop-up opens as its own desktop window, so the host must be on the desktop before
    // showPopup.
    gallery.host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    gallery.host.setVisible (true);
    gallery.tick();

    dropdown.comboBox.showPopup();

    // Every desktop component other than the host is written, each to the same file name.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = juce::Desktop::getInstance().getComponent (i); window != &gallery.host)
            writePng (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                      folder.getChildFile ("dropdown-popup.png"));

    // The pop-up is closed and the host taken off the desktop before the processor and gallery are
    // destroyed at the end of the scope.
    dropdown.comboBox.hidePopup();
    gallery.host.removeFromDesktop();
}
