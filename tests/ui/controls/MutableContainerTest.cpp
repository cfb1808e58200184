/*
 * Tests MutableContainer, which is built over Octave, Glide and Volume and shows chosen widgets as
 * rows whose heights follow their weights. Values are formatted through a MutableModeTable, and a
 * right click sends a request for the row under the mouse. The fixture points modeTable at its
 * table before adding the container to the host. Each test chooses rows with setRows, writes
 * values through setPlain (from any thread) and checks text, dimming, layout or requests after
 * host.tick.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/MutableContainer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ParameterIndex;

namespace
{
    // A conversion callback that ignores its first two arguments and halves count values in place.
    void halve (float, float, float* values, int count)
    {
        for (int i = 0; i < count; ++i)
            values[i] *= 0.5f;
    }
}

class Mutable : public ::testing::Test
{
protected:
    TindrelProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getParameterState();
    ParameterList& list = processor.getKernel().getParameterList();
    ControlTestHost host;
    // Built from list, so the list must be declared first.
    MutableContainer container { { list.getParameter (Octave), list.getParameter (Glide), list.getParameter (Volume) }, "mutable" };

    // Octave in "dB" halved for display; glide in ms, which dims the third row while 0.
    MutableModeTable table { { "Volume", {
        { "Level", { 0.0f, -60.0f, 12.0f, " dB", halve, nullptr, -1 } },
        { "Glide", { 0.0f, 0.0f, 4000.0f, " ms", nullptr, nullptr, 2 } },
        { "Scale", { 0.0f, 0.0f, 2.0f, "", nullptr, nullptr, -1 } },
    } } };

    void SetUp() override
    {
        container.modeTable = &table;
        host.add (container, { 10, 10, 100, 400 }, &state);
    }
};

TEST_F (Mutable, ShowsNothingUntilRowsAreChosen)
{
    EXPECT_FALSE (container.showTitle);
    // All seven child widgets are already parented but stay hidden until rows are chosen.
    ASSERT_EQ (container.children.size(), 7u);

    for (auto* child : container.children)
    {
        EXPECT_EQ (child->getParentComponent(), &container);
        EXPECT_FALSE (child->isVisible());
    }

    // The on/off switch is never added as a child.
    EXPECT_EQ (container.onOffSwitch->getParentComponent(), nullptr);
    EXPECT_TRUE (container.scaleRadio->normalised);
    EXPECT_EQ (container.sliders[1]->parameter, list.getParameter (Glide));
    EXPECT_EQ (container.hostParameters.size(), 3u);
}

TEST_F (Mutable, RowOfWeightTwoBetweenTwoOfOneTakesHalf)
{
    // Weights 1, 2 and 1 over the 400 pixel height give 100, 200 and 100.
    container.setRows ({ { container.sliders[0].get(), 1.0f }, { container.knobs[1].get(), 2.0f }, { container.scaleRadio.get(), 1.0f } });

    EXPECT_TRUE (container.knobs[1]->isVisible());
    EXPECT_EQ (container.sliders[0]->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (container.knobs[1]->getBounds(), juce::Rectangle<int> (0, 100, 100, 200));
    EXPECT_EQ (container.scaleRadio->getBounds(), juce::Rectangle<int> (0, 300, 100, 100));
    EXPECT_EQ (container.rowAt (99.0f), 0);
    EXPECT_EQ (container.rowAt (299.0f), 1);
    // rowAt treats the bottom edge as outside, so 400 gives -1.
    EXPECT_EQ (container.rowAt (400.0f), -1);
}

TEST_F (Mutable, ValuesFromAnyThreadShowOnTheTick)
{
    container.setRows ({ { container.sliders[0].get(), 1.0f }, { container.knobs[1].get(), 1.0f }, { container.sliders[2].get(), 1.0f } });

    // Written from another thread and joined; the text stays empty until a tick takes the values.
    std::thread ([this] { setPlain (processor, "Octave", 2.0f); setPlain (processor, "Glide", 10.0f); setPlain (processor, "Glide", 0.0f); }).join();
    EXPECT_TRUE (container.sliders[0]->lookAndFeel.fixedText.isEmpty());

    host.tick();
    // Row 0: -60 + 2 x 72 would be the linear display; its conversion halves instead.
    EXPECT_EQ (container.sliders[0]->lookAndFeel.fixedText, "1.0 dB");
    EXPECT_EQ (container.knobs[1]->lookAndFeel.fixedText, "0.0 ms");
    // Glide's mode entry names row 2, which is dimmed while glide is 0.
    EXPECT_TRUE (container.sliders[2]->dimmed);

    setPlain (processor, "Glide", 100.0f);
    host.tick();
    EXPECT_FALSE (container.sliders[2]->dimmed);
}

TEST_F (Mutable, RightClickAsksForTheRowUnderTheMouse)
{
    container.setRows ({ { container.sliders[0].get(), 1.0f }, { container.sliders[1].get(), 1.0f } });
    SyntheticMouse mouse (host);

    // Two rows of weight 1 split the 400 pixels into 200 each; host y 300 minus the container's
    // top at 10 gives 290, which is in row 1 (Glide).
    mouse.click ({ 60.0f, 300.0f }, true);
    ASSERT_EQ (host.requests.size(), 1u);
    const auto& row = host.requests[0].at (0);
    EXPECT_EQ (row.title, "Glide");
    EXPECT_EQ (row.parameter, list.getParameter (Glide));
    EXPECT_TRUE (row.hasCustomRange);
    EXPECT_EQ (row.labelText, " ms");
    EXPECT_EQ (row.rangeMax, 4000.0f);

    // A mode without descriptions asks for nothing.
    container.modeKey = "Other";
    mouse.click ({ 60.0f, 300.0f }, true);
    EXPECT_EQ (host.requests.size(), 1u);
}
