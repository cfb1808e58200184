// The performance strip on its own: geometry, key colours, host reports applied on the
// tick, and mouse play through JUCE's real dispatch into recording delegates.

#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"
#include "ui/views/PerformanceView.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{
    struct Recorder : KeyboardKeyDelegate, WheelViewDelegate
    {
        void keyDown (int note) override { events.push_back ({ "down", (float) note }); }
        void keyUp (int note) override { events.push_back ({ "up", (float) note }); }
        void wheelMoved (int wheel, float value) override { events.push_back ({ wheel == 0 ? "pitch" : "mod", value }); }

        std::vector<std::pair<std::string, float>> events;
    };

    using Events = std::vector<std::pair<std::string, float>>;

    // A point on a key that no black key covers: low on it, in the middle.
    juce::Point<float> pointOn (const KeyboardKey& key, const juce::Component& in)
    {
        return in.getLocalArea (&key, key.getLocalBounds()).toFloat().getRelativePoint (0.5f, 0.85f);
    }
}

TEST (PerformanceView, LaysOutWheelsAndKeysAtTheWorkedWidths)
{
    PerformanceView strip;

    strip.setSize (1000, 80);
    EXPECT_EQ (strip.wheelWidth, 20);
    EXPECT_EQ (strip.getPitchWheel().getBounds(), juce::Rectangle<int> (2, 4, 16, 74));
    EXPECT_EQ (strip.getModWheel().getBounds(), juce::Rectangle<int> (22, 4, 16, 74));
    EXPECT_EQ (strip.getKeyboard().getBounds(), juce::Rectangle<int> (42, 4, 956, 74));

    auto& keys = strip.getKeyboard().keys;
    EXPECT_EQ (strip.getKeyboard().whiteKeyCount, 75.0f);
    EXPECT_EQ (keys[0]->getBounds(), juce::Rectangle<int> (0, 0, 12, 74));
    EXPECT_EQ (keys[1]->getBounds(), juce::Rectangle<int> (6, 0, 12, 48));   // 74 x 0.65 = 48.1
    EXPECT_EQ (keys[2]->getX(), 12);
    EXPECT_EQ (keys[127]->getRight(), 956);   // the last white key reaches the keyboard's right edge

    // Black keys lie over the white ones.
    EXPECT_GT (strip.getKeyboard().getIndexOfChildComponent (keys[1].get()),
               strip.getKeyboard().getIndexOfChildComponent (keys[127].get()));

    strip.setSize (1400, 82);
    EXPECT_EQ (strip.wheelWidth, 28);
    EXPECT_EQ (strip.getPitchWheel().getWidth(), 24);
}

// A click on any column of the keyboard plays exactly one key, the one drawn there: low on
// the keys (white keys only) and high up (black keys over white ones), at the strip sizes
// of an editor at its base width and at its smallest.
TEST (PerformanceView, EveryColumnOfTheKeyboardPlaysTheKeyUnderIt)
{
    struct Size { int width, height; };

    for (const auto size : { Size { 1400, 81 }, Size { 700, 40 } })
    {
        Recorder recorder;
        PerformanceView strip (&recorder, &recorder);
        strip.setSize (size.width, size.height);
        SyntheticMouse mouse (strip);
        const auto& keyboard = strip.getKeyboard();
        const auto area = keyboard.getBounds();

        for (const auto row : { 0.85f, 0.3f })
        {
            const auto y = (float) area.getY() + row * (float) area.getHeight();
            int previousWhite = -1;

            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                SCOPED_TRACE (juce::String (size.width) + " px, row " + juce::String (row) + ", x " + juce::String (x));
                recorder.events.clear();
                mouse.click ({ (float) x, y });

                ASSERT_EQ (recorder.events.size(), 2u) << "a click plays one key";
                const auto note = (int) recorder.events[0].second;
                EXPECT_EQ (recorder.events, (Events { { "down", (float) note }, { "up", (float) note } }));

                const auto& key = *keyboard.keys[(size_t) note];
                EXPECT_TRUE (strip.getLocalArea (&key, key.getLocalBounds()).contains (x, (int) y)) << note;

                // Below the black keys the white keys follow one another without a gap.
                if (row > 0.65f)
                {
                    EXPECT_FALSE (key.black);
                    EXPECT_TRUE (previousWhite < 0 ? note == 0
                                                   : note == previousWhite || note == previousWhite + 1 || note == previousWhite + 2)
                        << note << " after " << previousWhite;
                    previousWhite = note;
                }
            }

            if (row > 0.65f)
            {
                EXPECT_EQ (previousWhite, 127) << "the last white key reaches the right edge";
            }
        }
    }
}

TEST (PerformanceView, KeyColoursFollowHoverHoldAndMark)
{
    struct Case { int note; bool marked, hovered, held, alternate; juce::uint32 colour; };

    const Case cases[] {
        { 60, false, false, false, false, 0xffeee2df },
        { 61, false, false, false, false, 0xff000000 },
        { 60, false, true,  false, false, 0xffaaa19f },
        { 61, false, true,  false, false, 0xff484848 },
        { 60, true,  false, false, false, 0xffff6759 },
        { 60, true,  true,  false, false, 0xffff8074 },
        { 60, false, false, true,  false, 0xff00b8f8 },
        { 61, false, true,  true,  false, 0xff00b8f8 },
        { 60, true,  false, true,  false, 0xffbc4c41 },
        { 60, true,  true,  true,  false, 0xffbc5e55 },
        { 60, false, false, true,  true,  0xffffa600 },
        { 61, true,  true,  false, true,  0xffffa600 },
    };

    for (const auto& c : cases)
    {
        KeyboardKey key (nullptr, c.note);
        key.marked = c.marked;
        key.hovered = c.hovered;
        key.held = c.held;
        key.heldAlternate = c.alternate;
        EXPECT_EQ (key.getKeyColour().getARGB(), c.colour)
            << "note " << c.note << " marked " << c.marked << " hovered " << c.hovered << " held " << c.held;
    }

    // The key's drawing: 5 % gaps at the sides and the bottom.
    KeyboardKey key (nullptr, 60);
    key.setSize (20, 100);
    key.held = true;
    const auto image = key.createComponentSnapshot (key.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (10, 50).getARGB(), 0xff00b8f8u);
    EXPECT_EQ (image.getPixelAt (0, 50).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 99).getAlpha(), 0);
}

TEST (PerformanceView, HostReportsShowAtTheNextRefresh)
{
    PerformanceView strip;
    strip.setSize (1000, 80);
    auto& key = *strip.getKeyboard().keys[60];

    strip.noteOn (60, false);
    strip.noteOn (200, false);
    strip.noteOn (-1, false);
    EXPECT_TRUE (key.dirty);
    EXPECT_EQ (key.getKeyColour().getARGB(), 0xff00b8f8u);

    strip.refresh();
    EXPECT_FALSE (key.dirty);

    strip.noteOff (60, false);
    strip.refresh();
    EXPECT_EQ (key.getKeyColour().getARGB(), 0xffeee2dfu);

    strip.pitchWheelMoved (8192.0f / 16383.0f);
    strip.modWheelMoved (1.0f);
    EXPECT_EQ (strip.getPitchWheel().slider->getValue(), 0.5) << "not before the tick";

    strip.refresh();
    EXPECT_NEAR (strip.getPitchWheel().slider->getValue(), 0.50003, 1.0e-5);
    EXPECT_EQ (strip.getModWheel().slider->getValue(), 1.0);
    EXPECT_FALSE (strip.getPitchWheel().pending);
}

TEST (PerformanceView, MousePlaysKeysAndWheels)
{
    Recorder recorder;
    PerformanceView strip (&recorder, &recorder);
    strip.setSize (1000, 80);
    SyntheticMouse mouse (strip);
    auto& keys = strip.getKeyboard().keys;

    // A right click plays too; a press released over another key releases the pressed one.
    mouse.click (pointOn (*keys[60], strip), true);
    mouse.moveTo (pointOn (*keys[64], strip));
    mouse.press (pointOn (*keys[64], strip), false);
    mouse.release (pointOn (*keys[72], strip));
    EXPECT_EQ (recorder.events, (Events { { "down", 60.0f }, { "up", 60.0f }, { "down", 64.0f }, { "up", 64.0f } }));
    EXPECT_FALSE (keys[64]->held);

    // The pitch wheel springs back to its centre after the release and says so.
    recorder.events.clear();
    const auto pitch = strip.getPitchWheel().getBounds().toFloat();
    mouse.drag ({ pitch.getCentreX(), pitch.getCentreY() }, { pitch.getCentreX(), pitch.getY() + 2.0f }, 4);
    ASSERT_FALSE (recorder.events.empty());
    EXPECT_GT (recorder.events.back().second, 0.9f);
    pumpMessages();
    EXPECT_EQ (recorder.events.back(), (std::pair<std::string, float> { "pitch", 0.5f }));
    EXPECT_EQ (strip.getPitchWheel().slider->getValue(), 0.5);

    // Scrolling moves the mod wheel, never the pitch wheel (there is no release to spring
    // back from).
    recorder.events.clear();
    const auto scroll = [&] (juce::Rectangle<float> over)
    {
        const juce::MouseWheelDetails notch { 0.0f, 0.5f, false, false, false };
        mouse.moveTo (over.getCentre());
        strip.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, over.getCentre(),
                                           juce::Time::currentTimeMillis() + 100000, notch);
    };
    scroll (pitch);
    EXPECT_TRUE (recorder.events.empty());
    scroll (strip.getModWheel().getBounds().toFloat());
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0].first, "mod");
    strip.getModWheel().slider->setValue (0.0, juce::dontSendNotification);

    // The mod wheel stays where it is left, with no message after the release.
    recorder.events.clear();
    const auto mod = strip.getModWheel().getBounds().toFloat();
    mouse.drag ({ mod.getCentreX(), mod.getBottom() - 2.0f }, { mod.getCentreX(), mod.getCentreY() }, 4);
    const auto count = recorder.events.size();
    pumpMessages();
    EXPECT_EQ (recorder.events.size(), count);
    EXPECT_EQ (recorder.events.back().first, "mod");
    EXPECT_NEAR (strip.getModWheel().slider->getValue(), 0.5, 0.05);
}

// Closing the editor in the middle of a press or a bend: the strip lets go on its way
// out, so no note sticks and the pitch is not left bent. A key the host plays is not the
// strip's to release; a wheel at rest sends nothing.
TEST (PerformanceView, GoingAwayReleasesHeldKeysAndCentresTheBentWheel)
{
    using Gesture = std::function<void (PerformanceView&, SyntheticMouse&)>;

    const auto eventsOnClosing = [] (const Gesture& gesture)
    {
        Recorder recorder;
        {
            PerformanceView strip (&recorder, &recorder);
            strip.setSize (1000, 80);
            SyntheticMouse mouse (strip);
            gesture (strip, mouse);
            recorder.events.clear();
        }
        return recorder.events;
    };

    const auto key = [] (PerformanceView& strip, int note) { return pointOn (*strip.getKeyboard().keys[(size_t) note], strip); };
    const auto wheelTop = [] (PerformanceView& strip)
    {
        const auto r = strip.getPitchWheel().getBounds().toFloat();
        return juce::Point<float> (r.getCentreX(), r.getY() + 1.0f);
    };

    EXPECT_EQ (eventsOnClosing ([&] (PerformanceView& s, SyntheticMouse& m)
    {
        s.noteOn (62, false);
        m.click (key (s, 60));
        m.moveTo (key (s, 67));
        m.press (key (s, 67), false);
    }), (Events { { "up", 67.0f } }));

    EXPECT_EQ (eventsOnClosing ([&] (PerformanceView& s, SyntheticMouse& m)
    {
        m.moveTo (wheelTop (s));
        m.press (wheelTop (s), false);
    }), (Events { { "pitch", 0.5f } }));

    // Released, but closed before the spring-back's message arrived.
    EXPECT_EQ (eventsOnClosing ([&] (PerformanceView& s, SyntheticMouse& m) { m.click (wheelTop (s)); }),
               (Events { { "pitch", 0.5f } }));

    EXPECT_EQ (eventsOnClosing ([&] (PerformanceView& s, SyntheticMouse& m)
    {
        m.click (wheelTop (s));
        pumpMessages();
        s.pitchWheelMoved (0.8f);
        s.refresh();
        pumpMessages();
    }), Events {});
}
