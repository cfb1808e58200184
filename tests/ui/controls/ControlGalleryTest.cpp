/*
 * Builds a gallery holding one of each control kind, bound to the processor's parameters, and
 * renders it at two sizes through ControlGallery::renderAtTwoSizes. The test hands buildGallery to
 * the renderer as a callback, so the processor and its parameter state are shared between the
 * builder and the render. Inside the builder, each control is added first and then styled. Layout
 * fields such as horizontal or columns are followed by resized(). Parameter writes and display
 * values come before the closing tick, so the controls show them when drawn.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlGallery.h"
#include "ui/controls/DoubleSliderContainer.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/OnOffGroupContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/controls/SliderContainer.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    // One of each kind of control, bound to the instrument's parameters, with the options
    // the editor uses (ticks, accents, dimming, icons, power and record styles, feedback).
    void buildGallery (ControlGallery& g, TindrelProcessor& processor)
    {
        // The list is indexed by the ParameterIndex constants, and p returns the raw parameter
        // pointer for an index.
        auto& list = processor.getKernel().getParameterList();
        auto p = [&] (int index) { return list.getParameter (index); };
        using Labels = std::vector<std::string>;

        // Row 1: sliders and knobs.
        auto& volume = g.add (std::make_unique<SliderContainer> (p (Volume), "Volume", Labels {}), { 20, 20, 70, 250 });
        // Across the gallery, styleFlags appears as {false, true} here, {true, true} on the mix
        // knob and band slider, and {true, false} on the stepped slider, so each combination is
        // rendered at least once.
        volume.styleFlags = { false, true };
        g.add (std::make_unique<SliderContainer> (p (SampleGain), "Sample gain", Labels {}), { 100, 20, 70, 250 }).setDimmed (true);

        auto& mix = g.add (std::make_unique<KnobContainer> (p (ReverbMix), "Reverb mix", Labels {}), { 190, 20, 100, 120 });
        mix.styleFlags = { true, true };
        // The feedback reading is fixed at 0.8 here rather than taken from the kernel, so the knob
        // draws the same feedback in every render.
        mix.lookAndFeel.feedbackFlag = true;
        mix.lookAndFeel.feedbackValue = 0.8f;

        auto& cutoff = g.add (std::make_unique<KnobContainer> (p (FilterCutoff), "Cutoff", Labels {}), { 300, 20, 100, 120 });
        cutoff.setAccentColour (juce::Colour (0xffffa600));

        auto& rate = g.add (std::make_unique<KnobContainer> (p (Lfo1FreeRate), "Lfo1 rate", Labels {}), { 410, 20, 100, 120 });
        // The knob reads activity from the Lfo1Meter entry, and the display value for channel 0 is
        // set to 1.0 before the closing tick.
        rate.activitySource = &list.getEntry (Lfo1Meter);
        rate.attachToState (processor.getParameterState());
        processor.getKernel().setDisplayValue (Lfo1Meter, 0, 1.0f);

        g.add (std::make_unique<KnobContainer> (p (AmpAttack), "Attack", Labels {}), { 520, 20, 100, 120 }).setDimmed (true);
        g.add (std::make_unique<WaveformKnobContainer> (p (AmpSustain), "Morph", Labels { "waveform|sin|tri|saw|sqr" }),
               { 630, 20, 100, 120 });

        // Three labels on LoopMode give the slider named steps instead of a continuous scale.
        auto& stepped = g.add (std::make_unique<SliderContainer> (p (LoopMode), "Loop mode", Labels { "Off", "Loop", "Ping-pong" }),
                               { 740, 20, 70, 250 });
        stepped.styleFlags = { true, false };

        // The band slider takes two parameters, high pass first and low pass second, plus an empty
        // vector of doubles.
        auto& band = g.add (std::make_unique<DoubleSliderContainer> (p (DelayHighPass), p (DelayLowPass), "Delay band", std::vector<double> {}),
                            { 830, 20, 300, 70 });
        band.styleFlags = { true, true };

        // Row 2: switches.
        g.add (std::make_unique<OnOffContainer> (p (DelayState), "Delay", Labels {}), { 20, 300, 80, 60 });
        auto& pingPong = g.add (std::make_unique<OnOffContainer> (p (DelayPingPong), "Ping pong", Labels {}), { 110, 300, 80, 60 });
        pingPong.lookAndFeel.squareBox = true;
        g.add (std::make_unique<OnOffContainer> (p (Reverse), "Reverse", Labels { "REV", "FWD" }), { 200, 300, 80, 60 }).setDimmed (true);

        // Both power buttons hide the title and clear both texts, so only the icon shows.
        auto& power = g.add (std::make_unique<OnOffContainer> (p (ReverbState), "Reverb", Labels {}), { 290, 300, 50, 50 });
        power.hideTitle();
        power.lookAndFeel.onText = power.lookAndFeel.offText = {};
        power.lookAndFeel.powerStyle = power.lookAndFeel.iconMode = true;
        // The parameter is looked up by the ID string, which must match the ReverbState index used
        // above. It is written to 1 so this button renders in a different state from the Filter
        // button beside it.
        writePlainValue (*processor.getParameterState().getParameter ("ReverbState"), 1.0f);

        auto& powerOff = g.add (std::make_unique<OnOffContainer> (p (FilterState), "Filter", Labels {}), { 345, 300, 50, 50 });
        powerOff.hideTitle();
        powerOff.lookAndFeel.onText = powerOff.lookAndFeel.offText = {};
        powerOff.lookAndFeel.powerStyle = powerOff.lookAndFeel.iconMode = true;

        auto& record = g.add (std::make_unique<OnOffContainer> (p (Record), "Record", Labels {}), { 410, 300, 80, 60 });
        record.lookAndFeel.onText = {};
        record.lookAndFeel.recordStyle = record.lookAndFeel.iconMode = true;

        auto& waves = g.add (std::make_unique<RadioContainer> (p (Lfo1Waveform), "Lfo1 wave", Labels { "sin", "tri", "saw", "isaw", "sqr", "rand" }),
                             { 510, 300, 70, 270 });
        waves.lookAndFeel.iconMode = true;
        waves.styleFlags = { true, true };

        auto& filters = g.add (std::make_unique<RadioContainer> (p (FilterType), "Filter type", Labels { "lowpass", "hipass", "bandpass", "notch" }),
                               { 600, 300, 260, 60 });
        // Orientation is changed after add, so resized() is called again to lay the buttons out
        // with the new setting.
        filters.horizontal = true;
        filters.lookAndFeel.iconMode = true;
        filters.resized();

        auto& pattern = g.add (std::make_unique<RadioContainer> (p (ArpeggiatorPlayMode), "Pattern",
                                                                 Labels { "Normal", "Up", "Down", "Up & Down", "Random" }),
                               { 880, 300, 90, 200 });
        pattern.setAccentColour (juce::Colour (0xffff6759));

        auto& slide = g.add (std::make_unique<RadioContainer> (p (SlideMode), "Slide mode", Labels {}), { 600, 380, 260, 60 });
        slide.horizontal = true;
        slide.resized();
        slide.setDimmed (true);

        // Both buttons are given the Volume parameter; the second differs only by being dimmed.
        g.add (std::make_unique<SimpleButtonContainer> (p (Volume), "LOAD"), { 990, 300, 90, 40 });
        g.add (std::make_unique<SimpleButtonContainer> (p (Volume), "CROP"), { 990, 350, 90, 40 }).setDimmed (true);

        // There is one label per switch, in the same order as the three parameters.
        g.add (std::make_unique<OnOffGroupContainer> (std::vector<ParameterBase*> { p (DelayState), p (DelayPingPong), p (DelaySyncMode) },
                                                      "Delay switches", Labels { "ON", "PING", "SYNC" }),
               { 1100, 300, 180, 110 });

        auto& bits = g.add (std::make_unique<BitFlagsGroupContainer> (p (MotionSeqLength), "Length bits", Labels { "1", "2", "4", "8" }),
                            { 1100, 430, 180, 110 });
        // Four columns for four labels; resized() re-lays the group after the change.
        bits.columns = 4;
        bits.resized();

        // The remaining icons.
        for (auto [labels, bounds] : { std::pair { Labels { "serial", "parallel2", "parallel4", "lowshelf" }, juce::Rectangle<int> { 20, 480, 220, 60 } },
                                       std::pair { Labels { "stop", "rampUp", "rampDown", "rampUpAndDown" }, juce::Rectangle<int> { 250, 480, 220, 60 } },
                                       std::pair { Labels { "forward", "forward/forward", "forward/backward" }, juce::Rectangle<int> { 600, 480, 200, 60 } } })
        {
            auto& icons = g.add (std::make_unique<RadioContainer> (p (PreFilterShape), "Icons", labels), bounds);
            icons.horizontal = true;
            icons.lookAndFeel.iconMode = true;
            icons.resized();
        }

        // Page tabs look: custom colours, gradient when off, no outline.
        auto& tab = g.add (std::make_unique<OnOffContainer> (p (MotionSeqState), "Tab", Labels { "GENERAL", "GENERAL" }),
                           { 20, 400, 160, 50 });
        // Both tabs use the same text for on and off, so only the colours and gradient change with
        // the state.
        tab.hideTitle();
        auto& look = tab.lookAndFeel;
        look.useCustomColours = look.gradientWhenOff = look.fontFromHeight = true;
        look.drawOutline = false;
        look.onContentColour = juce::Colour (0xff1d1d1d);
        look.offContentColour = juce::Colour (0xffffffff);
        look.onFillColour = juce::Colour (0xffeee2df);
        look.offFillColour = juce::Colour (0xff00b8f8);
        auto& tabOn = g.add (std::make_unique<OnOffContainer> (p (MotionSeqMode), "Tab", Labels { "SAMPLE", "SAMPLE" }),
                             { 190, 400, 160, 50 });
        tabOn.hideTitle();
        tabOn.lookAndFeel.useCustomColours = tabOn.lookAndFeel.gradientWhenOff = tabOn.lookAndFeel.fontFromHeight = true;
        tabOn.lookAndFeel.drawOutline = false;
        tabOn.lookAndFeel.onContentColour = juce::Colour (0xff1d1d1d);
        tabOn.lookAndFeel.onFillColour = juce::Colour (0xffeee2df);
        // MotionSeqMode is written to 1 while MotionSeqState is not written, so the two tabs can
        // show different states.
        writePlainValue (*processor.getParameterState().getParameter ("MotionSeqMode"), 1.0f);

        // The closing tick brings the writes and the Lfo1Meter display value into the controls
        // before the gallery is rendered.
        g.tick();
    }
}

// Renders every kind of control at the design size and at half size. With TINDREL_UI_PNG
// set the renders are written as PNGs to look at.
TEST (ControlGallery, EveryKindAtTwoSizes)
{
    // The processor outlives the renders, and buildGallery captures it by reference.
    TindrelProcessor processor;
    const auto renders = ControlGallery::renderAtTwoSizes (processor.getParameterState(),
                                                           [&] (ControlGallery& g) { buildGallery (g, processor); }, "controls");

    // Nothing is drawn two pixels in from the bottom-left corner, so at both sizes that pixel must
    // stay the host's background colour.
    for (const auto& image : renders)
        EXPECT_EQ (image.getPixelAt (2, image.getHeight() - 2), juce::Colour (ControlTestHost::backgroundColour));

    // renders.at (1) is the second, half-size render, and its height is fixed at 295.
    EXPECT_EQ (renders.at (1).getHeight(), 295);
}
