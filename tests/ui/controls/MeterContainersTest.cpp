/*
 * Tests the peak meter and lamp views, first as pure value-to-bar mappings and then as containers
 * in a ControlTestHost that read the display values the kernel publishes. In the fixture tests, a
 * container is added to the host with the parameter state, display values are written through the
 * kernel, and host.tick lets the view take them. The tests then check view fields, kernel slots or
 * pixels of a snapshot. The lamp tests also check that a decaying lamp consumes its trigger by
 * setting the kernel slot back to 0, and that with a concurrent writer no trigger is lost.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "ui/controls/MeterContainers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    // dynamic_cast on a pointer gives nullptr when the entry is not a ParameterUI.
    ParameterUI* uiEntry (TindrelProcessor& p, int index)
    {
        return dynamic_cast<ParameterUI*> (&p.getKernel().getParameterList().getEntry (index));
    }

    // NaN stands for a display value that is no number; checks use std::isnan because NaN never
    // compares equal.
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
}

// The kernel's peak level is decibels plus 100; a bar drawn from the bottom is full at
// 0 dB, half at -26.67 dB and empty at -53.33 dB or below.
TEST (PeakMeterMapping, ReferenceValues)
{
    // lit is the expected lit rectangle; only its top and height are compared.
    struct Case { const char* name; bool decibels, bipolar, fromBottom; float value; juce::Rectangle<float> lit; };
    const float h = 90.0f;
    // The bar is 90 tall: a bipolar +0.5 lights 22.5 above the centre line at 45, -0.5 lights 22.5
    // below it, and -3 is clamped to the full lower half; linear 0.25 drawn from the top lights
    // 22.5.
    const Case cases[] = {
        { "0 dB",           true,  false, true,  100.0f,  { 0, 0, 10, 90 } },
        { "above 0 dB",     true,  false, true,  130.0f,  { 0, 0, 10, 90 } },
        { "-26.67 dB",      true,  false, true,  73.333333f, { 0, 45, 10, 45 } },
        { "-53.33 dB",      true,  false, true,  46.666667f, { 0, 90, 10, 0 } },
        { "silence",        true,  false, true,  0.0f,    { 0, 90, 10, 0 } },
        { "from the top",   true,  false, false, 73.333333f, { 0, 0, 10, 45 } },
        { "bipolar +0.5",   false, true,  true,  0.5f,    { 0, 22.5f, 10, 22.5f } },
        { "bipolar -0.5",   false, true,  true,  -0.5f,   { 0, 45, 10, 22.5f } },
        { "bipolar -3",     false, true,  true,  -3.0f,   { 0, 45, 10, 45 } },
        { "linear 0.25",    false, false, false, 0.25f,   { 0, 0, 10, 22.5f } },
        { "linear below 0", false, false, false, -0.5f,   { 0, 0, 10, 0 } },
        { "linear above 1", false, false, false, 7.0f,    { 0, 0, 10, 90 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PeakMeterView view;
        view.decibels = c.decibels;
        view.bipolar = c.bipolar;
        view.fromBottom = c.fromBottom;

        // The bar is 10 wide at x 0 and h tall; barValue maps the raw value first, then litArea
        // turns it into a rectangle.
        const auto lit = view.litArea (0.0f, 10.0f, h, view.barValue (c.value));
        EXPECT_NEAR (lit.getY(), c.lit.getY(), 1e-3f);
        EXPECT_NEAR (lit.getHeight(), c.lit.getHeight(), 1e-3f);
    }

    // With default flags, both NaN and infinity map to NaN and not to a full bar.
    PeakMeterView view;
    EXPECT_TRUE (std::isnan (view.barValue (notANumber)));
    EXPECT_TRUE (std::isnan (view.barValue (std::numeric_limits<float>::infinity())));
}

class Meters : public ::testing::Test
{
protected:
    TindrelProcessor processor;
    // Initialised from processor, so processor must stay declared before it.
    DSPKernel& kernel = processor.getKernel();
    ControlTestHost host;

    // The snapshot's origin is the component's top-left, so pixel positions use the component's
    // own coordinates, as the view bounds do.
    juce::Image snapshot (juce::Component& c) { return host.createComponentSnapshot (c.getBounds(), true, 1.0f); }
};

TEST_F (Meters, StereoPeakMeterFollowsTheKernel)
{
    PeakMeterContainer meter (uiEntry (processor, ParameterIndex::Peak), "peak");
    meter.view.stereo = true;
    meter.view.fromBottom = true;
    host.add (meter, { 10, 10, 60, 200 }, &processor.getParameterState());

    kernel.setDisplayValue (ParameterIndex::Peak, 0, 100.0f);    // left at 0 dB
    kernel.setDisplayValue (ParameterIndex::Peak, 1, 0.0f);      // right silent
    host.tick();

    // lastValues holds the raw values taken from the kernel, before any mapping.
    EXPECT_EQ (meter.view.lastValues[0], 100.0f);
    EXPECT_EQ (meter.view.lastValues[1], 0.0f);

    const auto image = snapshot (meter);
    const auto area = meter.view.getBounds();
    // The bars fill the middle 60 percent of the view's width; for a view 60 wide, narrowWidth is
    // 36, left lands 14 pixels in and right 45 pixels in, each just inside one bar.
    const auto narrowWidth = (int) (area.getWidth() * 0.6f);
    const int left = area.getX() + (area.getWidth() - narrowWidth) / 2 + 2;
    const int right = area.getX() + (area.getWidth() + narrowWidth) / 2 - 3;
    const int y = area.getCentreY();
    // The left bar is full at 0 dB, so its mid-height pixel is the accent.
    EXPECT_EQ (image.getPixelAt (left, y), juce::Colour (defaultAccentColour));
    EXPECT_NE (image.getPixelAt (right, y), juce::Colour (defaultAccentColour));
    EXPECT_GT (image.getPixelAt (right, y).getBlue(), 0x1d);   // the dim background of the bar
}

TEST_F (Meters, MonoMeterOfOneValueNeverReadsASecond)
{
    // The LFO meter publishes one value: a stereo setting leaves the second bar dark.
    PeakMeterContainer meter (uiEntry (processor, ParameterIndex::Lfo1Meter), "lfo");
    // Stereo is forced on even though the parameter publishes one value.
    meter.view.stereo = true;
    meter.view.decibels = false;
    meter.view.bipolar = true;
    host.add (meter, { 10, 10, 60, 200 }, &processor.getParameterState());

    // count is the number of values the parameter publishes.
    ASSERT_EQ (meter.view.displayValue.count, 1);
    kernel.setDisplayValue (ParameterIndex::Lfo1Meter, 0, -0.5f);
    host.tick();
    EXPECT_EQ (meter.view.lastValues[0], -0.5f);
    // The second bar keeps -1 and no kernel slot is read for it.
    EXPECT_EQ (meter.view.lastValues[1], -1.0f);

    // A value that is no number draws no lit part and is not taken again and again.
    kernel.setDisplayValue (ParameterIndex::Lfo1Meter, 0, notANumber);
    host.tick();
    // The NaN is stored, so the next tick finds it unchanged.
    EXPECT_TRUE (std::isnan (meter.view.lastValues[0]));
    const auto image = snapshot (meter);
    const auto area = meter.view.getBounds();
    // At -0.5 the half below the centre line would be lit; with NaN the point just below the
    // centre must not show the accent.
    EXPECT_NE (image.getPixelAt (area.getX() + area.getWidth() / 2 - 6, area.getCentreY() + 2), juce::Colour (defaultAccentColour));
}

TEST_F (Meters, DecayingLampConsumesItsTrigger)
{
    LEDContainer led (uiEntry (processor, ParameterIndex::ModWheelFeedback), "led");
    led.view.decaying = true;
    host.add (led, { 10, 10, 40, 60 }, &processor.getParameterState());

    // The first tick takes the trigger and writes 0 back into the kernel slot.
    kernel.setDisplayValue (ParameterIndex::ModWheelFeedback, 0, 1.0f);
    host.tick();
    EXPECT_EQ (led.view.levels[0], 1.0f);
    EXPECT_EQ (kernel.getDisplayValues (ParameterIndex::ModWheelFeedback)[0].load(), 0.0f);

    host.tick();
    EXPECT_NEAR (led.view.levels[0], 0.88f, 1e-6f);   // (1.2 - 1) x 0.6 below

    // Ten more ticks bring the level down to exactly 0, not merely near it.
    for (int i = 0; i < 10; ++i)
        host.tick();

    EXPECT_EQ (led.view.levels[0], 0.0f);

    // Without decay the lamp follows the value and leaves it in place.
    led.view.decaying = false;
    kernel.setDisplayValue (ParameterIndex::ModWheelFeedback, 0, 0.5f);
    host.tick();
    EXPECT_EQ (led.view.levels[0], 0.5f);
    EXPECT_EQ (kernel.getDisplayValues (ParameterIndex::ModWheelFeedback)[0].load(), 0.5f);

    // One lamp at level 0.5 glows at alpha 0.7, centred.
    const auto image = snapshot (led);
    const auto centre = led.view.getBounds().getCentre();
    const auto pixel = image.getPixelAt (centre.x, centre.y);
    // Glow at alpha 0.7 means 70 percent of the way from host background to accent; a tolerance of
    // 2 allows for rounding, and red is not compared.
    const auto expected = juce::Colour (ControlTestHost::backgroundColour)
                              .interpolatedWith (juce::Colour (defaultAccentColour), 0.7f);
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2);
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 2);
}

// The audio thread writes triggers while the editor's timer takes them: whichever trigger
// was written last is seen, never wiped unseen.
TEST_F (Meters, LampTriggersFromAnotherThreadAreNeverLost)
{
    LEDContainer led (uiEntry (processor, ParameterIndex::ModWheelFeedback), "led");
    led.view.decaying = true;
    host.add (led, { 10, 10, 40, 60 }, &processor.getParameterState());

    constexpr int rounds = 300;

    for (int round = 0; round < rounds; ++round)
    {
        // Each round has its own trigger between 0.1 and about 0.897, never 0, so it cannot be
        // mistaken for a cleared slot.
        const float trigger = 0.1f + 0.8f * (float) round / (float) rounds;
        std::atomic<bool> written { false };
        std::vector<float> seen;

        // Stands in for the audio thread writing one trigger after a staggered delay.
        std::thread audio ([&]
        {
            // (round * 37) % 200 spreads the delay over 0 to 199 microseconds, so the write falls
            // at different points of the ticking.
            std::this_thread::sleep_for (std::chrono::microseconds ((round * 37) % 200));
            kernel.setDisplayValue (ParameterIndex::ModWheelFeedback, 0, trigger);
            written = true;
        });

        // Ticks and records the level until the writer has finished.
        while (! written)
        {
            host.tick();
            seen.push_back (led.view.levels[0]);
        }

        audio.join();
        // One tick after join is sure to see the write, so a trigger missed by the loop is caught
        // here.
        host.tick();
        seen.push_back (led.view.levels[0]);

        // An exact float match works because the tick that takes a trigger stores it unchanged.
        ASSERT_NE (std::find (seen.begin(), seen.end(), trigger), seen.end()) << "round " << round;
        // Once taken, the trigger leaves the slot at 0.
        EXPECT_EQ (kernel.getDisplayValues (ParameterIndex::ModWheelFeedback)[0].load(), 0.0f);
    }
}
