/*
 * Tests the overlay that opens over the editor to type an exact value for one or two parameters of
 * a real processor. Each test builds a fresh TindrelProcessor, opens rows through a ShellTestHost,
 * and drives them by typing, by synthetic mouse clicks or by calling button handlers. It then
 * checks the host parameter's value, ParameterActivity's change and gesture counts, and the undo
 * history. The helper OpenRow keeps one open row and types into it, and the free conversion
 * functions give custom ranges something to convert with. The text reading and writing functions
 * and the unit lookup are also tested on their own, apart from any row.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "editor/ControlEditorOverlay.h"
#include "support/Locales.h"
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
    // Looks the id up in the kernel's own parameter list rather than in the host state. The
    // overlay rows take this object, while the host-state parameter is used for reading and
    // writing values.
    Parameter* sourceOf (TindrelProcessor& p, const char* id)
    {
        return p.getKernel().getParameterList().findParameter (id);
    }

    // Conversion callbacks for custom ranges: each rewrites count values in place and ignores its
    // two leading float arguments. The third one turns every value into NaN so that a failed
    // conversion can be tested.
    void timesThousand (float, float, float* v, int count)   { for (int i = 0; i < count; ++i) v[i] *= 1000.0f; }
    void byThousand (float, float, float* v, int count)      { for (int i = 0; i < count; ++i) v[i] /= 1000.0f; }
    void notANumber (float, float, float* v, int count)      { for (int i = 0; i < count; ++i) v[i] = std::numeric_limits<float>::quiet_NaN(); }

    // One row open on one parameter of a real processor.
    class OpenRow
    {
    public:
        // The processor's parameter state builds the host, and the one info becomes the only
        // entry, so row 0 and target 0 always exist afterwards.
        OpenRow (TindrelProcessor& p, ControlEditorParameterInfo info)
            : processor (p), host (p.getParameterState())
        {
            host.showControlEditor ({ std::move (info) });
        }

        // Row 0 is the only row the tests using this class look at, because they open a single
        // entry.
        ControlEditorParameter& row() { return *host.controlEditor.rows[0]; }
        bool isOpen() const { return host.controlEditor.isVisible(); }
        juce::RangedAudioParameter& parameter() { return *host.controlEditor.targets.at (0).parameter; }

        // Types the text and presses return in the field.
        void typeAndReturn (const juce::String& text)
        {
            // The true argument asks the editor to send a text-change message, as real typing
            // would, so the row sees the field as edited.
            row().valueEntry->setText (text, true);
            row().valueEntry->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // Pumps the message loop before returning, so the caller's checks run after whatever
            // the return key set going.
            pumpMessages();
        }

        TindrelProcessor& processor;
        // Declared after processor, but built directly from the constructor's argument, so member
        // order does not matter here.
        ShellTestHost host;
    };
}

// The field shows the value as the control and the host show it, for every kind of value
// the product has, unit and all; no unit stands beside it then.
TEST (ControlValueEditor, ShowsTheValueAsItsControlDoes)
{
    // Each case opens a fresh processor at value, then compares the field with shown, the host's
    // own text and, for knob cases, a knob's text.
    struct Case
    {
        const char* name;
        const char* id;
        float value;                 // plain value before opening
        const char* shown;
        bool knob;                   // a knob shows this parameter: its text is compared too
    };

    const Case cases[] = {
        { "plain number",          "AmpSustain",             0.85f,   "0.9",     false },
        { "number below one",      "ModWheelCurve",          -0.5f,   "-.50",    false },
        { "whole number",          "PitchBend",              7.0f,    "7",       true },
        { "hertz",                 "DelayLowPass",           10000.0f, "9984Hz", true },
        { "hertz, low",            "ReverbLowCut",           200.0f,  "200Hz",   true },
        { "hertz, below ten",      "FilterCutoff",           20.0f,   "20Hz",    false },
        { "percent",               "ReverbMix",              50.0f,   "50%",     true },
        { "percent, negative",     "Fine",                   -25.0f,  "-25%",    true },
        { "decibels",              "FilterResonance",        -3.0f,   "-3dB",    false },
        { "milliseconds",          "ReverbShimmerDelayTime", 123.456789f, "123ms", true },
        { "milliseconds as s",     "ReverbShimmerDelayTime", 1000.0f, "1.0s",    true },
        { "seconds",               "ReverbLength",           2.3f,    "2.3s",    true },
        { "rate as its period",    "ReverbModulationRate",   4.0f,    "250ms",   true },
        { "rate, period in s",     "ReverbModulationRate",   0.5f,    "2.0s",    true },
        { "note value",            "DelaySyncTime",          6.0f,    "3/16",    true },
        { "note value, bars",      "Lfo1SyncRate",           0.0f,    "4bars",   true },
        { "note value, one bar",   "ArpeggiatorSyncRate",    13.0f,   "1bar",    true },
        { "named step",            "MotionSeqStepsPerBeat",  3.0f,    "16th T.", true },
        { "destination",           "ModWheelDestination1",   2.0f,    "Pan",     false },
        { "choice",                "SlideMode",              0.0f,    "Absolute", false },
        { "toggle off",            "Reverse",                0.0f,    "Off",     false },
        { "toggle on",             "Reverse",                1.0f,    "On",      false },
    };

    // A new processor per case keeps one case's write from leaking into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        auto* source = sourceOf (processor, c.id);
        ASSERT_NE (source, nullptr);
        auto& hostParameter = *processor.getParameterState().getParameter (c.id);
        // Sets the host parameter to the plain value before the row opens, so the row reads its
        // text from that value.
        writePlainValue (hostParameter, c.value);

        OpenRow open (processor, { "TITLE", source });
        ASSERT_TRUE (open.isOpen());
        const auto shown = open.row().valueEntry->getText();
        EXPECT_EQ (shown, juce::String::fromUTF8 (c.shown));
        // The host's getText at the current normalised value must match the field exactly, so the
        // overlay and the host never show different text.
        EXPECT_EQ (shown, hostParameter.getText (hostParameter.getValue(), 0)) << "as the host shows it";
        EXPECT_EQ (open.row().unitLabel->getText(), "");
        EXPECT_EQ (open.row().titleLabel->getText(), "TITLE");

        if (c.knob)
        {
            // Builds a real knob in a second host on the same state, so its look-and-feel text can
            // be compared with the field.
            ShellTestHost host (processor.getParameterState());
            KnobContainer knob (source, "knob", {});
            host.add (knob, { 100, 200, 90, 120 }, &processor.getParameterState());
            pumpMessages();
            EXPECT_EQ (shown, juce::String::fromUTF8 (knob.lookAndFeel.getValueText (*knob.slider).c_str())) << "as the knob shows it";
        }

        // Return on the field as shown writes nothing.
        ParameterActivity activity (processor, hostParameter);
        // Returning the unchanged text must close the panel without any parameter change.
        // Otherwise rounding in the shown text would move the value.
        open.typeAndReturn (shown);
        EXPECT_FALSE (open.isOpen());
        EXPECT_EQ (activity.changes, 0);
    }
}

// What is typed is read whole by the reader of the host's value field (units, note values,
// names; numbers as under the C locale, in whichever locale the host runs), and lands where
// the host's field would put it, limited to the range. Text that reader can't take whole
// writes nothing and keeps the panel open.
TEST (ControlValueEditor, ReadsWhatIsTypedAsTheHostsValueFieldDoes)
{
    // The second locale must exist on the machine, because every case also runs under it to show
    // that a comma locale changes nothing.
    REQUIRE_LOCALES (germanLocale);

    struct Case
    {
        const char* id;
        float start;                 // plain value before opening
        const char* typed;
        float written;               // plain value after return (NaN: refused)
    };

    const auto refused = std::numeric_limits<float>::quiet_NaN();

    // A rate reads its period: 500ms is 1/0.5 s, so 2 Hz, and 2s gives 0.5 Hz. A bare 250 is read
    // as hertz and written where the host puts it, limited to the range.
    const Case cases[] = {
        // Note values, as the knob shows them, and the index a bare number names.
        { "DelaySyncTime",          6.0f,   "1/8",        4.0f },
        { "DelaySyncTime",          6.0f,   " 1/24 ",     1.0f },
        { "DelaySyncTime",          6.0f,   "1/7",        refused },
        { "DelaySyncTime",          6.0f,   "6",          6.0f },
        { "Lfo1SyncRate",           7.0f,   "2BARS",      1.0f },
        // Hertz: no "k" for thousands, as the knob never shows one.
        { "DelayLowPass",           10000.0f, "1k",       refused },
        { "DelayLowPass",           10000.0f, "1kHz",     refused },
        { "DelayLowPass",           10000.0f, "1000Hz",   1000.0f },
        { "DelayLowPass",           10000.0f, "1000 hz",  1000.0f },
        { "DelayLowPass",           10000.0f, "50000",    20000.0f },
        { "DelayLowPass",           10000.0f, "-5",       20.0f },
        // Decimal comma and other text after a number.
        { "ReverbLength",           2.3f,   "6,5",        refused },
        { "ReverbLength",           2.3f,   "6.5",        6.5f },
        { "ReverbLength",           2.3f,   "6.5s",       6.5f },
        { "ReverbLength",           2.3f,   "6500ms",     6.5f },
        { "ReverbLength",           2.3f,   "6.5 sec",    refused },
        { "FilterResonance",        -3.0f,  "12abc",      refused },
        { "FilterResonance",        -3.0f,  "12dB",       12.0f },
        { "Volume",                 0.0f,   "-6 dB",      -6.0f },
        { "ReverbMix",              50.0f,  "75.5%",      75.5f },
        { "ReverbMix",              50.0f,  "2.5e1",      25.0f },
        { "ReverbMix",              50.0f,  "30e",        refused },
        { "ReverbMix",              50.0f,  "0x1p3",      refused },
        { "AmpAttack",              100.0f, "1.5s",       1500.0f },
        { "ReverbShimmerDelayTime", 200.0f, "400",        400.0f },
        // A rate reads its period with a unit; a bare number is hertz, as in the host.
        { "ReverbModulationRate",   4.0f,   "500ms",      2.0f },
        { "ReverbModulationRate",   4.0f,   "2s",         0.5f },
        { "ReverbModulationRate",   4.0f,   "250",        12.5f },
        // Names and switches.
        { "ModWheelDestination1",   5.0f,   "pan",        2.0f },
        { "ModWheelDestination1",   5.0f,   "Nowhere",    refused },
        { "SlideMode",              1.0f,   "absolute",   0.0f },
        { "MotionSeqStepsPerBeat",  2.0f,   "8th T.",     1.0f },
        { "Reverse",                0.0f,   "on",         1.0f },
        { "Reverse",                1.0f,   "Off",        0.0f },
        { "Reverse",                0.0f,   "yes",        refused },
        // No number at all.
        { "ReverbModulationRate",   4.0f,   "abc",        refused },
        { "ReverbModulationRate",   4.0f,   "",           refused },
        { "ReverbModulationRate",   4.0f,   "   ",        refused },
        { "ReverbModulationRate",   4.0f,   "nan",        refused },
        { "ReverbModulationRate",   4.0f,   "-inf",       refused },
        { "ReverbModulationRate",   4.0f,   "1e999",      refused },
        { "ReverbModulationRate",   4.0f,   "-",          refused },
        { "ReverbModulationRate",   4.0f,   ".",          refused },
    };

    // Every case runs under both locales. That "6,5" is refused even under the comma locale shows
    // that numbers are read as under the C locale.
    for (const auto* locale : { "C", germanLocale })
    {
        ScopedLocale scoped (locale);
        ASSERT_TRUE (scoped.isSet()) << locale;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + " <- \"" + c.typed + "\" under " + locale);
            TindrelProcessor processor;
            auto& hostParameter = *processor.getParameterState().getParameter (c.id);
            writePlainValue (hostParameter, c.start);
            // Normalised value before typing, so a refused entry can be checked bit for bit
            // against it.
            const auto before = hostParameter.getValue();

            // Where the host's value field would put it (its reader keeps the value there is
            // for text it can't read).
            const auto hostReads = hostParameter.getValueForText (c.typed);

            OpenRow open (processor, { "TITLE", sourceOf (processor, c.id) });
            ParameterActivity activity (processor, hostParameter);
            open.typeAndReturn (c.typed);

            if (std::isnan (c.written))
            {
                // A refused entry is also refused by the kernel parameter's own reader. The value,
                // the change count, the open panel and the typed text in the field must all stay
                // as they were.
                EXPECT_FALSE (sourceOf (processor, c.id)->getValueForText (c.typed).has_value()) << "the host's reader refuses it";
                EXPECT_EQ (hostParameter.getValue(), before);
                EXPECT_EQ (activity.changes, 0);
                EXPECT_TRUE (open.isOpen());
                EXPECT_EQ (open.row().valueEntry->getText(), c.typed);
            }
            else
            {
                EXPECT_FALSE (open.isOpen());
                // The tolerance grows with the size of the value: for 1000 Hz it is 1000 * 0.002 +
                // 0.001 = 2.001. This leaves room for the parameter's quantisation while the exact
                // check on the next line still holds.
                EXPECT_NEAR (getPlainValue (hostParameter), c.written, std::abs (c.written) * 0.002f + 0.001f);
                EXPECT_EQ (hostParameter.getValue(), hostReads) << "where the host's field puts it";
            }
        }
    }
}

// A control with a display range of its own (a framework control's) shows a number in its
// units with the unit beside the field, and takes a number, with or without that unit.
TEST (ControlValueEditor, CustomRangesShowAndTakeNumbersInTheirUnits)
{
    // The fields after name describe a custom range passed in ControlEditorParameterInfo: its
    // bounds, its two conversions and the unit label. Defaults leave a case without conversions or
    // unit.
    struct Case
    {
        const char* name;
        float start;                 // plain value of MotionSeqStep01 before opening
        const char* shown;
        const char* unit;
        const char* typed;
        float written;               // plain value after return (NaN: unchanged)
        float rangeMin, rangeMax;
        ConversionFunction toValue = nullptr, toDisplay = nullptr;
        const char* label = "";
    };

    const auto unchanged = std::numeric_limits<float>::quiet_NaN();

    // With range -100..100, a plain value of 0.5 shows as -100 + 0.5 * 200 = 0, and typing 50
    // gives (50 + 100) / 200 = 0.75. With conversions, 0.5 shows as 500 ms and 250 becomes 0.25.
    const Case cases[] = {
        { "custom range",         0.5f, "0",   "",   "50",      0.75f, -100.0f, 100.0f },
        { "text after the number", 0.5f, "0",  "",   "50x",     unchanged, -100.0f, 100.0f },
        { "one-point range",      0.5f, "5",   "",   "7",       0.0f,  5.0f, 5.0f },
        { "one-point garbage",    0.5f, "5",   "",   "x",       unchanged, 5.0f, 5.0f },
        { "conversions",          0.5f, "500", "ms", "250",     0.25f, 0.0f, 1.0f, byThousand, timesThousand, "ms" },
        { "with its unit",        0.5f, "500", "ms", " 250 MS", 0.25f, 0.0f, 1.0f, byThousand, timesThousand, "ms" },
        { "with another unit",    0.5f, "500", "ms", "250s",    unchanged, 0.0f, 1.0f, byThousand, timesThousand, "ms" },
        { "conversion gives NaN", 0.5f, "500", "ms", "250",     unchanged, 0.0f, 1.0f, notANumber, timesThousand, "ms" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TindrelProcessor processor;
        // MotionSeqStep01 stands as the parameter behind every custom range here. The range lives
        // only in the row info.
        auto& hostParameter = *processor.getParameterState().getParameter ("MotionSeqStep01");
        writePlainValue (hostParameter, c.start);
        const auto before = getPlainValue (hostParameter);

        // The 0.0f is the custom default; it is not used here, since no case presses the default
        // button.
        OpenRow open (processor, { "TITLE", sourceOf (processor, "MotionSeqStep01"), 0.0f, c.label, c.rangeMin, c.rangeMax,
                                   c.toValue, c.toDisplay });
        ParameterActivity activity (processor, hostParameter);

        ASSERT_TRUE (open.isOpen());
        EXPECT_EQ (open.row().valueEntry->getText(), c.shown);
        // Unlike the product's own units, a custom range's unit appears in the separate unit
        // label. It stays empty when the case gives no label.
        EXPECT_EQ (open.row().unitLabel->getText(), c.unit);

        open.typeAndReturn (c.typed);

        if (std::isnan (c.written))
        {
            EXPECT_EQ (getPlainValue (hostParameter), before);
            EXPECT_EQ (activity.changes, 0);
            EXPECT_TRUE (open.isOpen());
        }
        else
        {
            // Compares with written after a round trip through normalisation, so the host
            // parameter's own snapping is allowed for. Exactly one change must be recorded.
            EXPECT_FLOAT_EQ (getPlainValue (hostParameter), hostParameter.convertFrom0to1 (hostParameter.convertTo0to1 (c.written)));
            EXPECT_EQ (activity.changes, 1);
            EXPECT_FALSE (open.isOpen());
        }
    }
}

TEST (ControlValueEditor, TextReadingAndWriting)
{
    using namespace ControlValueText;

    // Numbers are read whole, with the optional unit suffix matched case-insensitively and spaces
    // allowed around it. "1e-999" underflows to 0, while "1e999" overflows and is refused.
    struct Read { const char* text; const char* unit; double value; };
    const Read numbers[] = {
        { "12", "", 12.0 }, { "  -3.5 ", "", -3.5 }, { "+7", "", 7.0 }, { ".5", "", 0.5 }, { "5.", "", 5.0 },
        { "1e3", "", 1000.0 }, { "1E-2", "", 0.01 }, { "0", "", 0.0 }, { "-0", "", 0.0 },
        { "1e-999", "", 0.0 }, { "250ms", "ms", 250.0 }, { " 250 MS ", "ms", 250.0 }, { "250", "ms", 250.0 },
    };

    for (const auto& r : numbers)
    {
        SCOPED_TRACE (r.text);
        const auto v = readNumber (r.text, r.unit);
        ASSERT_TRUE (v.has_value());
        EXPECT_DOUBLE_EQ (*v, r.value);
    }

    struct Refused { const char* text; const char* unit; };
    const Refused refused[] = {
        { "", "" }, { " ", "" }, { "abc", "" }, { "nan", "" }, { "NaN", "" }, { "inf", "" }, { "-inf", "" }, { "infinity", "" },
        { "1e999", "" }, { "-", "" }, { "+.", "" }, { "e5", "" }, { "x12", "" }, { "12abc", "" }, { "1,5", "" }, { "1E-2x", "" },
        { "2e", "" }, { "2e+", "" }, { "250ms", "" }, { "250s", "ms" }, { "ms", "ms" }, { "250 ms ms", "ms" },
    };

    // Each refused text must give an empty optional, including a unit where none is expected or a
    // repeated unit.
    for (const auto& r : refused)
        EXPECT_FALSE (readNumber (r.text, r.unit).has_value()) << r.text << " with unit " << r.unit;

    struct Write { double value; const char* text; };
    // Formatting keeps six significant digits and switches to exponent form for large values:
    // 1234.5678 becomes "1234.57" and 1e6 becomes "1e+06".
    const Write texts[] = {
        { 250.0, "250" }, { 0.5, "0.5" }, { 1234.5678, "1234.57" }, { 1e6, "1e+06" }, { -3.0, "-3" },
        { 0.0001234, "0.0001234" }, { 123.456789, "123.457" },
    };

    for (const auto& w : texts)
        EXPECT_EQ (format (w.value), w.text);

    // Non-finite values format as empty text, not as "inf" or "nan".
    EXPECT_EQ (format (std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ (format (std::numeric_limits<double>::quiet_NaN()), "");
}

TEST (ControlValueEditor, UnitByValueKind)
{
    TindrelProcessor processor;

    struct Product { const char* id; const char* unit; };
    // Unit text for real product parameters, looked up through the kernel parameter.
    const Product product[] = {
        { "Volume", "dB" }, { "VibratoAmount", "%" }, { "ReverbLength", "s" }, { "AmpAttack", "ms" },
        { "VibratoSpeed", "ms" }, { "FilterCutoff", "Hz" }, { "PitchBend", "" }, { "Reverse", "" }, { "AmpSustain", "" },
    };

    for (const auto& p : product)
        EXPECT_EQ (ControlValueText::getUnitText (sourceOf (processor, p.id)), p.unit) << p.id;

    struct Kind { int kind; uint32_t flags; const char* unit; };
    // Bare parameters built from a kind code and flags, so units can be checked without the
    // product list. Setting the rateInHertz flag moves kind 7 from "ms" to "Hz".
    const Kind kinds[] = {
        { 0, 0, "" }, { 1, 0, "" }, { 2, 0, "" }, { 12, 0, "" }, { 13, 0, "" }, { 6, 0, "\xc2\xb0" }, { 11, 0, "\xc2\xb0" },
        { 7, 0, "ms" }, { 7, ParameterFlags::rateInHertz, "Hz" }, { 9, 0, "st" },
    };

    for (const auto& k : kinds)
    {
        // A free-standing Parameter with range 0..1 and value 0.5, so only kind and flags vary
        // between cases.
        Parameter p (0, "X", ParameterTraits (0.0f, 1.0f, k.kind, { k.flags }), 0.5f, 0);
        EXPECT_EQ (ControlValueText::getUnitText (&p), juce::String::fromUTF8 (k.unit)) << k.kind;
    }

    // A null parameter gives empty unit text instead of failing.
    EXPECT_EQ (ControlValueText::getUnitText (nullptr), "");
}

// OK on a field nobody edited closes without writing: the shown text is the value rounded
// as its control shows it, which would move the parameter.
TEST (ControlValueEditor, UneditedOkWritesNothing)
{
    TindrelProcessor processor;
    auto& undo = processor.getUndoManager();
    auto& hostParameter = *processor.getParameterState().getParameter ("ReverbShimmerDelayTime");
    writePlainValue (hostParameter, 123.456789f);
    const auto before = getPlainValue (hostParameter);
    // Cleared after the setup write, so any undo step found later must come from the overlay.
    undo.clearUndoHistory();

    OpenRow open (processor, { "DELAY TIME", sourceOf (processor, "ReverbShimmerDelayTime") });
    ParameterActivity activity (processor, hostParameter);
    EXPECT_EQ (open.row().valueEntry->getText(), "123ms");

    SyntheticMouse mouse (open.host);
    // The OK button's screen centre minus the host's screen position gives the point in host
    // coordinates that the synthetic mouse expects.
    mouse.click (open.row().okButton->getScreenBounds().getCentre().toFloat() - open.host.getScreenPosition().toFloat());

    EXPECT_FALSE (open.isOpen());
    // Writing the shown "123ms" back would move 123.456789 to 123, so the unchanged value, zero
    // changes and empty undo history all show the write was skipped.
    EXPECT_EQ (getPlainValue (hostParameter), before);
    EXPECT_EQ (activity.changes, 0);
    EXPECT_FALSE (undo.canUndo());

    // Retyping the shown text is no edit either; a real edit clicked with OK writes.
    open.host.showControlEditor ({ { "DELAY TIME", sourceOf (processor, "ReverbShimmerDelayTime") } });
    // Setting the same text with a change message still counts as unedited, because the text
    // equals what was shown.
    open.row().valueEntry->setText ("123ms", true);
    mouse.click (open.row().okButton->getScreenBounds().getCentre().toFloat() - open.host.getScreenPosition().toFloat());
    EXPECT_EQ (getPlainValue (hostParameter), before);

    open.host.showControlEditor ({ { "DELAY TIME", sourceOf (processor, "ReverbShimmerDelayTime") } });
    open.row().valueEntry->setText ("200", true);
    mouse.click (open.row().okButton->getScreenBounds().getCentre().toFloat() - open.host.getScreenPosition().toFloat());
    // A different number with OK writes, closes and records exactly one change over this whole
    // test.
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
    // The default value, taken after clearing history, so the second undo must return to it.
    const auto original = getPlainValue (rate);

    OpenRow open (processor, { "RATE", sourceOf (processor, "ReverbModulationRate") });
    open.typeAndReturn ("500ms");
    // 500 ms is a period, so the rate becomes 1 / 0.5 s = 2 Hz.
    EXPECT_FLOAT_EQ (getPlainValue (rate), 2.0f);

    open.host.showControlEditor ({ { "RATE", sourceOf (processor, "ReverbModulationRate") } });
    // Reopening shows the new value as its period, 1 / 2 Hz = 500 ms, so the row always reads the
    // current value.
    EXPECT_EQ (open.row().valueEntry->getText(), "500ms");
    open.typeAndReturn ("250ms");
    EXPECT_FLOAT_EQ (getPlainValue (rate), 4.0f);

    // Two commits give two separate undo steps, undone in reverse order back to the default.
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
    // Counts changes across all three blocks; only the first block's count is checked.
    ParameterActivity rateActivity (processor, rate);

    // Already at its default: nothing is written, the panel closes.
    {
        OpenRow open (processor, { "RATE", sourceOf (processor, "ReverbModulationRate") });
        // Calls the button's handler directly; no mouse is involved.
        open.row().defaultButton->onClick();
        EXPECT_FALSE (open.isOpen());
        EXPECT_EQ (rateActivity.changes, 0);
    }

    writePlainValue (rate, 4.0f);
    {
        OpenRow open (processor, { "RATE", sourceOf (processor, "ReverbModulationRate") });
        // Unreadable text in the field does not stop the default button: it sets 2.5, the default
        // this test shows, and closes.
        open.row().valueEntry->setText ("garbage", true);
        open.row().defaultButton->onClick();
        EXPECT_FLOAT_EQ (getPlainValue (rate), 2.5f);
        EXPECT_FALSE (open.isOpen());
    }

    // A custom range brings its own default, a parameter value.
    {
        // Here 0.25 is the custom range's default, given as a parameter value; pressing the button
        // sets the plain value to exactly that.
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
    // The host places the overlay at 1400 x 451. The layout arithmetic below depends on these
    // numbers.
    ASSERT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 57, 1400, 451));

    host.showControlEditor ({ { "FILTER CUTOFF", sourceOf (processor, "FilterCutoff") } });
    ASSERT_TRUE (overlay.isVisible());
    // One row: x = (int) (0.4 * 1400) = 560 and width 1400 - 1120 = 280, a fifth. y = (int) (0.35
    // * 451) = 157 and height 451 - 314 = 137.
    EXPECT_EQ (overlay.panel, juce::Rectangle<int> ((int) (0.4 * w), (int) (0.35 * h), w - 2 * (int) (0.4 * w), h - 2 * (int) (0.35 * h)));
    EXPECT_NEAR (overlay.panel.getCentreX(), w / 2, 1);
    EXPECT_TRUE (overlay.rows[0]->isVisible());
    EXPECT_FALSE (overlay.rows[1]->isVisible());
    // A single row fills the whole panel.
    EXPECT_EQ (overlay.rows[0]->getBounds(), overlay.panel);

    const auto cutoff = ControlEditorParameterInfo ("CUTOFF", sourceOf (processor, "FilterCutoff"));
    const auto resonance = ControlEditorParameterInfo ("RESONANCE", sourceOf (processor, "FilterResonance"));
    host.showControlEditor ({ cutoff, resonance });
    // Two rows: dx = 280, so the panel is 840 wide (three fifths) and each row gets 420, with row
    // 1 starting where row 0 ends.
    const auto dx = (int) (0.2 * w);
    EXPECT_EQ (overlay.panel.getX(), dx);
    EXPECT_EQ (overlay.panel.getWidth(), w - 2 * dx);
    ASSERT_TRUE (overlay.rows[0]->isVisible() && overlay.rows[1]->isVisible());
    EXPECT_EQ (overlay.rows[0]->titleLabel->getText(), "CUTOFF");
    EXPECT_EQ (overlay.rows[1]->titleLabel->getText(), "RESONANCE");
    EXPECT_EQ (overlay.rows[1]->valueEntry->getText(), "-3dB");
    // Decibels sit in the value text itself ("-3dB"), so the unit label stays empty.
    EXPECT_EQ (overlay.rows[1]->unitLabel->getText(), "");
    EXPECT_EQ (overlay.rows[0]->getRight(), overlay.rows[1]->getX());
    EXPECT_EQ (overlay.rows[1]->getWidth(), overlay.panel.getWidth() / 2);

    // Three entries: two rows, laid out as two.
    host.showControlEditor ({ cutoff, resonance, { "VOLUME", sourceOf (processor, "Volume") } });
    // A third entry is dropped: only the first two become targets, and the layout is the same as
    // for two.
    EXPECT_EQ (overlay.targets.size(), 2u);
    EXPECT_EQ (overlay.panel.getX(), dx);
    EXPECT_EQ (overlay.rows[1]->titleLabel->getText(), "RESONANCE");

    // Entries the state does not hold open nothing.
    overlay.setVisible (false);
    // An entry with no parameter opens nothing. show with no entries returns false and also stays
    // closed.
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
    // Text is edited but never committed, so closing by an outside press must leave the mix at 50.
    overlay.rows[0]->valueEntry->setText ("80", true);

    const auto origin = overlay.getPosition().toFloat();
    const auto panel = overlay.panel.toFloat();

    // The top-left corner, a point near the top-right, and a point on the left edge at mid-height
    // all count as on the panel.
    for (auto inside : { panel.getTopLeft(), panel.getTopLeft() + juce::Point<float> (panel.getWidth() - 1.0f, 2.0f),
                         juce::Point<float> (panel.getX() + 1.0f, panel.getCentreY()) })
    {
        mouse.click (origin + inside);
        EXPECT_TRUE (overlay.isVisible());
    }

    // getRight is one past the panel's last column, so this press is just outside it and closes
    // the panel.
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
    // The knob takes the kernel parameter by index, while rate is the host-state parameter with
    // the same id.
    KnobContainer knob (processor.getKernel().getParameterList().getParameter (ParameterIndex::Lfo1FreeRate), "rate", {});
    host.add (knob, { 100, 200, 90, 120 }, &state);

    // Settles any pending undo state before the history is cleared, so later checks see only what
    // the clicks cause.
    recordPendingUndo (state);
    undo.clearUndoHistory();
    ParameterActivity activity (processor, rate);
    const auto before = getPlainValue (rate);
    SyntheticMouse mouse (host);

    const auto onKnob = (knob.slider->getBounds().getCentre() + knob.getPosition()).toFloat();
    // The second argument makes this a right click, as the test's name says. It must produce
    // exactly one request to the host and open a single row titled from the knob's "rate".
    mouse.click (onKnob, true);
    pumpMessages();

    ASSERT_EQ (host.requests.size(), 1u);
    auto& overlay = host.controlEditor;
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.rows[0]->isVisible());
    EXPECT_FALSE (overlay.rows[1]->isVisible());
    EXPECT_EQ (overlay.rows[0]->titleLabel->getText(), "RATE");
    EXPECT_EQ (overlay.rows[0]->unitLabel->getText(), "");
    // The field shows the same text as the knob's look-and-feel.
    EXPECT_EQ (overlay.rows[0]->valueEntry->getText(), juce::String (knob.lookAndFeel.getValueText (*knob.slider)));

    // The press outside the panel (over the knob) only closes it.
    ASSERT_FALSE (overlay.panel.contains ((onKnob - overlay.getPosition().toFloat()).toInt()));
    mouse.click (onKnob);
    pumpMessages();
    EXPECT_FALSE (overlay.isVisible());

    // Settles pending undo again, so that a gesture the clicks might have left open would show up
    // in the undo check.
    recordPendingUndo (state);
    EXPECT_EQ (getPlainValue (rate), before);
    EXPECT_EQ (activity.changes, 0);
    EXPECT_EQ (activity.gestureBegins, 0);
    EXPECT_FALSE (undo.canUndo());
    // The left click that closes the panel reaches the overlay only, so no second request is made.
    EXPECT_EQ (host.requests.size(), 1u);
}
