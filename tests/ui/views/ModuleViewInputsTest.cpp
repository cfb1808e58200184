#include "support/SyntheticMouse.h"
#include "support/BuilderRig.h"
#include "support/Snapshot.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/views/CompressorViews.h"
#include "ui/views/DoubleFilterView.h"
#include "ui/views/FireflyView.h"
#include "ui/views/GranulizerView.h"
#include "ui/views/MultibandCompressorView.h"
#include "ui/views/TableWaveshaperView.h"
#include "ui/views/WavetableView.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ParameterIndex;

namespace
{
    using Linked = std::initializer_list<int>;

    class ModuleViewInputs : public ::testing::Test
    {
    protected:
        BuilderRig rig;

        // Attaches, ticks, draws, presses, drags, right-clicks and resizes a control as an
        // editor and a user would, down to no size at all.
        void exercise (UIContainer& control)
        {
            SyntheticMouse mouse (rig.host);
            rig.show (control, { 10, 10, 260, 180 });
            rig.host.tick();
            (void) rig.host.createComponentSnapshot (control.getBounds(), true, 1.0f);

            mouse.drag (rig.at (control, 0.5f, 0.6f), rig.at (control, 0.9f, 0.1f));
            mouse.drag (rig.at (control, 0.2f, 0.5f), rig.at (control, -0.5f, 1.5f));
            mouse.click (rig.at (control, 0.3f, 0.3f), true);
            mouse.click (rig.at (control, 0.95f, 0.95f));
            rig.host.tick();

            for (auto size : { juce::Point<int> (3, 3), juce::Point<int> (0, 0), juce::Point<int> (120, 40) })
            {
                control.setSize (size.x, size.y);
                rig.host.tick();
                (void) rig.host.createComponentSnapshot (rig.host.getLocalBounds(), true, 1.0f);
            }

            rig.host.removeChildComponent (&control);
            rig.host.controls.clear();
        }

        void buildAndExercise (int code, int index, Linked linked)
        {
            auto control = rig.builder.build (rig.entry (index), "view", code, rig.entries (linked), {}, {});
            ASSERT_NE (control, nullptr);
            exercise (*control);
        }
    };
}

// Every module code from ordinary and from broken descriptors: entries of the wrong kind,
// too few linked parameters, display arrays shorter than the view reads, inputs nobody
// attaches. Each builds, attaches, draws and takes the mouse without a crash (run under
// AddressSanitizer to catch reads past what exists).
TEST_F (ModuleViewInputs, EveryCodeBuildsFromOrdinaryAndBrokenDescriptors)
{
    struct Case { const char* what; int code; int index; Linked linked; };
    const Case cases[] = {
        { "double filter with two switches", 12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass, DelayState } },
        { "double filter with one switch", 12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass } },
        { "double filter with the second filter's switch only", 12, FilterCutoff, { DelayHighPass, DelayState } },
        { "double filter without switches", 12, FilterCutoff, { FilterResonance } },
        { "double filter with gains and nothing else", 12, Volume, { SampleGain, Peak } },
        { "double filter of display entries", 12, Peak, { Lfo1Meter } },
        { "compressor", 29, Peak, { Fine, Tune } },
        { "compressor without display values", 29, Sample, { Fine, Tune } },
        { "compressor with one linked parameter", 29, Peak, { Fine } },
        { "compressor with none", 29, Peak, {} },
        { "compressor with display entries as drag parameters", 29, Peak, { Lfo1Meter, Sample } },
        { "double compressor", 31, Peak, { Volume, SampleGain } },
        { "double compressor without display values", 31, Sample, { Volume, SampleGain } },
        { "double compressor with one threshold", 31, Peak, { Volume } },
        { "double compressor with none", 31, LoadSample, {} },
        { "multiband with six", 30, Peak, { SampleGain, Volume, Tune, Octave, Fine, Glide } },
        { "multiband with twelve", 30, Peak, { SampleGain, Volume, Fine, Tune, Octave, Glide, AmpAttack, AmpDecay, AmpSustain, AmpRelease, DelayMix, ReverbMix } },
        { "multiband with five", 30, Peak, { SampleGain, Volume, Tune, Octave, Fine } },
        { "multiband with two", 30, ModWheelFeedback, { SampleGain, Volume } },
        { "multiband with none", 30, Sample, {} },
        { "waveshaper", 21, ModWheelCurve, { Glide, AmpSustain } },
        { "waveshaper without drag parameters", 21, ModWheelCurve, {} },
        { "waveshaper with display entries as drag parameters", 21, Peak, { Peak, Sample } },
        { "table waveshaper without a table", 27, CloudPosition, { DelayStereo, Reverse } },
        { "table waveshaper of display entries", 27, Peak, { Sample, Lfo1Meter } },
        { "wavetable without a table", 26, CloudPosition, { DelayStereo } },
        { "wavetable of display entries", 26, Sample, { Peak } },
        { "phaser", 22, Fine, { FilterCutoff } },
        { "phaser whose frequency is a display entry", 22, Fine, { Peak } },
        { "granulizer", 18, Peak, {} },
        { "granulizer of a host parameter", 18, Volume, {} },
        { "oscilloscope", 17, Peak, {} },
        { "step sequencer of sixteen", 19, MotionSeqStep01, { MotionSeqStep02, MotionSeqStep03, MotionSeqStep04, MotionSeqStep05,
                                                              MotionSeqStep06, MotionSeqStep07, MotionSeqStep08, MotionSeqStep09,
                                                              MotionSeqStep10, MotionSeqStep11, MotionSeqStep12, MotionSeqStep13,
                                                              MotionSeqStep14, MotionSeqStep15, MotionSeqStep16, MotionSeqLength } },
        { "step sequencer with display entries", 19, Peak, { MotionSeqStep02, Sample } },
        { "firefly", 25, Peak, {} },
        { "firefly without display values", 25, Sample, {} },
        { "firefly of a host parameter", 25, Volume, {} },
        { "time stop", 9, Fine, { SampleGain, DelaySyncMode } },
        { "time stop whose stop is a display entry", 9, Fine, { SampleGain, Peak } },
        { "lamp", 15, ModWheelFeedback, {} },
        { "lamp without display values", 15, Sample, {} },
    };

    rig.processor.getKernel().setDisplayValue (Peak, 0, std::numeric_limits<float>::quiet_NaN());
    rig.processor.getKernel().setDisplayValue (Peak, 1, std::numeric_limits<float>::infinity());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        buildAndExercise (c.code, c.index, c.linked);
    }
}

// A single switch parameter: the filter that has one follows it; the other stays off.
TEST_F (ModuleViewInputs, ADoubleFilterWithOneSwitchUsesIt)
{
    setPlain (rig.processor, "FilterState", 1.0f);
    auto filter = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass });
    rig.show (*filter);

    EXPECT_NE (filter->view.filters[0].onOffSwitch, nullptr);
    EXPECT_EQ (filter->view.filters[1].onOffSwitch, nullptr);
    EXPECT_TRUE (filter->view.filters[0].enabled);
    EXPECT_FALSE (filter->view.filters[1].enabled);

    setPlain (rig.processor, "FilterState", 0.0f);
    rig.host.tick();
    EXPECT_FALSE (filter->view.filters[0].enabled);
}

// A compressor's parameter with fewer display values than the five the curve reads takes
// those it has; the others keep their starting values.
TEST_F (ModuleViewInputs, ACompressorTakesTheDisplayValuesThatExist)
{
    auto compressor = rig.build<CompressorViewContainer> (29, Peak, { Fine });
    rig.show (*compressor);

    auto& window = compressor->window;
    EXPECT_TRUE (window.feedback[CompressorWindow::thresholdEntry].isSet());
    EXPECT_TRUE (window.feedback[CompressorWindow::slopeEntry].isSet());
    EXPECT_FALSE (window.feedback[CompressorWindow::kneeEntry].isSet());
    EXPECT_FALSE (window.feedback[CompressorWindow::offsetEntry].isSet());
    EXPECT_NE (window.risingAxisParameter, nullptr);
    EXPECT_EQ (window.fallingAxisParameter, nullptr);

    rig.processor.getKernel().setDisplayValue (Peak, 0, -20.0f);
    rig.processor.getKernel().setDisplayValue (Peak, 1, 0.5f);
    rig.host.tick();
    EXPECT_EQ (window.threshold, -20.0f);
    EXPECT_EQ (window.slope, 0.5f);
    EXPECT_EQ (window.knee, 0.0f);
}

// Fewer than six linked parameters: the bands take what there is, in order.
TEST_F (ModuleViewInputs, AMultibandCompressorWithFewParametersFillsItsBandsInOrder)
{
    auto multiband = rig.build<MultibandCompressorContainer> (30, Peak, { SampleGain, Volume, Tune });
    rig.show (*multiband);

    ASSERT_EQ (multiband->bands.size(), 3u);
    EXPECT_EQ (multiband->bands[0]->bandParameters[0], parameterAt (rig.processor, SampleGain));
    EXPECT_EQ (multiband->bands[0]->bandParameters[1], parameterAt (rig.processor, Volume));
    EXPECT_EQ (multiband->bands[1]->bandParameters[0], parameterAt (rig.processor, Tune));
    EXPECT_EQ (multiband->bands[1]->bandParameters[1], nullptr);
    EXPECT_EQ (multiband->bands[2]->bandParameters[0], nullptr);

    // Only the first band has meter values ("Peak" has two).
    EXPECT_TRUE (multiband->bands[0]->meterValues.has (1));
    EXPECT_FALSE (multiband->bands[1]->meterValues.has (0));
}

// With no table source the table views draw their frame; a source attached later, with
// any row count, is drawn within its rows.
TEST_F (ModuleViewInputs, TableViewsDrawWithoutATableAndWithAnyRowCount)
{
    auto shaper = rig.build<TableWaveshaperViewContainer> (27, CloudPosition, { DelayStereo, Reverse });
    rig.show (*shaper);
    (void) rig.host.createComponentSnapshot (shaper->getBounds(), true, 1.0f);
    EXPECT_TRUE (shaper->window.curvePath.isEmpty());

    for (int rows : { 0, -3, 1, 2, 9 })
    {
        SCOPED_TRACE (rows);
        auto table = makeCurveTable (std::max (rows, 1));
        bool changed = true;
        shaper->window.table = { table.data(), &rows, &changed, nullptr };
        shaper->window.setThreeD (rows % 2 != 0);
        rig.host.tick();
        EXPECT_FALSE (changed);
        EXPECT_EQ (shaper->window.rowCount, (size_t) std::max (rows, 1));
        EXPECT_LE (shaper->window.shownRows, 5u);
        (void) rig.host.createComponentSnapshot (shaper->getBounds(), true, 1.0f);
        EXPECT_FALSE (shaper->window.curvePath.isEmpty());
        shaper->window.table = {};
        shaper->window.resized();
    }
}

// A table source attached between two ticks, or one that shrinks without saying so yet,
// is drawn from the rows it has: what lies in memory after its last row never shows.
TEST_F (ModuleViewInputs, TableViewsDrawOnlyTheRowsTheTableHas)
{
    for (const int code : { 26, 27 })
    {
        for (const bool threeD : { true, false })
        {
            SCOPED_TRACE ((code == 26 ? "wavetable " : "table waveshaper ") + juce::String (threeD ? "3D" : "2D"));
            std::unique_ptr<CurveTableContainer> view;

            if (code == 26)
                view = rig.build<WavetableViewContainer> (code, CloudPosition, { DelayStereo });
            else
                view = rig.build<TableWaveshaperViewContainer> (code, CloudPosition, { DelayStereo, Reverse });

            rig.show (*view);
            view->window.setThreeD (threeD);
            const auto window = [&] { return view->window.createComponentSnapshot (view->window.getLocalBounds(), true, 1.0f); };

            // Two rows in memory; the second is not the table's while it counts one row.
            auto memory = makeCurveTable (2);
            int rows = 1;
            bool changed = true;

            // Given to a view that has not had a table yet: drawn the same before the tick
            // that takes it as after.
            view->window.table = { memory.data(), &rows, &changed, nullptr };
            const auto beforeTheTick = window();
            rig.host.tick();
            EXPECT_TRUE (sameImage (beforeTheTick, window()));

            // Grown to two rows, then back to one before the source says so.
            rows = 2;
            changed = true;
            rig.host.tick();
            rows = 1;
            const auto shrunk = window();
            changed = true;
            rig.host.tick();
            EXPECT_TRUE (sameImage (shrunk, window()));

            rig.host.removeChildComponent (view.get());
            rig.host.controls.clear();
        }
    }
}

// The firefly laid out before it has a parent, then given one.
TEST_F (ModuleViewInputs, AFireflyLaidOutBeforeItHasAParent)
{
    auto firefly = rig.build<FireflyViewContainer> (25, Peak, {});
    firefly->setBounds (0, 0, 200, 100);
    EXPECT_EQ (firefly->leftLabel.getHeight(), 18);
    firefly->refresh();

    rig.show (*firefly, { 0, 0, 200, 100 });
    EXPECT_EQ (firefly->leftLabel.getHeight(), (int) (0.18f * (float) rig.host.getHeight()));
}

// Grains with colour indices outside the four colours, and values that are no numbers, are
// left out; the others are drawn.
TEST_F (ModuleViewInputs, GrainsOutsideTheColoursAreSkipped)
{
    auto granulizer = rig.build<GranulizerViewContainer> (18, Peak, {});
    rig.show (*granulizer);
    auto& grains = granulizer->grainsLayer.grains;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (int index : { -1, 4, 1000, std::numeric_limits<int>::min() })
        grains.push_back ({ 0.0f, 2000.0f, 0.0f, index, 0.5f, 4.0f, 0.5f, false, 0.0f });

    grains.push_back ({ nan, 2000.0f, 0.0f, 0, 0.5f, 4.0f, 0.5f, false, 0.0f });
    auto blank = rig.host.createComponentSnapshot (granulizer->getBounds(), true, 1.0f);

    grains.push_back ({ 0.0f, 2000.0f, 0.0f, 1, 0.5f, 4.0f, 0.5f, false, 0.0f });
    auto drawn = rig.host.createComponentSnapshot (granulizer->getBounds(), true, 1.0f);

    // Only the last, valid grain changed the picture: green (0xff54bd61) near the centre.
    const auto centre = granulizer->grainsLayer.getBounds().getCentre();
    EXPECT_NE (blank.getPixelAt (centre.x, centre.y), drawn.getPixelAt (centre.x, centre.y));
    EXPECT_GT (drawn.getPixelAt (centre.x, centre.y).getGreen(), drawn.getPixelAt (centre.x, centre.y).getRed());
}

// Ratio lines at k / ratio of the zone: a ratio of 0 (or below) has none, and draws as if
// the lines were off; a ratio of 4 draws them.
TEST_F (ModuleViewInputs, ARatioOfZeroDrawsNoRatioLines)
{
    auto multiband = rig.build<MultibandCompressorContainer> (30, Peak, { SampleGain, Volume, Fine, Tune, Octave, Glide,
                                                                          AmpAttack, AmpDecay, AmpSustain, AmpRelease, DelayMix, ReverbMix });
    rig.show (*multiband, { 10, 10, 300, 240 });
    setPlain (rig.processor, "SampleGain", -24.0f);
    setPlain (rig.processor, "Volume", -6.0f);
    auto& band = *multiband->bands[0];
    ASSERT_TRUE (band.hasFourParameters);
    auto snapshot = [&] { rig.host.tick(); return band.view.createComponentSnapshot (band.view.getLocalBounds(), true, 1.0f); };
    const auto withoutLines = snapshot();
    band.showRatioLines = true;

    for (float ratio : { 0.0f, -12.0f })
    {
        setPlain (rig.processor, "Fine", ratio);
        setPlain (rig.processor, "Tune", ratio);
        EXPECT_TRUE (sameImage (snapshot(), withoutLines)) << ratio;
    }

    setPlain (rig.processor, "Fine", 4.0f);
    setPlain (rig.processor, "Tune", 4.0f);
    EXPECT_FALSE (sameImage (snapshot(), withoutLines));
}
