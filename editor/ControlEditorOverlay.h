#pragma once

#include "editor/Overlays.h"
#include "editor/PresetButtonLookAndFeel.h"
#include "ui/controls/ButtonLookAndFeel.h"
#include "ui/controls/UIContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

// One row request of the control value editor: the host parameter the row writes and the
// control's request (title, source parameter, optional display range and conversions).
struct ControlEditorTarget
{
    juce::RangedAudioParameter* parameter = nullptr;
    ControlEditorParameterInfo info;
};

// The targets for a control's request: each entry with a parameter that the state holds
// (by id), in order. Entries without one (display-only values) are dropped.
std::vector<ControlEditorTarget> makeControlEditorTargets (const std::vector<ControlEditorParameterInfo>& entries,
                                                           juce::AudioProcessorValueTreeState& state);

// How the value editor reads and writes its text.
namespace ControlValueText
{
    // The whole text as a number (localeFree's reader: "." as decimal point in any locale,
    // blanks around it), optionally followed by the unit given ("250 ms"). Nothing for any
    // other text: "12abc", "6,5", "abc", "", "nan", "inf", "1e999".
    std::optional<double> readNumber (const juce::String& text, const juce::String& unit = {});

    // Up to six significant digits, "." as decimal point, independent of the locale:
    // 250, 0.5, 1234.57, 1e+06. Empty for a value that is not finite.
    juce::String format (double value);

    // The unit shown beside the value for a parameter's value kind.
    juce::String getUnitText (const Parameter* parameter);
}

// Told by a row when it has written its value.
class ControlEditorParameterDelegate
{
public:
    virtual ~ControlEditorParameterDelegate() = default;
    virtual void closeControlEditor() = 0;
};

// One row of the value editor: title, value field, unit, "OK" and "Set to default value".
//
// The field shows the parameter's value as its control and the host show it, unit and all
// ("3/16", "250ms", "9984Hz", "On", a destination's name), and reads what is typed with
// the parameter's own reader, the one the host's value field uses: the whole text, with
// the units, note values and names the parameter shows, numbers as under the C locale; a
// value beyond the range is limited to it. A custom range shows a number in its own units
// with its unit beside the field, and reads a number (and that unit). "OK" or the return
// key writes the typed value, "Set to default value" the default; each write is one undo
// step. An unedited field writes nothing; text the reader can't take whole writes nothing
// and keeps the row open.
class ControlEditorParameter : public juce::Component
{
public:
    explicit ControlEditorParameter (juce::AudioProcessorValueTreeState& state);
    ~ControlEditorParameter() override;

    void setup (const ControlEditorTarget& target);

    // Writes the typed value; false (and the row stays open) when the text is refused.
    bool commitValue();
    void setToDefault();

    // Gives the value field the keyboard focus (which selects its text).
    void focusValue();

    void resized() override;

    // Display value of a parameter value, and parameter value of a display value, for the
    // row as set up. Nothing when there is no finite result.
    std::optional<double> toDisplayValue (float parameterValue) const;
    std::optional<float> fromDisplayValue (double displayValue) const;

    PresetButtonLookAndFeel lookAndFeel;

    ControlEditorParameterDelegate* delegate = nullptr;
    juce::RangedAudioParameter* parameter = nullptr;
    Parameter* sourceParameter = nullptr;
    bool hasCustomRange = false;
    float customDefault = 0.0f;
    juce::String unitText;
    float rangeMin = 0.0f, rangeMax = 0.0f;
    ConversionFunction fromDisplay = nullptr;
    ConversionFunction toDisplay = nullptr;

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::TextEditor> valueEntry;
    std::unique_ptr<juce::Label> unitLabel;
    std::unique_ptr<PushButton> okButton;
    std::unique_ptr<PushButton> defaultButton;

private:
    bool showsRateAsPeriod() const;
    // The plain value the text names for the row as set up, or nothing.
    std::optional<float> readValue (const juce::String& text) const;
    void write (float value);

    juce::AudioProcessorValueTreeState& state;

    // The text setup put in the field: the field counts as edited once it differs.
    juce::String shownText;

    JUCE_DECLARE_NON_COPYABLE (ControlEditorParameter)
};

// The control value editor: a panel of one or two rows (a control and its partner, such
// as the filter pad's cutoff and resonance) over the page area.
//
// The editor makes it once, with the processor's parameter state, adds it hidden and
// gives it the page area; a control's right click reaches show. A press outside the
// panel closes it without writing.
class ControlEditorOverlay : public Overlay,
                             public ControlEditorParameterDelegate
{
public:
    static constexpr int rowCount = 2;

    explicit ControlEditorOverlay (juce::AudioProcessorValueTreeState& state);
    ~ControlEditorOverlay() override;

    // Sets up one row per target (at most rowCount; further targets are left out), lays
    // the panel out and shows it in front with the first value field focused. An empty
    // list shows nothing. Returns whether the overlay is shown.
    bool show (std::vector<ControlEditorTarget> newTargets);

    void closeControlEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::vector<std::unique_ptr<ControlEditorParameter>> rows;
    std::vector<ControlEditorTarget> targets;
};
