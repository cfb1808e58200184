/*
 * Tests UIContainer, the base that gives each control an upper-case title, paddings, a content
 * area, dimming and right-click value-editor requests. ProbeContainer is the smallest subclass
 * used here: it binds its host parameter when attached to state, puts one SwitchButton over the
 * upper half of its content area and records every mouse press it receives. The tests add it to a
 * ControlTestHost, press it with SyntheticMouse and inspect the requests the host collects. Each
 * right click inside a bound container is expected to produce one request and to change no
 * parameter.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/ParameterActivity.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/ButtonLookAndFeel.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIContainer.h"

#include <gtest/gtest.h>

namespace
{
    // A container with one switch widget over its content area that writes its parameter
    // on a click, as the real switches do.
    struct ProbeContainer : UIContainer
    {
        ProbeContainer (ParameterBase* p, std::string n) : UIContainer (p, std::move (n))
        {
            addAndMakeVisible (child);
            // The child writes only after attachToState has found the host parameter; until then
            // hostParameter is null and a click writes nothing.
            child.onClick = [this] { if (hostParameter != nullptr) writePlainValue (*hostParameter, 1.0f); };
        }

        void attachToState (juce::AudioProcessorValueTreeState& s) override
        {
            state = &s;
            // This dereferences parameter, so a container built with nullptr must be added without
            // a state, as the tests below do.
            hostParameter = s.getParameter (juce::String (parameter->id));
        }

        void resized() override
        {
            UIContainer::resized();
            // The child takes the upper half of the content area; presses in the lower half land
            // on the container's own area.
            child.setBounds (getContentArea().removeFromTop (getContentArea().getHeight() / 2));
        }

        void mouseDown (const juce::MouseEvent& e) override
        {
            // The position is recorded in the container's coordinates before the base handles the
            // press, so tests can check that each click reaches the container once.
            presses.push_back (e.position);
            UIContainer::mouseDown (e);
        }

        SwitchButton child { "child" };
        juce::RangedAudioParameter* hostParameter = nullptr;
        std::vector<juce::Point<float>> presses;
    };

    ParameterBase* entry (TindrelProcessor& p, int index)
    {
        // Returns the list entry as a ParameterBase pointer, which also covers display-only
        // entries such as Peak.
        return &p.getKernel().getParameterList().getEntry (index);
    }
}

TEST (ControlTitles, UpperCaseTitlesAndDisplayNames)
{
    struct Case { const char* id; const char* title; };
    // Names split before each capital and are upper-cased, with digits kept with the word before
    // them ("Lfo1SyncRate" becomes "LFO1 SYNC RATE"); an empty id stays empty and a single letter
    // is only upper-cased.
    const Case cases[] = {
        { "AmpAttack", "AMP ATTACK" },
        { "FilterCutoff", "FILTER CUTOFF" },
        { "Lfo1SyncRate", "LFO1 SYNC RATE" },
        { "ReverbShimmerAmount", "REVERB SHIMMER AMOUNT" },
        { "", "" },
        { "q", "Q" },
        { "Q", "Q" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeDisplayName (c.id), c.title) << c.id;

    ProbeContainer control (nullptr, "loop mode");
    EXPECT_EQ (control.name, "LOOP MODE");
    EXPECT_EQ (control.titleLabel->getText(), "LOOP MODE");

    control.setTitleText ("gain");
    EXPECT_EQ (control.name, "GAIN");
    EXPECT_EQ (control.titleLabel->getText(), "GAIN");
    // Setting the title upper-cases both the name and the label, and is expected not to mark the
    // control dirty.
    EXPECT_FALSE (control.dirty);
}

TEST (ControlTitles, TitleFollowsTheEditorScale)
{
    // At both editor heights the title is 1.2 font heights tall, its label is that height
    // truncated to int, and its font is 0.8 of it, so the title scales with the editor's metrics.
    for (float height : { 590.0f, 295.0f })
    {
        SCOPED_TRACE (height);
        ControlTestHost host (height);
        ProbeContainer control (nullptr, "volume");
        host.add (control, { 10, 10, 80, 120 });

        const auto font = host.metrics.getUIFont();
        EXPECT_NEAR (control.titleHeight, 1.2f * font.getHeight(), 1e-4f);
        EXPECT_EQ (control.titleLabel->getHeight(), (int) control.titleHeight);
        EXPECT_NEAR (control.titleLabel->getFont().getHeight(), 0.8f * control.titleHeight, 1e-3f);
        EXPECT_EQ (control.titleLabel->getFont().getTypefaceName(), "Oswald");
        EXPECT_EQ (control.titleLabel->getFont().getTypefaceStyle(), "Light");

        control.hideTitle();
        // Hiding the title zeroes its height and hides the label.
        EXPECT_EQ (control.getTitleHeight(), 0.0f);
        EXPECT_FALSE (control.titleLabel->isVisible());
    }
}

TEST (ControlPaddings, MarginsAndContentArea)
{
    ControlTestHost host;
    ProbeContainer control (nullptr, "x");
    host.add (control, { 0, 0, 100, 200 });

    const auto margin = host.metrics.getMargin();
    EXPECT_FLOAT_EQ (control.getPaddingLeft(), margin);
    EXPECT_FLOAT_EQ (control.getPaddingRight(), margin);
    EXPECT_FLOAT_EQ (control.getPaddingTop(), 2.0f * margin);
    EXPECT_FLOAT_EQ (control.getPaddingBottom(), 2.0f * margin);

    const auto area = control.getContentArea();
    // For a 100x200 control the content starts at (margin, titleHeight + 2*margin), and its size
    // is the bounds less both side margins, the title and both vertical paddings.
    EXPECT_EQ (area, juce::Rectangle<int> ((int) margin, (int) (control.titleHeight + 2 * margin),
                                           (int) (100 - 2 * margin), (int) (200 - control.titleHeight - 4 * margin)));

    // These flags switch off their padding entirely.
    control.padLeft = control.padTop = false;
    EXPECT_EQ (control.getPaddingLeft(), 0.0f);
    EXPECT_EQ (control.getPaddingTop(), 0.0f);

    // Outside any editor the margin is one pixel at least: the vertical paddings are 2.
    ProbeContainer loose (nullptr, "x");
    EXPECT_FLOAT_EQ (loose.getPaddingBottom(), 2.0f);
}

TEST (ControlDimming, DirtyUntilTheOwnersTick)
{
    ControlTestHost host;
    ProbeContainer control (nullptr, "x");
    host.add (control, { 0, 0, 100, 100 });

    for (int i = 0; i < 2; ++i)
    {
        control.dirty = false;
        control.setDimmed (true);
        // Dimming marks the control dirty on every call, even when the value has not changed.
        EXPECT_TRUE (control.dirty);
    }

    host.tick();
    EXPECT_FALSE (control.dirty);
    // Only the owner's tick clears dirty and applies the title colour for the dimmed state.
    EXPECT_EQ (control.titleLabel->findColour (juce::Label::textColourId), juce::Colour (0x66ffffff));

    control.setDimmed (false);
    host.tick();
    EXPECT_EQ (control.titleLabel->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
}

// The ticks: 0.8 x margin long, 1.5 x line thick, at the middle of the area below the title.
TEST (ControlTicks, DrawnAtBothEdgesBelowTheTitle)
{
    for (bool withTitle : { true, false })
    {
        SCOPED_TRACE (withTitle);
        ControlTestHost host;
        ProbeContainer control (nullptr, "x");
        // The child and title are hidden so that only the ticks, in the red accent, are drawn over
        // the background.
        control.child.setVisible (false);
        control.titleLabel->setVisible (false);
        control.styleFlags = { true, true };
        control.setAccentColour (juce::Colour (0xffff0000));
        host.add (control, { 0, 0, 60, 100 });

        if (! withTitle)
            control.hideTitle();

        auto image = host.createComponentSnapshot (control.getBounds(), true, 1.0f);
        const auto top = control.getTitleHeight();
        // The middle of the area below the title; with no title top is 0 and y is 50.
        const int y = (int) (top + (100 - top) / 2);
        const auto red = juce::Colour (0xffff0000);

        // x 1 and x 58 lie on the left and right ticks; x 6 is past a tick's length, y - 4 is
        // beyond its thickness, and x 30 is in the middle.
        EXPECT_EQ (image.getPixelAt (1, y), red);
        EXPECT_EQ (image.getPixelAt (58, y), red);
        EXPECT_EQ (image.getPixelAt (6, y), juce::Colour (ControlTestHost::backgroundColour));
        EXPECT_EQ (image.getPixelAt (1, y - 4), juce::Colour (ControlTestHost::backgroundColour));
        EXPECT_EQ (image.getPixelAt (30, y), juce::Colour (ControlTestHost::backgroundColour));
    }
}

class ControlRightClick : public ::testing::Test
{
protected:
    // processor is declared before control because control's initializer reads it.
    TindrelProcessor processor;
    ControlTestHost host;
    ProbeContainer control { entry (processor, ParameterIndex::DelayState), "delay" };

    void SetUp() override
    {
        // The control is added with the processor's state, so its hostParameter is set before each
        // test.
        host.add (control, { 20, 20, 100, 160 }, &processor.getParameterState());
    }
};

TEST_F (ControlRightClick, OwnAreaAndChildAskOnceAndWriteNothing)
{
    SyntheticMouse mouse (host);
    ParameterActivity activity (processor, *control.hostParameter);

    const auto childCentre = control.child.getBounds().getCentre().toFloat();
    const auto ownArea = juce::Point<float> (50.0f, 150.0f);
    ASSERT_FALSE (control.child.getBounds().toFloat().contains (ownArea));

    struct Case { const char* name; juce::Point<float> inControl; };
    const Case cases[] = { { "own area", ownArea }, { "child", childCentre }, { "title", { 50.0f, 5.0f } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.requests.clear();
        control.presses.clear();

        // Case points are in the control's space; adding its position turns them into host
        // coordinates for the mouse.
        mouse.click (c.inControl + control.getPosition().toFloat(), true);

        ASSERT_EQ (host.requests.size(), 1u);
        ASSERT_EQ (host.requests[0].size(), 1u);
        EXPECT_EQ (host.requests[0][0].title, "DELAY");
        EXPECT_EQ (host.requests[0][0].parameter, processor.getKernel().getParameterList().getParameter (ParameterIndex::DelayState));
        EXPECT_FALSE (host.requests[0][0].hasCustomRange);

        // One press, in the container's coordinates.
        ASSERT_EQ (control.presses.size(), 1u);
        EXPECT_EQ (control.presses[0], c.inControl);
    }

    // None of the right clicks changed the parameter; the left click below then writes 1 through
    // the child.
    EXPECT_EQ (activity.changes, 0);
    EXPECT_EQ (control.hostParameter->getValue(), 0.0f);

    // A left click asks for nothing (and the child does its work).
    host.requests.clear();
    mouse.click (childCentre + control.getPosition().toFloat());
    EXPECT_TRUE (host.requests.empty());
    EXPECT_EQ (control.hostParameter->getValue(), 1.0f);
}

TEST_F (ControlRightClick, EmptyNameAndUiOnlyParameter)
{
    SyntheticMouse mouse (host);

    control.name.clear();
    // Host (70, 170) is (50, 150) in the control, its own area; with the name cleared the title
    // falls back to the parameter id's display name.
    mouse.click ({ 70.0f, 170.0f }, true);
    ASSERT_EQ (host.requests.size(), 1u);
    EXPECT_EQ (host.requests[0][0].title, "DELAY STATE");

    // A display-only entry gives a row without parameter, which the editor drops.
    ProbeContainer meter (entry (processor, ParameterIndex::Peak), "peak");
    // Added without state, the meter never binds a host parameter.
    host.add (meter, { 200, 20, 60, 100 });
    host.requests.clear();
    mouse.click ({ 230.0f, 110.0f }, true);
    ASSERT_EQ (host.requests.size(), 1u);
    EXPECT_EQ (host.requests[0][0].title, "PEAK");
    EXPECT_EQ (host.requests[0][0].parameter, nullptr);

    // Without delegate or parameter nothing is asked.
    meter.delegate = nullptr;
    ProbeContainer unbound (nullptr, "none");
    host.add (unbound, { 300, 20, 60, 100 });
    host.requests.clear();
    mouse.click ({ 230.0f, 110.0f }, true);
    // The meter now has no delegate and unbound has no parameter, so neither right click adds a
    // request.
    mouse.click ({ 330.0f, 110.0f }, true);
    EXPECT_TRUE (host.requests.empty());
}

TEST_F (ControlRightClick, NestedContainerWithAnOwnerAnswersAlone)
{
    SyntheticMouse mouse (host);

    ProbeContainer inner (entry (processor, ParameterIndex::ReverbState), "reverb");
    control.addAndMakeVisible (inner);
    inner.setBounds (0, 100, 100, 60);
    inner.delegate = &host;

    // Host (70, 150) is (50, 130) in the control and (50, 30) in inner, so the press lands on
    // inner.
    mouse.click ({ 70.0f, 150.0f }, true);
    ASSERT_EQ (host.requests.size(), 1u);
    EXPECT_EQ (host.requests[0][0].title, "REVERB");

    // Without an owner of its own the press reaches the outer container.
    inner.delegate = nullptr;
    host.requests.clear();
    mouse.click ({ 70.0f, 150.0f }, true);
    ASSERT_EQ (host.requests.size(), 1u);
    EXPECT_EQ (host.requests[0][0].title, "DELAY");
}

TEST (ControlEditorRows, CustomRangeRow)
{
    auto toValue = [] (float, float, float* v, int) { *v *= 2.0f; };
    const ControlEditorParameterInfo plain ("A", nullptr);
    EXPECT_FALSE (plain.hasCustomRange);
    EXPECT_EQ (plain.convertToValue, nullptr);

    // The short form stores no custom range and no converter; the long form stores the label, the
    // range and the converter, and a copy keeps them all, so the converter doubles v in place from
    // 3 to 6.
    const ControlEditorParameterInfo custom ("B", nullptr, 0.5f, "Hz", 20.0f, 200.0f, toValue, nullptr);
    const auto copy = custom;
    EXPECT_TRUE (copy.hasCustomRange);
    EXPECT_EQ (copy.labelText, "Hz");
    EXPECT_EQ (copy.rangeMax, 200.0f);
    float v = 3.0f;
    copy.convertToValue (0.0f, 1.0f, &v, 1);
    EXPECT_EQ (v, 6.0f);
}
