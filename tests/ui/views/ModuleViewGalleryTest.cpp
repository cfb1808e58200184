/*
 * Builds every kind of module view the container builder makes, gives each one sample parameter
 * values, display values and tables, and renders them at the design size and at half size.
 * GalleryInputs holds the arrays, tables, flags and display sources that the views keep pointers
 * to, so it must outlive both renders. buildGallery runs inside the render callback: it sets the
 * parameters and kernel display values, builds each view, binds the extra inputs, and ticks twice.
 * The test then checks the two render heights.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlGallery.h"
#include "support/HostParameter.h"
#include "support/BuilderRig.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/views/CompressorViews.h"
#include "ui/views/FireflyView.h"
#include "ui/views/GranulizerView.h"
#include "ui/views/PhaserView.h"
#include "ui/views/TableWaveshaperView.h"
#include "ui/views/WavetableView.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    // What the views show in the gallery beyond the instrument's parameters: tables, grains,
    // notches and the longer display arrays some views read.
    struct GalleryInputs
    {
        // The view's table binding keeps waveshaperTable.data(), so this vector must not be
        // resized while the view exists; the row count matches the makeCurveTable argument.
        std::vector<float> waveshaperTable = makeCurveTable (4);
        int waveshaperRows = 4;
        // A change flag of true makes the table look new; buildGallery sets both flags to true
        // again before it binds them, so every build starts with a change pending.
        bool waveshaperChanged = true;
        std::vector<float> wavetable = makeCurveTable (6);
        int wavetableRows = 6;
        bool wavetableChanged = true;
        // phaser.notchNotes and notchSpreads are assigned from these arrays, so they point into
        // this struct rather than holding copies.
        float notchNotes[2] { 62.0f, 96.0f };
        float notchSpreads[2] { 24.0f, 34.0f };
        // Indices 0 to CompressorWindow::entryCount - 1 of this source are bound to the compressor
        // window's feedback slots, one slot per index.
        LocalDisplayValues compressor { -30.0f, 0.3f, 6.0f, 90.0f, 0.0f };
        // Indices 0 and 1 feed the firefly's openings, and indices 2 and 3 feed its two
        // frequencies.
        LocalDisplayValues firefly { 0.15f, 0.5f, 440.0f, 1318.5f };
        // Holds the firefly container and its parent section; the gallery host keeps only a raw
        // pointer to the firefly, so these must live as long as the gallery.
        std::vector<std::unique_ptr<juce::Component>> sections;
    };

    // Every view of the builder's module codes at a plausible cell of the 1400 x 590 design,
    // bound to the instrument's parameters with values set to show each one working.
    void buildGallery (ControlGallery& g, TindrelProcessor& processor, GalleryInputs& in)
    {
        auto& list = processor.getKernel().getParameterList();
        auto& kernel = processor.getKernel();
        auto e = [&] (int index) { return &list.getEntry (index); };
        ContainerBuilder builder;
        // The builder's container is moved into the gallery together with its design-space bounds,
        // and a reference is returned so callers can cast it to a concrete view or style it.
        auto build = [&] (int code, int index, std::vector<ParameterBase*> linked, juce::Rectangle<int> bounds,
                          std::string title) -> UIContainer&
        {
            return g.add (builder.build (e (index), std::move (title), code, std::move (linked), {}, {}), bounds);
        };

        // Row 1: filters and dynamics.
        setPlain (processor, "FilterState", 1.0f);
        // The parameters are set before the view is built, so the first tick shows both filters
        // switched on with these values.
        setPlain (processor, "DelayState", 1.0f);
        setPlain (processor, "FilterCutoff", 2500.0f);
        setPlain (processor, "FilterResonance", 9.0f);
        setPlain (processor, "DelayHighPass", 120.0f);
        kernel.setDisplayValue (FilterCutoff, 0, 1800.0f);
        kernel.setDisplayValue (FilterResonance, 0, 6.0f);
        build (ContainerType::doubleFilter, FilterCutoff, { e (FilterResonance), e (FilterState), e (DelayHighPass), e (DelayState) },
               { 20, 20, 320, 180 }, "Filters");

        // A dynamic_cast on a reference throws std::bad_cast if the builder returns some other
        // container type for this code.
        auto& compressor = dynamic_cast<CompressorViewContainer&> (build (ContainerType::compressor, Peak, { e (Fine), e (Tune) },
                                                                          { 360, 20, 170, 180 }, "Compressor"));
        for (int i = 0; i < CompressorWindow::entryCount; ++i)
            compressor.window.feedback[(size_t) i] = DisplayEntry::of (in.compressor.source(), i);

        setPlain (processor, "Volume", -12.0f);
        setPlain (processor, "SampleGain", -24.0f);
        kernel.setDisplayValue (Peak, 0, -20.0f);
        build (ContainerType::doubleCompressor, Peak, { e (Volume), e (SampleGain) }, { 550, 20, 170, 180 }, "Expander")
            .setAccentColour (juce::Colour (0xff54bd61));

        // The expander above uses Peak channel 0; this gives channel 1 a different level before
        // the multiband view is built.
        kernel.setDisplayValue (Peak, 1, -9.0f);
        setPlain (processor, "Fine", -30.0f);
        build (ContainerType::multibandCompressor, Peak, { e (SampleGain), e (Volume), e (Tune), e (Octave), e (Fine), e (Glide) },
               { 740, 20, 240, 180 }, "Multiband");

        build (ContainerType::waveshaper, ModWheelCurve, { e (Fine), e (Tune) }, { 1000, 20, 170, 180 }, "Shaper")
            .setAccentColour (juce::Colour (0xffffa600));

        auto& phaser = dynamic_cast<PhaserViewContainer&> (build (ContainerType::phaser, Fine, { e (FilterCutoff) },
                                                                  { 1190, 20, 190, 180 }, "Phaser"));
        phaser.notchNotes = in.notchNotes;
        phaser.notchSpreads = in.notchSpreads;
        // The count is set separately from the arrays bound just above.
        phaser.notchCount = 4;

        // Row 2: tables, scenes and the firefly.
        setPlain (processor, "CloudPosition", 40.0f);
        kernel.setDisplayValue (CloudPosition, 0, 0.4f);
        auto& shaper = dynamic_cast<TableWaveshaperViewContainer&> (build (ContainerType::tableWaveshaper, CloudPosition,
                                                                           { e (DelayStereo), e (Reverse) }, { 20, 215, 300, 170 }, "Table"));
        in.waveshaperChanged = in.wavetableChanged = true;
        // The binding holds the table data, a pointer to the row count and a pointer to the change
        // flag, with nullptr in the last slot.
        shaper.window.table = { in.waveshaperTable.data(), &in.waveshaperRows, &in.waveshaperChanged, nullptr };

        auto& wavetable = dynamic_cast<WavetableViewContainer&> (build (ContainerType::wavetable, CloudPosition, { e (DelayStereo) },
                                                                        { 340, 215, 300, 170 }, "Wavetable"));
        wavetable.window.table = { in.wavetable.data(), &in.wavetableRows, &in.wavetableChanged, nullptr };
        wavetable.setAccentColour (juce::Colour (0xff977be4));

        auto& granulizer = dynamic_cast<GranulizerViewContainer&> (build (ContainerType::granulizer, Peak, {}, { 660, 215, 260, 170 }, "Grains"));

        // Twenty-four grains are built from modular patterns; for example, i = 5 gives 18500,
        // 1500, -3, 1, 0.875, 1, 0.3, false and 0.5.
        for (int i = 0; i < 24; ++i)
            granulizer.grainsLayer.grains.push_back ({ (float) ((i * 3700) % 60000), 1500.0f + 300.0f * (float) (i % 5),
                                                       (float) ((i * 7) % 11) - 5.0f, i % 4, (float) ((i * 5) % 9) / 8.0f,
                                                       1.0f, 0.2f + 0.6f * (float) ((i * 3) % 7) / 6.0f, i % 2 == 0, 0.5f });

        build (ContainerType::multiOscilloscope, Peak, {}, { 940, 215, 230, 120 }, "Scope");

        // The firefly scales its labels with the section it sits in.
        auto section = std::make_unique<juce::Component>();
        g.host.addAndMakeVisible (*section);
        // The section is not added through build, so its design-space rectangle goes through
        // g.scaled here and the firefly fills the whole section.
        section->setBounds (g.scaled ({ 1190, 215, 190, 170 }));
        auto firefly = builder.build (e (Peak), "Firefly", ContainerType::firefly, {}, {}, {});
        auto& fly = dynamic_cast<FireflyViewContainer&> (*firefly);
        section->addAndMakeVisible (fly);
        fly.delegate = &g.host;
        fly.attachToState (processor.getParameterState());
        fly.openingValues = { { DisplayEntry::of (in.firefly.source(), 0), DisplayEntry::of (in.firefly.source(), 1) } };
        fly.frequencyValues = { { DisplayEntry::of (in.firefly.source(), 2), DisplayEntry::of (in.firefly.source(), 3) } };
        fly.setBounds (section->getLocalBounds());
        // The firefly is registered with the host the same way added controls are, but ownership
        // stays in in.sections.
        g.host.controls.push_back (&fly);
        in.sections.push_back (std::move (firefly));
        in.sections.push_back (std::move (section));

        // Row 3: steps, time stop and a lamp.
        std::vector<ParameterBase*> steps;

        for (int i = 1; i < 16; ++i)
        {
            steps.push_back (e (MotionSeqStep01 + i));
            // Steps 02 to 16 get the value ((i * 5) % 16) / 15; for example, i = 3 gives 1.0 and i
            // = 4 gives 4 / 15, about 0.27.
            setPlain (processor, MotionSeqStep01 + i, (float) ((i * 5) % 16) / 15.0f);
        }

        build (ContainerType::stepSequencer, MotionSeqStep01, steps, { 20, 400, 420, 170 }, "Steps");

        setPlain (processor, "DelaySyncMode", 1.0f);
        auto& stop = dynamic_cast<TimeStopXYControlContainer&> (build (ContainerType::timeStopPad, Fine, { e (SampleGain), e (DelaySyncMode) },
                                                                       { 460, 400, 220, 170 }, "Time stop"));
        // The pad is placed away from the 0, 0 position it returns to on release, so the handle is
        // drawn out in the open.
        stop.view.xPosition = 0.2f;
        stop.view.yPosition = 0.5f;

        kernel.setDisplayValue (ModWheelFeedback, 0, 0.5f);
        build (ContainerType::led, ModWheelFeedback, {}, { 700, 400, 50, 80 }, "Mod");
        // Only ModWheelFeedback receives a display value above, so the two lamps show different
        // states.
        build (ContainerType::led, PressureFeedback, {}, { 700, 490, 50, 80 }, "Press");

        auto& dimmedFilter = build (ContainerType::doubleFilter, FilterCutoff, { e (FilterResonance), e (FilterState), e (DelayHighPass), e (DelayState) },
                                    { 770, 400, 260, 170 }, "Dimmed");
        dimmedFilter.setDimmed (true);
        build (ContainerType::waveshaper, ModWheelCurve, {}, { 1050, 400, 150, 170 }, "Plain shaper").setDimmed (true);
        // No table is bound to this one, so it draws with an empty table binding.
        build (ContainerType::tableWaveshaper, CloudPosition, { e (DelayStereo), e (Reverse) }, { 1220, 400, 160, 170 }, "No table");

        // Two ticks run before the render, so views that pick up parameter values, display values
        // and changed tables on a tick have already taken them.
        g.tick();
        g.tick();
    }
}

// Renders every module view the builder makes at the design size and at half size; with
// TINDREL_UI_PNG set the renders are written as PNGs to look at.
TEST (ModuleViewGallery, EveryModuleViewAtTwoSizes)
{
    TindrelProcessor processor;
    GalleryInputs inputs;
    // Sections are cleared before each build, so sections from a previous build are released
    // rather than piling up.
    const auto renders = ControlGallery::renderAtTwoSizes (processor.getParameterState(),
                                                           [&] (ControlGallery& g) { inputs.sections.clear(); buildGallery (g, processor, inputs); },
                                                           "module-views");
    ASSERT_EQ (renders.size(), 2u);
    // The first render is at the 590-pixel design height, and the second is at half that, 295.
    EXPECT_EQ (renders[0].getHeight(), 590);
    EXPECT_EQ (renders[1].getHeight(), 295);
}
