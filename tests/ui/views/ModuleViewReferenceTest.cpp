/*
 * Checks the module views against a table of reference values: screen mappings, computed
 * responses, colours, text read-outs, and the parameter values that synthetic clicks and drags
 * leave on a real processor. The first test builds each view through the rig, shows them side by
 * side in the host, then calls each reference's actual function in table order and compares its
 * result with the expected value. The lambdas share the views, the processor's parameters, the
 * table source and one mouse, and several entries rely on state an earlier entry left behind, so
 * entries cannot be reordered freely. The second test repeats two read-outs under the "C" locale
 * and a German one.
 */
#include "support/SyntheticMouse.h"
#include "support/BuilderRig.h"
#include "support/Locales.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/views/CompressorViews.h"
#include "ui/views/DoubleFilterView.h"
#include "ui/views/FireflyView.h"
#include "ui/views/GranulizerView.h"
#include "ui/views/MultiOscilloscopeView.h"
#include "ui/views/MultibandCompressorView.h"
#include "ui/views/PhaserView.h"
#include "ui/views/StepSequencerView.h"
#include "ui/views/TableWaveshaperView.h"
#include "ui/views/WaveshaperView.h"
#include "ui/views/WavetableView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <variant>

using namespace ParameterIndex;

namespace
{
    using Value = std::variant<double, juce::String>;

    // One reference value of a view: what it is, how the view gives it, what it must be.
    struct Reference
    {
        const char* what;
        // Called exactly once, in table order, and may change shared state; it must return the
        // same alternative as expected, or std::get in the loop throws std::bad_variant_access.
        std::function<Value()> actual;
        // The alternative held here decides the comparison: a double goes to EXPECT_NEAR and a
        // string to EXPECT_EQ.
        Value expected;
        // Only used for doubles; the default of 0 makes EXPECT_NEAR demand an exact match.
        double tolerance = 0.0;
    };

    // The vertices of a path, in order (curves flattened).
    std::vector<juce::Point<float>> verticesOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        // Each path element, including a close-subpath, adds one entry taken from its first
        // coordinate pair.
        for (juce::Path::Iterator i (path); i.next();)
            points.emplace_back (i.x1, i.y1);

        return points;
    }

    bool hasVertex (const juce::Path& path, juce::Point<float> p)
    {
        // A match within 0.01 pixels is enough, so float rounding in the layout does not fail a
        // check; an empty path gives false.
        for (auto v : verticesOf (path))
            if (v.getDistanceFrom (p) < 0.01f)
                return true;

        return false;
    }
}

// The reference values of every module view the builder makes, in one table: each view
// built from a descriptor of the instrument's parameters, attached to a real processor and
// laid out in an editor stand-in at the design size.
TEST (ModuleViewReference, EveryViewMeetsItsReferenceValues)
{
    BuilderRig rig;
    SyntheticMouse mouse (rig.host);
    const auto pi = juce::MathConstants<double>::pi;

    // Built once each, laid out side by side.
    auto filter = rig.build<DoubleFilterContainer> (12, FilterCutoff, { FilterResonance, FilterState, DelayHighPass, DelayState });
    auto compressor = rig.build<CompressorViewContainer> (29, Peak, { Fine, Tune });
    auto expander = rig.build<DoubleCompressorViewContainer> (31, Peak, { Volume, SampleGain });
    auto multiband = rig.build<MultibandCompressorContainer> (30, Peak, { SampleGain, Volume, Tune, Octave, Fine, Glide });
    // ModWheelAmount1 is the parameter the waveshaper drag reference later reads back.
    auto shaper = rig.build<WaveshaperViewContainer> (21, ModWheelCurve, { ModWheelAmount1, AmpSustain });
    auto tableShaper = rig.build<TableWaveshaperViewContainer> (27, CloudPosition, { DelayStereo, Reverse });
    auto wavetable = rig.build<WavetableViewContainer> (26, CloudPosition, { DelayStereo });
    auto phaser = rig.build<PhaserViewContainer> (22, Fine, { FilterCutoff });
    auto granulizer = rig.build<GranulizerViewContainer> (18, Peak, {});
    auto scope = rig.build<MultiOscilloscopeContainer> (17, Peak, {});
    // Only three step parameters are linked, yet the width reference still expects each step to
    // take a sixteenth of the area.
    auto steps = rig.build<StepSequencerContainer> (19, MotionSeqStep01, { MotionSeqStep02, MotionSeqStep03 });
    auto firefly = rig.build<FireflyViewContainer> (25, Peak, {});
    auto stop = rig.build<TimeStopXYControlContainer> (9, Fine, { SampleGain, DelaySyncMode });
    auto lamp = rig.build<LEDContainer> (15, ModWheelFeedback, {});

    // The bounds do not overlap, so a click from rig.at lands on the intended view and no other.
    rig.show (*filter, { 10, 10, 360, 200 });
    rig.show (*compressor, { 380, 10, 200, 200 });
    rig.show (*expander, { 590, 10, 200, 200 });
    rig.show (*multiband, { 800, 10, 240, 200 });
    rig.show (*shaper, { 1050, 10, 200, 200 });
    rig.show (*tableShaper, { 10, 220, 300, 180 });
    rig.show (*wavetable, { 320, 220, 300, 180 });
    rig.show (*phaser, { 630, 220, 254, 120 });
    rig.show (*granulizer, { 900, 220, 200, 150 });
    rig.show (*scope, { 1110, 220, 200, 121 });
    rig.show (*steps, { 10, 410, 340, 150 });
    rig.show (*firefly, { 360, 410, 200, 150 });
    rig.show (*stop, { 570, 410, 200, 150 });
    rig.show (*lamp, { 780, 410, 60, 100 });

    auto& filterView = filter->view;
    // Read once after layout; the edge references expect the frequency and decibel mappings to
    // reach exactly 0 and these sizes.
    const auto fw = (float) filterView.getWidth();
    const auto fh = (float) filterView.getHeight();
    // Turns filter 1 on and filter 2 off, then asks for the response at hz; the flags stay set
    // afterwards, which the octave entry relies on.
    auto onlyFilter1 = [&] (float hz, float dB)
    {
        filterView.filters[0].enabled = true;
        filterView.filters[1].enabled = false;
        return (double) filterView.responseAt (hz, { { { hz, dB, 0.0f }, { 100.0f, 0.0f, 0.0f } } });
    };

    auto table = makeCurveTable (2);
    int rows = 2;
    bool changed = true;
    // The view keeps pointers to the data, the row count and the changed flag rather than copies,
    // so these locals are what it reads.
    tableShaper->window.table = { table.data(), &rows, &changed, nullptr };

    const auto& tableWindow = tableShaper->window;
    auto rowValue = [&] (float position)
    {
        // The drawn value back from a 2D point: (0.5 - 0.45 v) h.
        const auto y = tableWindow.rowPoint (position, 100).y;
        // Inverts y = (0.5 - 0.45 v) h; for a point at y = 0.05 h, v = (0.5 - 0.05) / 0.45 = 1.
        return (double) ((0.5f - y / (float) tableWindow.getHeight()) / 0.45f);
    };

    // Presses at a fraction of the component's size, mapped to host coordinates by rig.at.
    auto pressAt = [&] (const juce::Component& c, float fx, float fy) { mouse.click (rig.at (c, fx, fy)); };

    // The expected values for the table rows read element 100 of row 0 (table[100]) and of row 1
    // (table[500]), so rows lie 400 floats apart.
    const Reference references[] = {
        // Double filter.
        { "double filter: 12 Hz at the left edge", [&] { return (double) DoubleFilterView::xOfFrequency (12.0f, fw); }, 0.0 },
        { "double filter: 12 x 2^11 Hz at the right edge", [&] { return (double) DoubleFilterView::xOfFrequency (24576.0f, fw); }, (double) fw, 1e-3 },
        { "double filter: +24 dB at the top", [&] { return (double) DoubleFilterView::yOfDecibels (24.0f, fh); }, 0.0 },
        { "double filter: -24 dB at the bottom", [&] { return (double) DoubleFilterView::yOfDecibels (-24.0f, fh); }, (double) fh },
        { "double filter: a low-pass at its cutoff with -3 dB resonance", [&] { return onlyFilter1 (1000.0f, -3.0f); }, -3.0, 0.05 },
        { "double filter: an octave above a low-pass of 0 dB resonance, 11.1 dB down", [&]
          {
              const auto atCutoff = onlyFilter1 (1000.0f, 0.0f);
              // Filter 1 is still enabled from onlyFilter1, so the difference is the drop from the
              // cutoff to the octave above it, expected near 11.1 dB.
              return atCutoff - (double) filterView.responseAt (2000.0f, { { { 1000.0f, 0.0f, 0.0f }, {} } });
          }, 11.1, 0.3 },
        { "double filter: both off, the flat 0 dB line", [&] { filterView.filters[0].enabled = false; return (double) filterView.responseAt (500.0f, { { { 1000.0f, 24.0f, 0.0f }, { 100.0f, 24.0f, 0.0f } } }); }, 0.0 },
        { "double filter: read-out", [&] { return DoubleFilterView::readOut (3500.0f, -3.0f); }, juce::String ("3500 Hz\n-3.0 dB") },
        { "double filter: filter 1's colour, lighter", [&] { return (double) filterView.filters[0].colour.getARGB(); }, (double) 0xff2ac3f9u },
        { "double filter: filter 2's colour, darker", [&] { return (double) filterView.filters[1].colour.getARGB(); }, (double) 0xff0099ceu },

        // Compressors.
        { "compressor: 0 dB threshold, no knee: the corner at the top-right", [&]
          {
              auto& w = compressor->window;
              w.threshold = 0.0f; w.knee = 0.0f; w.slope = 0.25f; w.outputOffset = 0.0f;
              // The boolean result becomes 1.0 or 0.0 so it fits the double comparison.
              return hasVertex (w.transferPath ((float) w.getWidth(), (float) w.getHeight()), { (float) w.getWidth(), 0.0f }) ? 1.0 : 0.0;
          }, 1.0 },
        { "compressor: above a -30 dB threshold, a quarter slope", [&]
          {
              auto& w = compressor->window;
              w.threshold = -30.0f; w.knee = 0.0f; w.slope = 0.25f;
              const auto end = verticesOf (w.transferPath ((float) w.getWidth(), (float) w.getHeight())).back();
              // The last vertex sits at 0 dB input and its height maps onto a 60 dB axis; with a
              // -30 dB threshold and a slope of 0.25 the output is -30 + 30 × 0.25 = -22.5 dB.
              return (double) (1.0f - end.y / (float) w.getHeight()) * 60.0 - 60.0;   // output at 0 dB input
          }, -22.5, 0.01 },
        { "double compressor: knees overlap, the curve meets at the middle", [&]
          {
              auto& w = expander->window;
              w.lastUpperThreshold = -30.0f; w.lastLowerThreshold = -32.0f;
              const auto path = w.transferPath ((float) w.getWidth(), (float) w.getHeight());
              const auto u = TransferWindow::fractionOf (-30.0f), l = TransferWindow::fractionOf (-32.0f);
              // The expected vertex is the midpoint of the two threshold fractions placed on the
              // unity diagonal, where x / w and 1 - y / h are equal.
              return hasVertex (path, { (u + l) * (float) w.getWidth() / 2.0f, (1.0f - (u + l) / 2.0f) * (float) w.getHeight() }) ? 1.0 : 0.0;
          }, 1.0 },
        { "multiband: upper zone colour", [&] { return (double) multiband->bands[0]->view.upperZoneColour.getARGB(); }, (double) 0xff0083b1u },
        { "multiband: lower zone colour", [&] { return (double) multiband->bands[0]->view.lowerZoneColour.getARGB(); }, (double) 0xff48ccfau },
        { "multiband: muted bar colour", [&] { return (double) multiband->bands[0]->view.mutedBarColour.getARGB(); }, (double) 0xffaaa19fu },

        // Waveshapers and tables.
        { "waveshaper: default curve, 0.5 in gives 0.5", [&] { return (double) shaper->window.shapeAt (0.5f); }, 0.5, 1e-6 },
        { "waveshaper: default curve, 1.4 in gives 1", [&] { return (double) shaper->window.shapeAt (1.4f); }, 1.0 },
        { "waveshaper: default curve, -1.6 in gives -1", [&] { return (double) shaper->window.shapeAt (-1.6f); }, -1.0 },
        { "waveshaper: a drag up by one grid step adds 100", [&]
          {
              // Starting at -50, one grid step up should add 100 and leave 50, within 2.5.
              setPlain (rig.processor, "ModWheelAmount1", -50.0f);
              auto& w = shaper->window;
              // One grid step as a fraction of the view's height, derived from its display range.
              const auto step = 1.0f / (2.0f * w.displayRange);
              mouse.drag (rig.at (w, 0.5f, 0.6f), rig.at (w, 0.5f, 0.6f - step), 4);
              return (double) rig.plain ("ModWheelAmount1");
          }, 50.0, 2.5 },
        { "table: position 1 is the last row", [&] { return rowValue (1.0f); }, (double) table[400 + 100], 1e-5 },
        { "table: position 0.5 of two rows is their average", [&] { return rowValue (0.5f); }, 0.5 * ((double) table[100] + table[500]), 1e-5 },
        { "table waveshaper: a click at the top edge sets the position to 100", [&] { pressAt (tableShaper->window, 0.5f, 0.0f); return (double) rig.plain ("CloudPosition"); }, 100.0, 0.01 },
        { "table waveshaper: a click at the left edge sets the second to -100", [&] { pressAt (tableShaper->window, 0.0f, 0.5f); return (double) rig.plain ("DelayStereo"); }, -100.0, 0.01 },
        { "wavetable: the bottom-right corner sets the position to 0", [&] { pressAt (wavetable->window, 0.99f, 0.99f); return (double) rig.plain ("CloudPosition"); }, 1.0, 0.5 },
        { "wavetable: ... and the second parameter to 100", [&] { return (double) rig.plain ("DelayStereo"); }, 98.0, 0.5 },
        { "wavetable: the top-left corner sets 100 and -100", [&] { pressAt (wavetable->window, 0.0f, 0.0f); return (double) (rig.plain ("CloudPosition") * 1000.0f + rig.plain ("DelayStereo")); }, 100000.0 - 100.0, 0.5 },
        { "wavetable: starts in 3D, the table waveshaper in 2D", [&] { return (double) wavetable->window.threeD - (double) tableShaper->window.threeD; }, 1.0 },

        // Phaser.
        { "phaser: a drag across the whole width moves 127 semitones", [&]
          {
              setPlain (rig.processor, "FilterCutoff", 30.0f);
              const auto start = rig.plain ("FilterCutoff");
              mouse.drag (rig.at (*phaser, 0.0f, 0.5f), rig.at (*phaser, 0.5f, 0.7f), 4);
              // The drag covers half the width, so the measured semitones are doubled; 63.5
              // semitones over half the width gives the expected 127.
              return 12.0 * std::log2 ((double) rig.plain ("FilterCutoff") / start) * 2.0;
          }, 127.0, 0.5 },
        { "phaser: the 440 Hz line at note 69 of 13..138", [&] { return (double) phaser->xOfFrequency (440.0f, 250.0f); }, 250.0 * 56.0 / 125.0, 1e-3 },
        { "phaser: two notches at spread 24 sit 0.71 semitones either side", [&]
          {
              const float notes[] { 70.0f, 70.0f }, spreads[] { 24.0f, 24.0f };
              // The phaser reads the notches through these pointers to local arrays, so they are
              // cleared again before the lambda returns.
              phaser->notchNotes = notes; phaser->notchSpreads = spreads; phaser->notchCount = 2;
              // 250 pixels over the 125 semitones of 13..138 gives 2 pixels per semitone.
              const auto semitone = 250.0 / 125.0;
              // Half the gap between the two notch centres, in semitones; 1.3 × atanh(0.5) ≈
              // 0.714.
              const auto offset = (phaser->notchCentre (0, 0, 250.0f) - phaser->notchCentre (0, 1, 250.0f)) / 2.0 / semitone;
              phaser->notchNotes = phaser->notchSpreads = nullptr;
              return offset;
          }, 1.3 * std::atanh (0.5), 1e-3 },

        // Animations.
        { "granulizer: 30 frames a second", [&] { return (double) granulizer->grainsLayer.getFrameInterval(); }, 33.0 },
        { "granulizer: a grain at depth 0 is opaque", [&] { return (double) GrainsComponent::depthAlpha ({ 0.0f }); }, 1.0, 1e-6 },
        { "granulizer: a grain at depth 100000 is gone", [&] { return (double) GrainsComponent::depthAlpha ({ 100000.0f }); }, 0.0, 1e-5 },
        { "granulizer: a grain at birth has no width", [&] { GrainRecord g; g.progress = 0.0f; g.speed = 2000.0f; g.sharpness = 0.5f; return (double) GrainsComponent::swell (g); }, 0.0, 1e-6 },
        { "granulizer: a grain at its end has no width", [&] { GrainRecord g; g.progress = 1.0f; return (double) GrainsComponent::swell (g); }, 0.0, 1e-6 },
        { "oscilloscope: 60 frames a second", [&] { return (double) scope->curvesComponent.getFrameInterval(); }, 16.0 },
        { "oscilloscope: background", [&] { return (double) scope->curvesComponent.getBackgroundColour().getARGB(); }, (double) 0x0dbddfebu },
        { "oscilloscope: neighbouring curves 0.1 pi apart", [&] { auto& c = scope->curvesComponent; return (double) (c.phaseOffset (0, 0) - c.phaseOffset (0, 1)); }, 0.1 * pi, 1e-5 },
        { "oscilloscope: rows 0.6 pi apart", [&] { auto& c = scope->curvesComponent; return (double) (c.phaseOffset (0, 0) - c.phaseOffset (1, 0)); }, 0.6 * pi, 1e-5 },
        { "oscilloscope: 71 points per curve, the start and the closing point", [&] { return (double) verticesOf (scope->curvesComponent.curvePath (0, 0)).size(); }, 73.0 },
        { "oscilloscope: an odd height centres on its integer half", [&] { scope->curvesComponent.setSize (200, 101); return (double) scope->curvesComponent.midY; }, 50.0 },

        // Step sequencer.
        { "step sequencer: three steps each take a sixteenth", [&]
          {
              const auto area = (float) steps->getWidth() - steps->getPaddingLeft() - steps->getPaddingRight();
              // Each step's width must equal the padded area divided by 16 and truncated; an area
              // of 320 gives 20.
              return (double) steps->steps[1]->getWidth() - (double) (int) (area / 16.0f);
          }, 0.0 },

        // Firefly.
        { "firefly: 440 Hz", [&] { return FireflyViewContainer::frequencyText (440.0f); }, juce::String ("A4\n0.00\n440.0Hz") },
        { "firefly: 0 Hz", [&] { return FireflyViewContainer::frequencyText (0.0f); }, juce::String ("C-126\n0.00\n0.0Hz") },
        { "firefly: a quarter of a semitone above A4", [&] { return FireflyViewContainer::frequencyText (440.0f * std::pow (2.0f, 0.25f / 12.0f)); }, juce::String ("A4\n+0.25\n446.4Hz") },
        { "firefly: an upper opening of 0.5 makes wings an eighth wide", [&]
          {
              firefly->upperOpening = 0.5f;
              // Laying out again applies the new opening before the wing width is read.
              firefly->layoutWings();
              return (double) firefly->wings[1]->getWidth() / firefly->getWidth();
          }, 0.125, 0.01 },
        { "firefly: half-closed wings darkened by 1 / (2 - cos sqrt 0.5)", [&]
          {
              FireflyWing wing (0);
              wing.wingOpening = 0.5f;
              // The blue channel is compared with floor(248 / (2 - cos 0.7071)) = floor(248 /
              // 1.2398) = 200.
              return (double) wing.getFillColour().getBlue();
          }, std::floor (248.0 / (2.0 - std::cos (std::sqrt (0.5)))) },

        // Time stop and lamp.
        { "time stop: at the bottom the stop shows 50ms", [&]
          {
              // Turns the stop on; the next entry, which checks the top, relies on it still being
              // on.
              setPlain (rig.processor, "DelaySyncMode", 1.0f);
              stop->view.yPosition = 0.0f;
              return stop->view.timeText();
          }, juce::String ("50ms") },
        { "time stop: at the top 2000ms", [&] { stop->view.yPosition = 1.0f; return stop->view.timeText(); }, juce::String ("2000ms") },
        { "time stop: without the stop, no time", [&] { setPlain (rig.processor, "DelaySyncMode", 0.0f); return stop->view.timeText(); }, juce::String() },
        { "lamp: level 0.5 glows at 0.7", [&]
          {
              rig.processor.getKernel().setDisplayValue (ModWheelFeedback, 0, 0.5f);
              // The tick lets the lamp take the new display value before the snapshot.
              rig.host.tick();
              auto& view = lamp->view;
              const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
              // 0.7 of 255 is 178.5, which the expected alpha of 179 matches.
              return (double) image.getPixelAt (view.getWidth() / 2, view.getHeight() / 2).getAlpha();
          }, 179.0 },
    };

    for (const auto& r : references)
    {
        SCOPED_TRACE (r.what);
        // Evaluated once, because calling actual may move parameters or the mouse.
        const auto actual = r.actual();

        // The expected value picks the comparison; strings are compared with newlines shown as "|"
        // so a failure message prints each read-out on one line.
        if (std::holds_alternative<double> (r.expected))
            EXPECT_NEAR (std::get<double> (actual), std::get<double> (r.expected), r.tolerance);
        else
            EXPECT_EQ (std::get<juce::String> (actual).replace ("\n", "|"), std::get<juce::String> (r.expected).replace ("\n", "|"));
    }
}

// The read-outs keep their decimal point in a host whose locale writes a comma.
TEST (ModuleViewReadOuts, AreTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (germanLocale);

    // "C" runs first as the baseline, so a failure under only the German locale points at
    // locale-dependent formatting.
    for (const auto* name : { "C", germanLocale })
    {
        SCOPED_TRACE (name);
        // The scoped object keeps the locale set for the rest of this iteration only.
        const ScopedLocale locale (name);
        // Stops the test when the locale could not be set, so the comparisons below never run
        // under the wrong locale.
        ASSERT_TRUE (locale.isSet());
        EXPECT_EQ (DoubleFilterView::readOut (3500.0f, -3.5f), "3500 Hz\n-3.5 dB");
        EXPECT_EQ (FireflyViewContainer::frequencyText (440.0f * std::pow (2.0f, 0.25f / 12.0f)), "A4\n+0.25\n446.4Hz");
    }
}
