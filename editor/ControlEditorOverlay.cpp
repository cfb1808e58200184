/*
 * Implements the control value editor: a panel of up to two rows over the page area. Each row
 * shows one host parameter's value as text and writes what is typed back to the parameter state.
 * makeControlEditorTargets turns a control's request into targets, and ControlEditorOverlay::show
 * hands one target to each row's setup. A row's commitValue or setToDefault writes through write
 * and then asks the overlay, its delegate, to hide. ControlValueText holds the locale-independent
 * number reading and formatting that custom-range rows use, and the unit shown for a parameter's
 * value kind.
 */
#include "editor/ControlEditorOverlay.h"

#include "core/LocaleFreeText.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIFonts.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 fieldColour = 0xff252525;   // the editor background brightened by 0.04
    constexpr juce::uint32 pressedColour = 0xff1d1d1d;
    constexpr juce::uint32 textColour = 0xffffffff;
    constexpr juce::uint32 defaultOutlineColour = 0xff808080;

    // Keeps font heights between 0.1 and 10000, so a row laid out at zero or tiny height still
    // gets a positive font height.
    float limitFontHeight (float height) { return juce::jlimit (0.1f, 10000.0f, height); }

    // Shared by the OK and default buttons, which differ only in the colour stored as
    // textColourOnId: the accent for OK, grey for the default button.
    void styleButton (juce::TextButton& button, juce::uint32 outline, juce::LookAndFeel& lookAndFeel)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (fieldColour));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (outline));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (pressedColour));
        button.setLookAndFeel (&lookAndFeel);
    }
}

std::vector<ControlEditorTarget> makeControlEditorTargets (const std::vector<ControlEditorParameterInfo>& entries,
                                                           juce::AudioProcessorValueTreeState& state)
{
    std::vector<ControlEditorTarget> targets;

    // Entries without a source parameter and ids the state doesn't hold are both skipped, so the
    // result can be shorter than entries or empty; an empty result makes show display nothing.
    for (const auto& entry : entries)
    {
        if (entry.parameter == nullptr)
            continue;

        if (auto* hostParameter = state.getParameter (juce::String (entry.parameter->id)))
            targets.push_back ({ hostParameter, entry });
    }

    return targets;
}

//==============================================================================
std::optional<double> ControlValueText::readNumber (const juce::String& text, const juce::String& unit)
{
    const auto s = text.toStdString();

    // The whole text is tried as a number first; only if that fails is a number followed by the
    // unit tried.
    if (const auto whole = localeFree::readNumber (s))
        return whole;

    // The unit shown beside the field may be typed after the number.
    double value = 0.0;
    size_t start = 0;

    // Leading ASCII blanks are skipped here because readNumberPrefix is given the text from the
    // first non-blank character, and its returned length counts from there.
    while (start < s.size() && localeFree::isAsciiSpace (s[start]))
        ++start;

    const auto length = localeFree::readNumberPrefix (std::string_view (s).substr (start), value);

    // With no unit there is nothing a trailing word could match, so only the whole-number form is
    // accepted. Example with unit "ms": "250 ms" reads a prefix of length 3, the rest "ms" matches
    // and 250 is returned; "250 s" fails the comparison.
    if (length == 0 || unit.isEmpty())
        return std::nullopt;

    // The rest starts just past the digits and is trimmed, so blanks between number and unit don't
    // matter; case is ignored, so "250 MS" also reads.
    const auto rest = juce::String::fromUTF8 (s.c_str() + start + length).trim();

    if (! localeFree::equalsIgnoringCase (rest, unit.trim()))
        return std::nullopt;

    return value;
}

juce::String ControlValueText::format (double value)
{
    // NaN and infinities format as an empty field rather than as text that readNumber would
    // refuse.
    if (! std::isfinite (value))
        return {};

    return localeFree::formatNumber (value, 6);
}

juce::String ControlValueText::getUnitText (const Parameter* parameter)
{
    if (parameter == nullptr)
        return {};

    // Kinds not listed, like a null parameter, give no unit, which leaves the unit label empty so
    // the field widens over its place in resized.
    switch (parameter->valueKind)
    {
        case 3:  return "%";
        case 4:  return "s";
        case 5:  return "ms";
        case 6:
        case 11: return juce::String::fromUTF8 ("\xc2\xb0");
        case 7:  return parameter->hasFlag (ParameterFlags::rateInHertz) ? "Hz" : "ms";
        case 8:  return "Hz";
        case 9:  return "st";
        case 10: return "dB";
        default: return {};
    }
}

//==============================================================================
ControlEditorParameter::ControlEditorParameter (juce::AudioProcessorValueTreeState& s)
    : titleLabel (std::make_unique<juce::Label>()),
      valueEntry (std::make_unique<juce::TextEditor>()),
      unitLabel (std::make_unique<juce::Label>()),
      okButton (std::make_unique<PushButton> ("OK")),
      defaultButton (std::make_unique<PushButton> ("Set to default value")),
      state (s)
{
    titleLabel->setColour (juce::Label::textColourId, juce::Colour (textColour));
    titleLabel->setJustificationType (juce::Justification::centred);

    valueEntry->setMultiLine (false);
    valueEntry->setColour (juce::TextEditor::backgroundColourId, juce::Colour (fieldColour));
    valueEntry->setColour (juce::TextEditor::outlineColourId, juce::Colour (textColour));
    valueEntry->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (defaultAccentColour));
    // Selecting all on focus lets a new value be typed over the shown one without clearing it
    // first.
    valueEntry->setSelectAllWhenFocused (true);
    valueEntry->setLookAndFeel (&lookAndFeel);

    unitLabel->setColour (juce::Label::textColourId, juce::Colour (textColour));
    unitLabel->setJustificationType (juce::Justification::left);

    styleButton (*okButton, defaultAccentColour, lookAndFeel);
    styleButton (*defaultButton, defaultOutlineColour, lookAndFeel);

    addAndMakeVisible (*titleLabel);
    addAndMakeVisible (*valueEntry);
    addAndMakeVisible (*okButton);
    addAndMakeVisible (*defaultButton);
    addAndMakeVisible (*unitLabel);

    // The OK button and the return key both go through commitValue, so refused text is handled the
    // same way for both.
    okButton->onClick = [this] { commitValue(); };
    valueEntry->onReturnKey = [this] { commitValue(); };
    defaultButton->onClick = [this] { setToDefault(); };
}

ControlEditorParameter::~ControlEditorParameter()
{
    // Clears the row's look and feel from each child it was set on, before any member is
    // destroyed.
    valueEntry->setLookAndFeel (nullptr);
    okButton->setLookAndFeel (nullptr);
    defaultButton->setLookAndFeel (nullptr);
}

bool ControlEditorParameter::showsRateAsPeriod() const
{
    // True for a rate without the rateInHertz flag; such a rate is shown and typed as 1000 divided
    // by the rate.
    return sourceParameter != nullptr && sourceParameter->valueKind == ValueKind::rate
        && ! sourceParameter->hasFlag (ParameterFlags::rateInHertz);
}

std::optional<double> ControlEditorParameter::toDisplayValue (float parameterValue) const
{
    auto v = parameterValue;

    // Example: a rate of 4 shows as 1000 / 4 = 250.
    if (showsRateAsPeriod())
    {
        if (v == 0.0f)
            return std::nullopt;   // a rate of 0 has no period

        v = 1000.0f / v;
    }

    // The custom range applies after the period step. Without a conversion function the mapping is
    // linear: 0.25 over a range of 0 to 100 shows as 25.
    if (hasCustomRange)
    {
        if (toDisplay != nullptr)
            toDisplay (rangeMin, rangeMax, &v, 1);
        else
            v = rangeMin + v * (rangeMax - rangeMin);
    }

    // A conversion function can yield a non-finite value; it is refused rather than shown.
    if (! std::isfinite (v))
        return std::nullopt;

    return (double) v;
}

std::optional<float> ControlEditorParameter::fromDisplayValue (double displayValue) const
{
    // The double is narrowed to float first, so a display value beyond float range becomes
    // infinite and is refused by the next check.
    auto v = (float) displayValue;

    if (! std::isfinite (v))
        return std::nullopt;

    // Example: a typed period of 250 gives a rate of 1000 / 250 = 4.
    if (showsRateAsPeriod())
    {
        // A period of 0 asks for the fastest rate there is.
        if (v == 0.0f)
            v = parameter != nullptr ? parameter->getNormalisableRange().end : sourceParameter->max;
        else
            v = 1000.0f / v;
    }

    // Linear mapping back: 25 over a range of 0 to 100 gives (25 - 0) / 100 = 0.25.
    if (hasCustomRange)
    {
        if (fromDisplay != nullptr)
            fromDisplay (rangeMin, rangeMax, &v, 1);
        else if (rangeMax != rangeMin)
            v = (v - rangeMin) / (rangeMax - rangeMin);
        else
            v = 0.0f;   // a range of one point: every display value is its one value
    }

    if (! std::isfinite (v))
        return std::nullopt;

    return v;
}

void ControlEditorParameter::setup (const ControlEditorTarget& target)
{
    // Rows are reused between shows, so everything the request decides is set again here; the
    // custom-range fields are only read while hasCustomRange is true.
    parameter = target.parameter;
    sourceParameter = target.info.parameter;
    hasCustomRange = target.info.hasCustomRange;

    if (hasCustomRange)
    {
        customDefault = target.info.defaultValue;
        unitText = target.info.labelText;
        rangeMin = target.info.rangeMin;
        rangeMax = target.info.rangeMax;
        fromDisplay = target.info.convertToValue;
        toDisplay = target.info.convertToDisplay;
    }

    // Cleared first, so a row whose value can't be shown starts with an empty field and counts any
    // typed text as an edit.
    shownText = {};

    if (hasCustomRange)
    {
        // A range of the control's own: a number in its units, the unit beside it.
        const auto display = parameter != nullptr ? toDisplayValue (getPlainValue (*parameter)) : std::nullopt;
        shownText = display.has_value() ? ControlValueText::format (*display) : juce::String();
    }
    else if (parameter != nullptr)
    {
        // The value as the control and the host show it ("3/16", "250ms", "On"), unit and all.
        shownText = sourceParameter != nullptr ? juce::String::fromUTF8 (sourceParameter->getText (getPlainValue (*parameter)).c_str())
                                               : parameter->getText (parameter->getValue(), 0);
    }

    // commitValue compares the field against shownText, so shownText must be exactly the text put
    // in the field here.
    valueEntry->setText (shownText, juce::sendNotification);

    titleLabel->setText (target.info.title, juce::dontSendNotification);
    unitLabel->setText (hasCustomRange ? (unitText.isNotEmpty() ? unitText : ControlValueText::getUnitText (sourceParameter))
                                       : juce::String(),
                        juce::dontSendNotification);

    // The field takes the unit's place when there is none beside it.
    resized();
    // This only takes effect if the row is already on screen; show focuses the first row again
    // once the overlay is visible.
    focusValue();
}

void ControlEditorParameter::focusValue()
{
    // The field is brought to the front without focus first. Focus is only asked for while it is
    // showing, because show sets up the rows before the overlay becomes visible.
    valueEntry->toFront (false);

    if (valueEntry->isShowing())
        valueEntry->grabKeyboardFocus();
}

bool ControlEditorParameter::commitValue()
{
    const auto text = valueEntry->getText();

    // The shown value is rounded, not what the parameter holds: only an edited field is
    // written.
    if (text != shownText)
    {
        const auto value = readValue (text);

        if (! value.has_value())
        {
            // Refused text stays in the field, focused and selected, so the next keystroke
            // replaces it. Nothing is written and the panel stays open.
            focusValue();
            valueEntry->selectAll();
            return false;
        }

        write (*value);
    }

    // This is reached with an unedited field too, so OK on an untouched value just closes the
    // panel.
    if (delegate != nullptr)
        delegate->closeControlEditor();

    return true;
}

std::optional<float> ControlEditorParameter::readValue (const juce::String& text) const
{
    if (hasCustomRange)
    {
        // The typed unit must match the unit label's text, whether that came from the request or
        // from getUnitText.
        const auto typed = ControlValueText::readNumber (text, unitLabel->getText());
        return typed.has_value() ? fromDisplayValue (*typed) : std::nullopt;
    }

    // Both parameters are needed: the source parameter reads the text, and the host parameter
    // gives the range to limit it to.
    if (parameter == nullptr || sourceParameter == nullptr)
        return std::nullopt;

    // The host's reader, whole text or nothing; a value beyond the range is limited to it,
    // as the host's value field does.
    const auto plain = sourceParameter->getValueForText (text.toStdString());

    if (! plain.has_value())
        return std::nullopt;

    const auto& range = parameter->getNormalisableRange();
    // Example: with a range of 0 to 100, the text "150" reads as 150 and is written as 100.
    return juce::jlimit (range.start, range.end, *plain);
}

void ControlEditorParameter::setToDefault()
{
    float value;

    // The default comes from the first source available: the request's custom default, then the
    // source parameter's, then the host's normalised default converted to a plain value. With none
    // of them nothing is written and the panel stays open.
    if (hasCustomRange)
        value = customDefault;
    else if (sourceParameter != nullptr)
        value = sourceParameter->defaultValue;
    else if (parameter != nullptr)
        value = parameter->convertFrom0to1 (parameter->getDefaultValue());
    else
        return;

    write (value);

    if (delegate != nullptr)
        delegate->closeControlEditor();
}

void ControlEditorParameter::write (float value)
{
    // Values here are plain, not normalised; a row without a host parameter writes nothing.
    if (parameter != nullptr)
        writeAsNewTransaction (state, *parameter, value);
}

void ControlEditorParameter::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The row is three equal bands: the title; then the field, unit and OK side by side; then the
    // default button. Each band is inset by 4 pixels.
    const auto c = h / 3;

    titleLabel->setBounds (0, 0, w, c);
    // The field is three sixths of the row wide with a unit beside it, four without. Example with
    // w = 300: with a unit the field spans 4 to 150 and the unit 154 to 200; without one the field
    // spans 4 to 200, up to OK at 204.
    valueEntry->setBounds (4, c + 4, (unitLabel->getText().isEmpty() ? 4 : 3) * w / 6 - 4, c - 8);
    unitLabel->setBounds (3 * w / 6 + 4, c + 4, w / 6 - 4, c - 8);
    okButton->setBounds (4 * w / 6 + 4, c + 4, 2 * w / 6 - 8, c - 8);
    defaultButton->setBounds (4, 2 * h / 3 + 4, w - 8, c - 8);

    titleLabel->setFont (UIFonts::light (limitFontHeight (0.25f * (float) h)));
    unitLabel->setFont (UIFonts::light (limitFontHeight (0.2f * (float) h)));
    valueEntry->applyFontToAllText (UIFonts::light (limitFontHeight (0.2f * (float) h)));
}

//==============================================================================
ControlEditorOverlay::ControlEditorOverlay (juce::AudioProcessorValueTreeState& state)
    : Overlay (0.95f)
{
    // Both rows are made once, hidden, with this overlay as their delegate; show only sets them up
    // again and reveals them.
    for (int i = 0; i < rowCount; ++i)
    {
        auto row = std::make_unique<ControlEditorParameter> (state);
        addAndMakeVisible (*row);
        row->setVisible (false);
        row->delegate = this;
        rows.push_back (std::move (row));
    }
}

ControlEditorOverlay::~ControlEditorOverlay() = default;

bool ControlEditorOverlay::show (std::vector<ControlEditorTarget> newTargets)
{
    // An empty list leaves the overlay as it was and returns false.
    if (newTargets.empty())
        return false;

    // Targets beyond the number of rows are dropped, so each remaining target has a row.
    if (newTargets.size() > rows.size())
        newTargets.erase (newTargets.begin() + (std::ptrdiff_t) rows.size(), newTargets.end());

    targets = std::move (newTargets);

    // Rows are set up from last to first, so the first row's setup, which brings its field to the
    // front and may take focus, runs last.
    for (auto j = (int) targets.size() - 1; j >= 0; --j)
    {
        rows[(size_t) j]->setup (targets[(size_t) j]);
        rows[(size_t) j]->setVisible (true);
    }

    // Rows left over from a longer earlier request are hidden.
    for (auto j = targets.size(); j < rows.size(); ++j)
        rows[j]->setVisible (false);

    // Layout runs after targets is set, because it makes one column per target.
    resized();
    setVisible (true);
    toFront (true);
    // Focus is asked for again now that the overlay is visible; the calls in setup may have found
    // it hidden.
    rows.front()->focusValue();
    return true;
}

void ControlEditorOverlay::closeControlEditor()
{
    // Hides the panel without writing; the rows keep their contents until the next show sets them
    // up.
    setVisible (false);
}

void ControlEditorOverlay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (defaultAccentColour).darker (2.0f));
    // The corner radius is 1.5% of the panel's height.
    g.fillRoundedRectangle (panel.toFloat(), 0.015f * (float) panel.getHeight());
}

void ControlEditorOverlay::resized()
{
    const auto n = (int) std::min (targets.size(), rows.size());

    // Before the first show there are no targets, and the previous layout, if any, is kept.
    if (n == 0)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    // Example for w = 1000: one row gives dx = 400 and a 200-wide panel; two rows give dx = 200
    // and a 600-wide panel, 300 per row. The panel always takes the middle 30% of the height.
    const auto dx = (int) (0.4 / n * w);
    const auto dy = (int) (0.35 * h);
    panel = { dx, dy, std::max (0, w - 2 * dx), std::max (0, h - 2 * dy) };

    // Rows share the panel's width equally, left to right in target order.
    for (auto i = n - 1; i >= 0; --i)
        rows[(size_t) i]->setBounds (panel.getX() + i * panel.getWidth() / n, panel.getY(), panel.getWidth() / n, panel.getHeight());
}
