/*
 * Tests the envelope editor, which is built from an attack parameter with the decay, sustain,
 * release and velocity parameters linked to it. With unit metrics the layout gives four equal
 * slider columns with the envelope outline across them, plus a full-height velocity column at the
 * right. ADSRShape::outline turns the four normalised positions into five corner points, and the
 * shape follows the parameters' normalised values as they change. Only a velocity fifth slider
 * gets a title, and a right click requests the value editor of the column under the mouse.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/BuilderRig.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/views/ADSRContainer.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    // Metrics of scale 1: margin 2, line 1.5, UI font 20 (so a title of 24).
    void useUnitMetrics (ControlTestHost& host)
    {
        // Design and current height are equal and the control area fraction is 1, so the units
        // apply unscaled.
        auto& m = host.metrics;
        m.designHeight = m.currentHeight = m.controlAreaFraction = 1.0f;
        m.lineUnit = 1.5f;
        m.fontUnit = 20.0f;
        m.marginUnit = 2.0f;
    }

    // An envelope editor of the instrument's parameters in an editor stand-in.
    class Envelope : public ::testing::Test, protected BuilderRig
    {
    protected:

        // Builds the container from the list's parameters in the order given: the first one leads
        // and the rest follow as linked parameters.
        std::unique_ptr<ADSRContainer> make (int first, std::initializer_list<int> linked)
        {
            std::vector<Parameter*> rest;

            for (auto i : linked)
                rest.push_back (list.getParameter (i));

            return std::make_unique<ADSRContainer> (list.getParameter (first), rest, "Amplitude");
        }

        std::unique_ptr<ADSRContainer> amplitude() { return make (AmpAttack, { AmpDecay, AmpSustain, AmpRelease, Velocity }); }

        // The parameter's value in 0..1 as the host sees it, after its range's skew.
        float normalised (const char* id) { return state.getParameter (id)->getValue(); }
    };
}

TEST_F (Envelope, WorkedLayoutPlacesSlidersAndShape)
{
    useUnitMetrics (host);
    auto envelope = amplitude();
    envelope->showTitle = true;
    envelope->titleLabel->setVisible (true);
    host.add (*envelope, { 0, 0, 300, 200 }, &state);
    ASSERT_EQ (envelope->titleHeight, 24.0f);

    // Four slider columns 59 wide start at x 2 and y 28, which is the margin of 2, the title of 24
    // and another 2, and they end 4 above the bottom. The velocity column from 243 to 297 ignores
    // the title and spans y 4 to 196.
    const juce::Rectangle<int> expected[] = { { 2, 28, 59, 168 }, { 61, 28, 59, 168 }, { 120, 28, 59, 168 },
                                              { 179, 28, 59, 168 }, { 243, 4, 54, 192 } };

    ASSERT_EQ (envelope->sliders.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (envelope->sliders[i]->getBounds(), expected[i]);
    }

    // The outline covers the four envelope columns, from 2 to 238, one pixel inside their top and
    // bottom.
    EXPECT_EQ (envelope->shape.getBounds(), juce::Rectangle<int> (2, 29, 236, 166));
}

TEST_F (Envelope, ShapeCornersFollowThePositions)
{
    struct Case
    {
        const char* what;
        float w, h, attack, decay, sustain, release;
        std::array<juce::Point<float>, 5> corners;
    };

    // In every case, attack and decay each run their value times a quarter of the width, and
    // sustain holds for a quarter of the width at height (1 − sustain) × h. Release runs its value
    // times the width left after that. Worked case: w is 236 and a quarter is 59, so 0.2 × 59 =
    // 11.8, then 11.8 + 0.4 × 59 = 35.4, sustain sits at 83 until 94.4, and 94.4 + 0.3 × 141.6 =
    // 136.88.
    const Case cases[] = {
        { "worked shape", 236, 166, 0.2f, 0.4f, 0.5f, 0.3f, { { { 0, 166 }, { 11.8f, 0 }, { 35.4f, 83 }, { 94.4f, 83 }, { 136.88f, 166 } } } },
        { "full sustain runs along the top", 200, 100, 0.5f, 0.5f, 1.0f, 0.5f, { { { 0, 100 }, { 25, 0 }, { 50, 0 }, { 100, 0 }, { 150, 100 } } } },
        { "no sustain runs along the bottom", 200, 100, 0.5f, 0.5f, 0.0f, 0.5f, { { { 0, 100 }, { 25, 0 }, { 50, 100 }, { 100, 100 }, { 150, 100 } } } },
        { "no attack or decay rises and falls at once", 200, 100, 0, 0, 0.25f, 0, { { { 0, 100 }, { 0, 0 }, { 0, 75 }, { 50, 75 }, { 50, 100 } } } },
        { "all at their maximum reach the right edge", 200, 100, 1, 1, 1, 1, { { { 0, 100 }, { 50, 0 }, { 100, 0 }, { 150, 0 }, { 200, 100 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto corners = ADSRShape::outline (c.w, c.h, c.attack, c.decay, c.sustain, c.release);

        for (size_t i = 0; i < corners.size(); ++i)
        {
            EXPECT_NEAR (corners[i].x, c.corners[i].x, 1.0e-3f) << "corner " << i;
            EXPECT_NEAR (corners[i].y, c.corners[i].y, 1.0e-3f) << "corner " << i;
        }
    }
}

// The outline follows the thumbs, which follow the parameters through their skewed
// mappings (the attack's cubic range), including changes the host makes later.
TEST_F (Envelope, ShapeFollowsTheSlidersThroughTheirSkew)
{
    // The plain values are set before the editor exists, so its first layout has to read them.
    setPlain (processor, "AmpAttack", 2000.0f);
    setPlain (processor, "AmpDecay", 500.0f);
    setPlain (processor, "AmpSustain", 0.3f);
    setPlain (processor, "AmpRelease", 4000.0f);

    auto envelope = amplitude();
    host.add (*envelope, { 0, 0, 300, 200 }, &state);

    EXPECT_NEAR (envelope->shape.attack, normalised ("AmpAttack"), 1.0e-4f);
    EXPECT_NEAR (envelope->shape.decay, normalised ("AmpDecay"), 1.0e-4f);
    EXPECT_NEAR (envelope->shape.sustain, normalised ("AmpSustain"), 1.0e-4f);
    EXPECT_NEAR (envelope->shape.release, normalised ("AmpRelease"), 1.0e-4f);

    // 2,000 of 2..16,000 ms is an eighth of the plain range but half way along the cubic one.
    EXPECT_GT (envelope->shape.attack, 0.4f);

    setPlain (processor, "AmpAttack", 16000.0f);
    setPlain (processor, "AmpSustain", 0.0f);
    // No tick comes between these changes and the checks, so the shape follows them at once.
    EXPECT_NEAR (envelope->shape.attack, 1.0f, 1.0e-4f);
    EXPECT_NEAR (envelope->shape.sustain, 0.0f, 1.0e-4f);
}

TEST_F (Envelope, VelocitySliderIsTitledForAllThreeEnvelopes)
{
    // Each row holds the attack, decay, sustain, release and velocity parameters of one envelope.
    const int envelopes[][5] = { { AmpAttack, AmpDecay, AmpSustain, AmpRelease, Velocity },
                                 { FilterAttack, FilterDecay, FilterSustain, FilterRelease, VelocityFilterLevel },
                                 { EnvelopeAttack, EnvelopeDecay, EnvelopeSustain, EnvelopeRelease, EnvelopeVelocity } };

    for (const auto& e : envelopes)
    {
        auto envelope = make (e[0], { e[1], e[2], e[3], e[4] });
        SCOPED_TRACE (envelope->envelopeParameters.front()->id);
        EXPECT_FALSE (envelope->showTitle);
        ASSERT_EQ (envelope->sliders.size(), 5u);
        EXPECT_EQ (envelope->sliders[4]->name, "VELOCITY");
        EXPECT_TRUE (envelope->sliders[4]->showTitle);

        for (size_t i = 0; i < 4; ++i)
            EXPECT_FALSE (envelope->sliders[i]->showTitle);
    }

    // A fifth parameter that is no velocity keeps an empty title.
    auto other = make (AmpAttack, { AmpDecay, AmpSustain, AmpRelease, Glide });
    EXPECT_EQ (other->sliders[4]->name, "");
}

// A right click opens the value editor of the column under the mouse, titled with the
// parameter's id as written, and moves nothing; a left drag on a slider edits it.
TEST_F (Envelope, RightClickNamesTheColumnsParameter)
{
    auto envelope = amplitude();
    host.add (*envelope, { 0, 0, 300, 200 }, &state);
    SyntheticMouse mouse (host);
    const auto before = normalised ("AmpDecay");

    struct Click { float x; int index; const char* title; };
    // One x inside each of the five columns from left to right, at a height inside the sliders.
    const Click clicks[] = { { 10, AmpAttack, "AmpAttack" }, { 90, AmpDecay, "AmpDecay" }, { 150, AmpSustain, "AmpSustain" },
                             { 200, AmpRelease, "AmpRelease" }, { 280, Velocity, "Velocity" } };

    for (const auto& c : clicks)
    {
        SCOPED_TRACE (c.title);
        host.requests.clear();
        mouse.click ({ c.x, 120 }, true);
        ASSERT_EQ (host.requests.size(), 1u);
        ASSERT_EQ (host.requests[0].size(), 1u);
        EXPECT_EQ (host.requests[0][0].title, c.title);
        EXPECT_EQ (host.requests[0][0].parameter, list.getParameter (c.index));
    }

    EXPECT_EQ (normalised ("AmpDecay"), before);

    host.requests.clear();
    mouse.drag ({ 90, 180 }, { 90, 40 });
    EXPECT_TRUE (host.requests.empty());
    EXPECT_GT (normalised ("AmpDecay"), before);
}
