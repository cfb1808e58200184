// The editor window as the host opens it: its size on the display, the rectangles of the
// header, page tabs, pages, overlays and keyboard strip, the resize limits, and what it
// remembers between openings.

#include "core/ParameterIndex.h"
#include "editor/TindrelDesign.h"
#include "support/AssertionRecorder.h"
#include "support/EditorRig.h"
#include "support/SyntheticMouse.h"
#include "support/TestKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

using namespace ParameterIndex;

namespace
{
    using Rect = juce::Rectangle<int>;

    std::vector<Page*> pagesOf (const Editor& editor) { return editor.getDesign().pages; }

    Rect tabBounds (const Editor& editor, size_t index)
    {
        auto& tabs = editor.getPageSelector();
        return tabs.buttons[index]->getBounds() + tabs.getPosition();
    }

    // Exactly that page is visible, and its tab is the one lit.
    void expectOnlyPageShown (const Editor& editor, int index)
    {
        const auto pages = pagesOf (editor);

        for (size_t i = 0; i < pages.size(); ++i)
        {
            EXPECT_EQ (pages[i]->isVisible(), (int) i == index) << "page " << i;
            EXPECT_EQ (editor.getPageSelector().buttons[i]->getToggleState(), (int) i == index) << "tab " << i;
        }

        EXPECT_EQ (editor.getShownPage(), index);
    }
}

TEST (EditorSize, FirstOpeningDependsOnTheDisplayWidth)
{
    const TindrelDesign design;

    struct Case
    {
        std::optional<int> userAreaWidth;
        float width, height;
    };

    const Case cases[] {
        { std::nullopt, 1400.0f, 590.0f },      // no main display: the base size
        { 1920, 1400.0f, 590.0f },
        { 1750, 1400.0f, 590.0f },
        { 1280, 1024.0f, 431.54285f },
        { 1000, 800.0f, 337.14285f },
    };

    for (const auto& c : cases)
    {
        const auto size = Editor::getInitialSize (design, c.userAreaWidth);
        EXPECT_FLOAT_EQ (size.x, c.width) << c.userAreaWidth.value_or (0);
        EXPECT_FLOAT_EQ (size.y, c.height) << c.userAreaWidth.value_or (0);
    }
}

TEST (EditorSize, OpensAtTheDesignSizeOnAWideDisplayWithItsOwnDrawingUnits)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr || display->userArea.getWidth() < 1750)
        GTEST_SKIP() << "needs a main display at least 1750 pixels wide (Xvfb -screen 0 1920x1080x24)";

    TindrelProcessor processor;
    const auto editor = openEditor (processor);

    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_EQ (editor->getHeight(), 590);

    const auto& m = editor->getUIMetrics();
    EXPECT_FLOAT_EQ (m.designHeight, 590.0f);
    EXPECT_FLOAT_EQ (m.currentHeight, 590.0f);
    EXPECT_FLOAT_EQ (m.lineUnit, 2.4583333f);
    EXPECT_FLOAT_EQ (m.fontUnit, 32.777779f);
    EXPECT_FLOAT_EQ (m.marginUnit, 3.6055555f);
    EXPECT_FLOAT_EQ (m.headerHeight, 57.361111f);
    EXPECT_FLOAT_EQ (m.pageSelectorHeight, 40.972221f);
    EXPECT_FLOAT_EQ (m.keyboardHeight, 81.944443f);
    EXPECT_FLOAT_EQ (m.controlAreaFraction, 250.0f / 360.0f);

    // The controls draw with this editor's units, found through their parents.
    EXPECT_EQ (&uiMetricsOf (editor->getContainer (DelayMix)), &m);

    EXPECT_TRUE (processor.hasSavedEditorSize);
    EXPECT_FLOAT_EQ (processor.savedEditorDesignHeight, 590.0f);
}

// The header strip, page tabs, pages, overlay area and keyboard strip at the design size,
// the smallest size and a size in between; the drawing units stay those of the first
// opening at 590 pixels.
TEST (EditorLayout, RectanglesAtEachSize)
{
    struct Case
    {
        int width, height;
        Rect header, tabs, page, overlay, keyboard;
        std::array<int, 6> tabX;
        int tabWidth, tabHeight;
    };

    const Case cases[] {
        { 1400, 590, { 0, 0, 1400, 57 }, { 0, 57, 1400, 40 }, { 0, 98, 1400, 409 }, { 0, 57, 1400, 451 }, { 0, 508, 1400, 81 },
          { 1, 234, 467, 700, 933, 1166 }, 233, 38 },
        { 700, 295, { 0, 0, 700, 28 }, { 0, 28, 700, 20 }, { 0, 49, 700, 204 }, { 0, 29, 700, 225 }, { 0, 254, 700, 40 },
          { 1, 117, 233, 350, 466, 582 }, 116, 18 },
        { 1000, 421, { 0, 0, 1000, 40 }, { 0, 40, 1000, 29 }, { 0, 70, 1000, 292 }, { 0, 41, 1000, 322 }, { 0, 362, 1000, 58 },
          { 1, 167, 333, 500, 666, 832 }, 166, 27 },
    };

    TindrelProcessor processor;
    processor.hasSavedEditorSize = true;
    processor.savedEditorWidth = 1400.0f;
    processor.savedEditorHeight = 590.0f;
    processor.savedEditorDesignHeight = 590.0f;
    const auto editor = openEditor (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor->setSize (c.width, c.height);

        EXPECT_EQ (editor->getHeaderArea(), c.header);
        EXPECT_EQ (editor->getPageSelector().getBounds(), c.tabs);
        EXPECT_EQ (editor->getControlEditorOverlay().getBounds(), c.overlay);
        EXPECT_EQ (editor->getPerformanceView().getBounds(), c.keyboard);

        for (auto* page : pagesOf (*editor))
            EXPECT_EQ (page->getBounds(), c.page) << page->title;

        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ (tabBounds (*editor, i), Rect (c.tabX[i], c.tabs.getY() + 1, c.tabWidth, c.tabHeight)) << "tab " << i;

        EXPECT_FLOAT_EQ (editor->getUIMetrics().designHeight, 590.0f);
        EXPECT_FLOAT_EQ (editor->getUIMetrics().currentHeight, (float) c.height);
    }

    const std::vector<std::string> titles { "GENERAL", "SAMPLE", "FILTER/ADSR", "MODULATION", "MOTION", "FXs" };

    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ (editor->getPageSelector().buttons[i]->getButtonText(), juce::String (titles[i]));
}

// Sizes asked for through the constrainer (a host or the corner resizer) stay within half
// and 1.2 times the base size and keep its aspect ratio.
TEST (EditorLayout, ConstrainerKeepsTheLimitsAndTheRatio)
{
    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    EXPECT_EQ (constrainer->getMinimumWidth(), 700);
    EXPECT_EQ (constrainer->getMinimumHeight(), 295);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1680);
    EXPECT_EQ (constrainer->getMaximumHeight(), 708);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1400.0 / 590.0, 1e-6);

    const Rect requests[] { { 0, 0, 3000, 1500 }, { 0, 0, 100, 40 }, { 0, 0, 1000, 900 }, { 0, 0, 1200, 300 },
                            { 0, 0, 1690, 712 }, { 0, 0, 690, 290 }, { 0, 0, 1000, 421 } };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.toString());
        constrainer->setBoundsForComponent (editor.get(), request, false, false, true, true);

        const auto w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 700);
        EXPECT_LE (w, 1680);
        EXPECT_GE (h, 295);
        EXPECT_LE (h, 708);
        EXPECT_NEAR ((double) w / (double) h, 1400.0 / 590.0, 1400.0 / 590.0 / (double) h + 1e-9);
    }
}

// Closed and opened again, the editor comes back at its last size and page, drawing in
// the units of its first opening.
TEST (EditorLayout, ReopensAtTheLastSizeAndPage)
{
    TindrelProcessor processor;
    EXPECT_EQ (processor.lastEditorPage, 1);

    float firstDesignHeight = 0.0f;
    {
        const auto editor = openEditor (processor);
        expectOnlyPageShown (*editor, 1);
        firstDesignHeight = editor->getUIMetrics().designHeight;

        editor->setSize (1000, 421);
        editor->pageChosen (4);
        expectOnlyPageShown (*editor, 4);
    }

    EXPECT_EQ (processor.lastEditorPage, 4);
    EXPECT_FLOAT_EQ (processor.savedEditorWidth, 1000.0f);
    EXPECT_FLOAT_EQ (processor.savedEditorHeight, 421.0f);

    const auto reopened = openEditor (processor);
    EXPECT_EQ (reopened->getWidth(), 1000);
    EXPECT_EQ (reopened->getHeight(), 421);
    expectOnlyPageShown (*reopened, 4);
    EXPECT_FLOAT_EQ (reopened->getUIMetrics().designHeight, firstDesignHeight);
    EXPECT_FLOAT_EQ (reopened->getUIMetrics().currentHeight, 421.0f);
}

// A stored page that names no page opens the first; a page index from outside that names
// none changes nothing.
TEST (EditorLayout, PageIndicesAreRangeChecked)
{
    TindrelProcessor processor;

    for (int stored : { -1, 6, 1000 })
    {
        processor.lastEditorPage = stored;
        const auto editor = openEditor (processor);
        expectOnlyPageShown (*editor, 0);
    }

    const auto editor = openEditor (processor);
    editor->pageChosen (2);

    for (int index : { -1, 6, 99 })
    {
        editor->pageChosen (index);
        expectOnlyPageShown (*editor, 2);
        EXPECT_EQ (processor.lastEditorPage, 2);
    }
}

// A click on each tab, through the window's real mouse dispatch, shows only that page and
// is remembered by the processor.
TEST (EditorLayout, TabClickShowsOnlyItsPageAndIsRemembered)
{
    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    SyntheticMouse mouse (*editor);

    for (int i : { 0, 3, 5, 2, 4, 1, 1 })
    {
        SCOPED_TRACE (i);
        mouse.click (tabBounds (*editor, (size_t) i).getCentre().toFloat());
        expectOnlyPageShown (*editor, i);
        EXPECT_EQ (processor.lastEditorPage, i);
    }
}

namespace
{
    // An instrument-less processor (no keyboard strip) over the small test parameter list.
    class PlainProcessor : public PluginProcessor
    {
    public:
        PlainProcessor()
            : PluginProcessor (BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true),
                               std::make_unique<RecordingKernel>(), std::make_unique<TestPresetManager>())
        {
        }

        void renderSegment (juce::AudioBuffer<float>&, int, int) override {}
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    };

    // One page with one section: the level as a knob, the toggle as a switch that dims it.
    class OnePageDesign : public PluginDesign
    {
    public:
        explicit OnePageDesign (int frameRate = 60) : PluginDesign (400, 200, 0.5f, 1.2f), frameRate (frameRate)
        {
            section = std::make_unique<Section> (std::vector<SectionColumn> { { { SectionCell (TestParameterList::level),
                                                                                  SectionCell (TestParameterList::toggle) }, 1.0f } },
                                                 "ONLY", juce::Colour (0xff54bd61), false);
            page = std::make_unique<Page> (std::vector<PageSectionEntry> { { section.get(), 1.0f } }, "PAGE");
            rule = std::make_unique<ControlRule> (std::vector<ControlRuleCondition> { { TestParameterList::toggle, {} } },
                                                  std::vector<int> { TestParameterList::level });
        }

        std::vector<Page*> createPages() override { return { page.get() }; }

        std::map<int, ControlDescriptor> createControlMap() override
        {
            return { { TestParameterList::level, ControlDescriptor ("LEVEL", ContainerType::knob, {}, {}, { true, false }, {}) },
                     { TestParameterList::toggle, ControlDescriptor ("ON", ContainerType::onOff, {}, {}, { false, false }, {}) } };
        }

        std::vector<ControlRule*> getRules() override { return { rule.get() }; }
        int getFrameRate() override { return frameRate; }

        std::unique_ptr<Section> section;
        std::unique_ptr<Page> page;
        std::unique_ptr<ControlRule> rule;
        const int frameRate;
    };

    class OnePageEditor : public Editor
    {
    public:
        OnePageEditor (PluginProcessor& p, int frameRate) : OnePageEditor (p, std::make_unique<OnePageDesign> (frameRate)) {}

        OnePageEditor (PluginProcessor& p, std::unique_ptr<PluginDesign> design)
            : Editor (p, std::move (design), std::make_unique<ContainerBuilder>())
        {
            startListening();
        }

        ~OnePageEditor() override { stopListening(); }

        using Editor::isTimerRunning;
    };
}

// Without page tabs and a keyboard strip the page starts right below the header and the
// page and overlay areas reach the bottom edge; the controls of the one page are built.
TEST (EditorLayout, OnePageWithoutKeyboard)
{
    PlainProcessor processor;
    ASSERT_FALSE (processor.hasKeyboard());

    OnePageEditor editor (processor, 60);
    editor.setSize (400, 200);

    const auto& m = editor.getUIMetrics();
    EXPECT_EQ (m.pageSelectorHeight, 0.0f);
    EXPECT_EQ (m.keyboardHeight, 0.0f);

    // Header 35 / 360 of 200 pixels: 19.44.
    EXPECT_FALSE (editor.getPageSelector().isVisible());
    EXPECT_TRUE (editor.getPageSelector().buttons.empty());
    EXPECT_EQ (editor.getHeaderArea(), Rect (0, 0, 400, 19));
    EXPECT_EQ (editor.getDesign().pages[0]->getBounds(), Rect (0, 19, 400, 180));
    EXPECT_EQ (editor.getControlEditorOverlay().getBounds(), Rect (0, 19, 400, 181));
    EXPECT_TRUE (editor.getDesign().pages[0]->isVisible());

    ASSERT_NE (editor.getContainer (TestParameterList::level), nullptr);
    ASSERT_NE (editor.getContainer (TestParameterList::toggle), nullptr);
    EXPECT_EQ (editor.getContainer (TestParameterList::cutoff), nullptr);   // no descriptor, no control
    EXPECT_EQ (editor.getContainer (TestParameterList::level)->accentColour, juce::Colour (0xff54bd61));
    EXPECT_EQ (editor.getContainer (TestParameterList::level)->styleFlags, (std::vector<bool> { true, false }));
}

// A frame rate below 1 runs no timer: after construction nothing reaches the controls.
TEST (EditorLayout, NoTimerBelowOneFrameASecond)
{
    PlainProcessor processor;

    {
        OnePageEditor editor (processor, 60);
        EXPECT_TRUE (editor.isTimerRunning());
    }

    OnePageEditor editor (processor, 0);
    EXPECT_FALSE (editor.isTimerRunning());

    // The toggle is off by default: the level starts dimmed, and stays so while an editor
    // beside it with a timer takes the change.
    auto* level = editor.getContainer (TestParameterList::level);
    EXPECT_TRUE (level->dimmed);

    OnePageEditor ticking (processor, 60);
    processor.getParameterState().getParameter ("Toggle")->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return ! ticking.getContainer (TestParameterList::level)->dimmed; }));
    EXPECT_TRUE (level->dimmed);
}

// A rule or switch that names no parameter of the processor is a fault of the design: the
// editor refuses it when it reads the design, with a message that names it, and still
// opens through the host's createEditor, the design's sound rule working.
TEST (EditorLayout, DesignEntriesNamingNoParameterAreRefused)
{
    const auto level = TestParameterList::level, toggle = TestParameterList::toggle;

    struct Case
    {
        const char* what;
        std::vector<std::pair<std::vector<int>, std::vector<int>>> rules;     // watched, targets
        std::vector<std::pair<int, std::vector<std::vector<int>>>> switches;  // selector, groups
        const char* message;
    };

    const Case cases[] {
        { "a rule watching the slot after the last", { { { TestParameterList::numSlots }, { level } } }, {},
          "rule 1 (from 0) names parameter index 3," },
        { "a rule watching a negative index", { { { toggle, -1 }, { level } } }, {}, "rule 1 (from 0) names parameter index -1," },
        { "a rule dimming an index far past the slots", { { { toggle }, { level, 160 } } }, {}, "rule 1 (from 0) names parameter index 160," },
        { "a switch on an index past the slots", {}, { { 500, { { level } } } }, "switch 0 (from 0) names parameter index 500," },
        { "a switch showing a negative index", {}, { { toggle, { { level }, { -7 } } } }, "switch 0 (from 0) names parameter index -7," },
    };

    // The one-page design with the case's entries after its own rule.
    struct Design : OnePageDesign
    {
        explicit Design (const Case& c)
        {
            for (const auto& [watched, targets] : c.rules)
            {
                std::vector<ControlRuleCondition> conditions;

                for (auto index : watched)
                    conditions.emplace_back (index, std::vector<int> {});

                extraRules.push_back (std::make_unique<ControlRule> (conditions, targets));
            }

            for (const auto& [selector, groups] : c.switches)
                extraSwitches.push_back (std::make_unique<ControlSwitch> (selector, groups));
        }

        std::vector<ControlRule*> getRules() override
        {
            auto all = OnePageDesign::getRules();

            for (auto& r : extraRules)
                all.push_back (r.get());

            return all;
        }

        std::vector<ControlSwitch*> getSwitches() override
        {
            std::vector<ControlSwitch*> all;

            for (auto& s : extraSwitches)
                all.push_back (s.get());

            return all;
        }

        std::vector<std::unique_ptr<ControlRule>> extraRules;
        std::vector<std::unique_ptr<ControlSwitch>> extraSwitches;
    };

    struct DesignProcessor : PlainProcessor
    {
        explicit DesignProcessor (const Case& c) : which (c) {}
        juce::AudioProcessorEditor* createEditor() override { return new OnePageEditor (*this, std::make_unique<Design> (which)); }
        const Case& which;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AssertionRecorder log;
        DesignProcessor processor (c);
        std::unique_ptr<juce::AudioProcessorEditor, EditorCloser> editor;

        EXPECT_NO_THROW (editor.reset (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        const auto messages = log.getMessages();
        EXPECT_TRUE (std::any_of (messages.begin(), messages.end(), [&] (const juce::String& m) { return m.contains (c.message); }))
            << juce::StringArray (messages.data(), (int) messages.size()).joinIntoString ("\n");

        // The sound rule dims the level while the toggle is off, and lets go when it is on.
        auto& shown = dynamic_cast<Editor&> (*editor);
        EXPECT_TRUE (shown.getContainer (level)->dimmed);
        processor.getParameterState().getParameter ("Toggle")->setValueNotifyingHost (1.0f);
        shown.timerCallback();
        EXPECT_FALSE (shown.getContainer (level)->dimmed);
        EXPECT_TRUE (shown.getContainer (level)->isVisible());
    }
}

