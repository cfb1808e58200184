#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "editor/ControlEditorOverlay.h"
#include "support/MessageLoop.h"
#include "support/ParameterActivity.h"
#include "support/ShellTestHost.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    Parameter* sourceOf (TindrelProcessor& p, const char* id)
    {
        return p.getKernel().getParameterList().findParameter (id);
    }

    void timesThousand (float, float, float* v, int count)   { for (int i = 0; i < count; ++i) v[i] *= 1000.0f; }
    void byThousand (float, float, float* v, int count)      { for (int i = 0; i < count; ++i) v[i] /= 1000.0f; }
    void notANumber (float, float, float* v, int count)      { for (int i = 0; i < count; ++i) v[i] = std::numeric_limits<float>::quiet_NaN(); }

    // One row open on one parameter of a real processor.
    class OpenRow
    {
    public:
        OpenRow (TindrelProcessor& p, ControlEditorParameterInfo info)
            : processor (p), host (p.getParameterState())
        {
            host.showControlEditor ({ std::move (info) });
        }

        ControlEditorParameter& row() { return *host.controlEditor.rows[0]; }
        bool isOpen() const { return host.controlEditor.isVisible(); }
        juce::RangedAudioParameter& parameter() { return *host.controlEditor.targets.at (0).parameter; }

        // Types the text and presses return in the field.
        void typeAndReturn (const juce::String& text)
        {
            row().valueEntry->setText (text, true);
            row().valueEntry->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            pumpMessages();
        }

        TindrelProcessor& processor;
        ShellTestHost host;
    };
}

// The conversions of the value field, both ways, on the product's parameters and on
// custom display ranges; text without a finite leading number writes nothing and keeps
// the panel open.
TEST (ControlValueEditor, ShowsAndTakesValuesInTheControlsUnits)
{
    struct Case
    {
        const char* name;
        const char* id;
        float start;                 // plain value before opening
        const char* shown;           // the field's text
        const char* unit;
        const char* typed;
        float written;               // plain value after return (NaN: unchanged)
        bool custom = false;
        float rangeMin = 0.0f, rangeMax = 0.0f;
        ConversionFunction toValue = nullptr, toDisplay = nullptr;
        const char* label = "";
    };

    const auto unchanged = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] = {
        // A rate without its hertz flag is a period in milliseconds.
        { "rate as period",       "ReverbModulationRate", 4.0f,  "250",  "ms", "500",        2.0f },
        { "period with unit",     "ReverbModulationRate", 4.0f,  "250",  "ms", "  125 ms",   8.0f },
        { "period of 0",          "ReverbModulationRate", 4.0f,  "250",  "ms", "0",          12.5f },
        { "period out of range",  "ReverbModulationRate", 4.0f,  "250",  "ms", "10000",      0.5f },
        { "garbage",              "ReverbModulationRate", 4.0f,  "250",  "ms", "abc",        unchanged },
        { "nan",                  "ReverbModulationRate", 4.0f,  "250",  "ms", "nan",        unchanged },
        { "inf",                  "ReverbModulationRate", 4.0f,  "250",  "ms", "inf",        unchanged },
        { "-inf",                 "ReverbModulationRate", 4.0f,  "250",  "ms", "-inf",       unchanged },
        { "empty",                "ReverbModulationRate", 4.0f,  "250",  "ms", "",           unchanged },
        { "spaces",               "ReverbModulationRate", 4.0f,  "250",  "ms", "   ",        unchanged },
        { "overflow",             "ReverbModulationRate", 4.0f,  "250",  "ms", "1e999",      unchanged },
        { "float overflow",       "ReverbModulationRate", 4.0f,  "250",  "ms", "1e39",       unchanged },
        { "sign alone",           "ReverbModulationRate", 4.0f,  "250",  "ms", "-",          unchanged },
        { "point alone",          "ReverbModulationRate", 4.0f,  "250",  "ms", ".",          unchanged },
        // Plain units.
        { "percent",              "ReverbMix",            50.0f, "50",   "%",  "75.5",       75.5f },
        { "decibels, 12abc",      "FilterResonance",      -3.0f, "-3",   "dB", "12abc",      12.0f },
        { "exponent",             "ReverbMix",            50.0f, "50",   "%",  "2.5e1",      25.0f },
        { "dangling exponent",    "ReverbMix",            50.0f, "50",   "%",  "30e",        30.0f },
        { "limited to the range", "ReverbMix",            50.0f, "50",   "%",  "-20",        0.0f },
        { "milliseconds",         "ReverbShimmerDelayTime", 123.456789f, "123.457", "ms", "400", 400.0f },
        // Custom display ranges on a 0..1 parameter.
        { "custom range",         "MotionSeqStep01", 0.5f, "0",   "",   "50",  0.75f, true, -100.0f, 100.0f },
        { "one-point range",      "MotionSeqStep01", 0.5f, "5",   "",   "7",   0.0f,  true, 5.0f, 5.0f },
        { "one-point garbage",    "MotionSeqStep01", 0.5f, "5",   "",   "x",   unchanged, true, 5.0f, 5.0f },
        { "conversions",          "MotionSeqStep01", 0.5f, "500", "ms", "250", 0.25f, true, 0.0f, 1.0f, byThousand, timesThousand, "ms" },
        { "conversion gives NaN", "MotionSeqStep01", 0.5f, "500", "ms", "250", unchanged, true, 0.0f, 1.0f, notANumber, timesThousand, "ms" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        auto* source = sourceOf (processor, c.id);
        ASSERT_NE (source, nullptr);

        auto& hostParameter = *processor.getParameterState().getParameter (c.id);
        writePlainValue (hostParameter, c.start);
        const auto before = getPlainValue (hostParameter);

        auto info = c.custom ? ControlEditorParameterInfo ("TITLE", source, 0.0f, c.label, c.rangeMin, c.rangeMax, c.toValue, c.toDisplay)
                             : ControlEditorParameterInfo ("TITLE", source);
        OpenRow open (processor, info);
        ParameterActivity activity (processor, hostParameter);

        ASSERT_TRUE (open.isOpen());
        EXPECT_EQ (open.row().valueEntry->getText(), c.shown);
        EXPECT_EQ (open.row().unitLabel->getText(), c.unit);
        EXPECT_EQ (open.row().titleLabel->getText(), "TITLE");

        open.typeAndReturn (c.typed);

        if (std::isnan (c.written))
        {
            EXPECT_EQ (getPlainValue (hostParameter), before);
            EXPECT_EQ (activity.changes, 0);
            EXPECT_TRUE (open.isOpen());
            EXPECT_EQ (open.row().valueEntry->getText(), c.typed);
        }
        else
        {
            const auto expected = hostParameter.convertFrom0to1 (hostParameter.convertTo0to1 (c.written));
            EXPECT_FLOAT_EQ (getPlainValue (hostParameter), expected);
            EXPECT_EQ (activity.changes, 1);
            EXPECT_FALSE (open.isOpen());
        }
    }
}

TEST (ControlValueEditor, TextReadingAndWriting)
{
    using namespace ControlValueText;

    struct Read { const char* text; double value; };
    const Read numbers[] = {
        { "12abc", 12.0 }, { "  -3.5", -3.5 }, { "+7", 7.0 }, { ".5", 0.5 }, { "5.", 5.0 },
        { "1e3", 1000.0 }, { "1E-2x", 0.01 }, { "2e", 2.0 }, { "2e+", 2.0 }, { "0", 0.0 }, { "-0", 0.0 },
        { "1,5", 1.0 }, { "1e-999", 0.0 },
    };

    for (const auto& r : numbers)
    {
        SCOPED_TRACE (r.text);
        const auto v = parseLeadingNumber (r.text);
        ASSERT_TRUE (v.has_value());
        EXPECT_DOUBLE_EQ (*v, r.value);
    }

    for (const char* text : { "", " ", "abc", "nan", "NaN", "inf", "-inf", "infinity", "1e999", "-", "+.", "e5", "x12" })
        EXPECT_FALSE (parseLeadingNumber (text).has_value()) << text;

    struct Write { double value; const char* text; };
    const Write texts[] = {
        { 250.0, "250" }, { 0.5, "0.5" }, { 1234.5678, "1234.57" }, { 1e6, "1e+06" }, { -3.0, "-3" },
        { 0.0001234, "0.0001234" }, { 123.456789, "123.457" },
    };

    for (const auto& w : texts)
        EXPECT_EQ (format (w.value), w.text);

    EXPECT_EQ (format (std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ (format (std::numeric_limits<double>::quiet_NaN()), "");
}

TEST (ControlValueEditor, UnitByValueKind)
{
    TindrelProcessor processor;

    struct Product { const char* id; const char* unit; };
    const Product product[] = {
        { "Volume", "dB" }, { "VibratoAmount", "%" }, { "ReverbLength", "s" }, { "AmpAttack", "ms" },
        { "VibratoSpeed", "ms" }, { "FilterCutoff", "Hz" }, { "PitchBend", "" }, { "Reverse", "" }, { "AmpSustain", "" },
    };

    for (const auto& p : product)
        EXPECT_EQ (ControlValueText::getUnitText (sourceOf (processor, p.id)), p.unit) << p.id;

    struct Kind { int kind; uint32_t flags; const char* unit; };
    const Kind kinds[] = {
        { 0, 0, "" }, { 1, 0, "" }, { 2, 0, "" }, { 12, 0, "" }, { 13, 0, "" }, { 6, 0, "\xc2\xb0" }, { 11, 0, "\xc2\xb0" },
        { 7, 0, "ms" }, { 7, ParameterFlags::rateInHertz, "Hz" }, { 9, 0, "st" },
    };

    for (const auto& k : kinds)
    {
        Parameter p (0, "X", ParameterTraits (0.0f, 1.0f, k.kind, { k.flags }), 0.5f, 0);
        EXPECT_EQ (ControlValueText::getUnitText (&p), juce::String::fromUTF8 (k.unit)) << k.kind;
    }

    EXPECT_EQ (ControlValueText::getUnitText (nullptr), "");
}

// OK on a field nobody edited closes without writing: the shown text is the value
// rounded to six digits, which would move the parameter.
TEST (ControlValueEditor, UneditedOkWritesNothing)
{
    TindrelProcessor processor;
    auto& undo = processor.getUndoManager();
    auto& hostParameter = *processor.getParameterState().getParameter ("ReverbShimmerDelayTime");
    writePlainValue (hostParameter, 123.456789f);
    const auto before = getPlainValue (hostParameter);
    undo.clearUndoHistory();

    OpenRow open (processor, { "DELAY TIME", sourceOf (processor, "ReverbShimmerDelayTime") });
    ParameterActivity activity (processor, hostParameter);
    EXPECT_EQ (open.row().valueEntry->getText(), "123.457");

    SyntheticMouse mouse (open.host);
    mouse.click (open.row().okButton->getScreenBounds().getCentre().toFloat() - open.host.getScreenPosition().toFloat());

    EXPECT_FALSE (open.isOpen());
    EXPECT_EQ (getPlainValue (hostParameter), before);
    EXPECT_EQ (activity.changes, 0);
    EXPECT_FALSE (undo.canUndo());

    // Retyping the shown text is no edit either; a real edit clicked with OK writes.
    open.host.showControlEditor ({ { "DELAY TIME", sourceOf (processor, "ReverbShimmerDelayTime") } });
    open.row().valueEntry->setText ("123.457", true);
    mouse.click (open.row().okButton->getScreenBounds().getCentre().toFloat() - open.host.getScreenPosition().toFloat());
    EXPECT_EQ (getPlainValue (hostParameter), before);

    open.host.showControlEditor ({ { "DELAY TIME", sourceOf (processor, "ReverbShimmerDelayTime") } });
    open.row().valueEntry->setText ("200", true);
    mouse.click (open.row().okButton->getScreenBounds().getCentre().toFloat() - open.host.getScreenPosition().toFloat());
    EXPECT_FLOAT_EQ (getPlainValue (hostParameter), 200.0f);
    EXPECT_FALSE (open.isOpen());
    EXPECT_EQ (activity.changes, 1);
}

TEST (ControlValueEditor, EachCommitIsItsOwnUndoStep)
{
    TindrelProcessor processor;
    auto& undo = processor.getUndoManager();
    auto& rate = *processor.getParameterState().getParameter ("ReverbModulationRate");
    undo.clearUndoHistory();
    const auto original = getPlainValue (rate);

    OpenRow open (processor, { "RATE", sourceOf (processor, "ReverbModulationRate") });
    open.typeAndReturn ("500");
    EXPECT_FLOAT_EQ (getPlainValue (rate), 2.0f);

    open.host.showControlEditor ({ { "RATE", sourceOf (processor, "ReverbModulationRate") } });
    EXPECT_EQ (open.row().valueEntry->getText(), "500");
    open.typeAndReturn ("250");
    EXPECT_FLOAT_EQ (getPlainValue (rate), 4.0f);

    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (getPlainValue (rate), 2.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (getPlainValue (rate), original);
    EXPECT_FALSE (undo.canUndo());
}

TEST (ControlValueEditor, SetToDefault)
{
    TindrelProcessor processor;
    auto& rate = *processor.getParameterState().getParameter ("ReverbModulationRate");
    auto& step = *processor.getParameterState().getParameter ("MotionSeqStep01");
    ParameterActivity rateActivity (processor, rate);

    // Already at its default: nothing is written, the panel closes.
    {
        OpenRow open (processor, { "RATE", sourceOf (processor, "ReverbModulationRate") });
        open.row().defaultButton->onClick();
        EXPECT_FALSE (open.isOpen());
        EXPECT_EQ (rateActivity.changes, 0);
    }

    writePlainValue (rate, 4.0f);
    {
        OpenRow open (processor, { "RATE", sourceOf (processor, "ReverbModulationRate") });
        open.row().valueEntry->setText ("garbage", true);
        open.row().defaultButton->onClick();
        EXPECT_FLOAT_EQ (getPlainValue (rate), 2.5f);
        EXPECT_FALSE (open.isOpen());
    }

    // A custom range brings its own default, a parameter value.
    {
        OpenRow open (processor, { "STEP", sourceOf (processor, "MotionSeqStep01"), 0.25f, "", -100.0f, 100.0f, nullptr, nullptr });
        open.row().defaultButton->onClick();
        EXPECT_FLOAT_EQ (getPlainValue (step), 0.25f);
    }
}

// One entry: one row in a panel a fifth of the overlay wide, centred; the filter pad's
// two entries: two rows side by side in a panel three fifths wide. More entries than rows
// show the first two; none shows nothing.
TEST (ControlValueEditor, PanelAndRows)
{
    TindrelProcessor processor;
    ShellTestHost host (processor.getParameterState());
    auto& overlay = host.controlEditor;
    const auto w = overlay.getWidth();
    const auto h = overlay.getHeight();
    ASSERT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 57, 1400, 451));

    host.showControlEditor ({ { "FILTER CUTOFF", sourceOf (processor, "FilterCutoff") } });
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.panel, juce::Rectangle<int> ((int) (0.4 * w), (int) (0.35 * h), w - 2 * (int) (0.4 * w), h - 2 * (int) (0.35 * h)));
    EXPECT_NEAR (overlay.panel.getCentreX(), w / 2, 1);
    EXPECT_TRUE (overlay.rows[0]->isVisible());
    EXPECT_FALSE (overlay.rows[1]->isVisible());
    EXPECT_EQ (overlay.rows[0]->getBounds(), overlay.panel);

    const auto cutoff = ControlEditorParameterInfo ("CUTOFF", sourceOf (processor, "FilterCutoff"));
    const auto resonance = ControlEditorParameterInfo ("RESONANCE", sourceOf (processor, "FilterResonance"));
    host.showControlEditor ({ cutoff, resonance });
    const auto dx = (int) (0.2 * w);
    EXPECT_EQ (overlay.panel.getX(), dx);
    EXPECT_EQ (overlay.panel.getWidth(), w - 2 * dx);
    ASSERT_TRUE (overlay.rows[0]->isVisible() && overlay.rows[1]->isVisible());
    EXPECT_EQ (overlay.rows[0]->titleLabel->getText(), "CUTOFF");
    EXPECT_EQ (overlay.rows[1]->titleLabel->getText(), "RESONANCE");
    EXPECT_EQ (overlay.rows[1]->unitLabel->getText(), "dB");
    EXPECT_EQ (overlay.rows[0]->getRight(), overlay.rows[1]->getX());
    EXPECT_EQ (overlay.rows[1]->getWidth(), overlay.panel.getWidth() / 2);

    // Three entries: two rows, laid out as two.
    host.showControlEditor ({ cutoff, resonance, { "VOLUME", sourceOf (processor, "Volume") } });
    EXPECT_EQ (overlay.targets.size(), 2u);
    EXPECT_EQ (overlay.panel.getX(), dx);
    EXPECT_EQ (overlay.rows[1]->titleLabel->getText(), "RESONANCE");

    // Entries the state does not hold open nothing.
    overlay.setVisible (false);
    host.showControlEditor ({ { "PEAK", nullptr } });
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.show ({}));
}

// A press outside the panel closes without writing; a press on the panel (outside its
// widgets, or on its left and top edges) keeps it open.
TEST (ControlValueEditor, PressOutsideClosesWithoutWriting)
{
    TindrelProcessor processor;
    ShellTestHost host (processor.getParameterState());
    auto& overlay = host.controlEditor;
    auto& mix = *processor.getParameterState().getParameter ("ReverbMix");
    ParameterActivity activity (processor, mix);
    SyntheticMouse mouse (host);

    host.showControlEditor ({ { "MIX", sourceOf (processor, "ReverbMix") } });
    overlay.rows[0]->valueEntry->setText ("80", true);

    const auto origin = overlay.getPosition().toFloat();
    const auto panel = overlay.panel.toFloat();

    for (auto inside : { panel.getTopLeft(), panel.getTopLeft() + juce::Point<float> (panel.getWidth() - 1.0f, 2.0f),
                         juce::Point<float> (panel.getX() + 1.0f, panel.getCentreY()) })
    {
        mouse.click (origin + inside);
        EXPECT_TRUE (overlay.isVisible());
    }

    mouse.click (origin + juce::Point<float> (panel.getRight(), panel.getCentreY()));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (activity.changes, 0);
    EXPECT_EQ (getPlainValue (mix), 50.0f);
}

TEST (ControlValueEditor, RightClickOnAKnobOpensOnePanelAndWritesNothing)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    auto& undo = processor.getUndoManager();
    auto& rate = *state.getParameter ("Lfo1FreeRate");
    ShellTestHost host (state);
    KnobContainer knob (processor.getKernel().getParameterList().getParameter (ParameterIndex::Lfo1FreeRate), "rate", {});
    host.add (knob, { 100, 200, 90, 120 }, &state);

    recordPendingUndo (state);
    undo.clearUndoHistory();
    ParameterActivity activity (processor, rate);
    const auto before = getPlainValue (rate);
    SyntheticMouse mouse (host);

    const auto onKnob = (knob.slider->getBounds().getCentre() + knob.getPosition()).toFloat();
    mouse.click (onKnob, true);
    pumpMessages();

    ASSERT_EQ (host.requests.size(), 1u);
    auto& overlay = host.controlEditor;
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.rows[0]->isVisible());
    EXPECT_FALSE (overlay.rows[1]->isVisible());
    EXPECT_EQ (overlay.rows[0]->titleLabel->getText(), "RATE");
    EXPECT_EQ (overlay.rows[0]->unitLabel->getText(), "ms");
    EXPECT_EQ (overlay.rows[0]->valueEntry->getText(), ControlValueText::format (1000.0f / before));

    // The press outside the panel (over the knob) only closes it.
    ASSERT_FALSE (overlay.panel.contains ((onKnob - overlay.getPosition().toFloat()).toInt()));
    mouse.click (onKnob);
    pumpMessages();
    EXPECT_FALSE (overlay.isVisible());

    recordPendingUndo (state);
    EXPECT_EQ (getPlainValue (rate), before);
    EXPECT_EQ (activity.changes, 0);
    EXPECT_EQ (activity.gestureBegins, 0);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (host.requests.size(), 1u);
}
