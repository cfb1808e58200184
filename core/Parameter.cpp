/*
 * Implements the parameter model. ParameterTraits gathers range, kind, flags, choices, value
 * table, text function and mappings, and Parameter copies them when it is built. getText turns a
 * plain value into display text. getValueForText reads text back by trying choices, then the text
 * function, then toggle words, then a number with a unit the parameter accepts. SyncRateParameter
 * presents a list of tempo rates by index. ParameterList owns every entry in fixed index slots and
 * keeps a separate list of host parameters. All number text goes through the localeFree helpers,
 * so neither output nor parsing depends on the process locale.
 */
#include "core/Parameter.h"

#include "core/LocaleFreeText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
    // lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    int roundToInt (float v) { return (int) std::lround (v); }

    std::string fixed (double v, int decimals)
    {
        return localeFree::formatFixed (v, decimals);
    }

    // Decimals needed to show t exactly at six-decimal precision.
    int significantDecimals (float t)
    {
        // 0.25 gives "0.250000", whose last non-zero digit is two places past the point, so 2
        // decimals. 3.0 gives "3.000000", whose last non-zero character is the point itself, so 0.
        const auto text = fixed (t, 6);
        const auto point = text.find ('.');
        auto last = text.find_last_not_of ('0');

        if (point == std::string::npos || last <= point)
            return 0;

        return (int) (last - point);
    }

    std::string trim (const std::string& text)
    {
        auto begin = std::find_if_not (text.begin(), text.end(), localeFree::isAsciiSpace);
        // Searching backwards only down to begin keeps end at or after begin, so an all-space text
        // gives an empty string.
        auto end = std::find_if_not (text.rbegin(), std::string::const_reverse_iterator (begin), localeFree::isAsciiSpace).base();
        return std::string (begin, end);
    }

    bool equalsIgnoringCase (const std::string& a, const std::string& b)
    {
        return localeFree::equalsIgnoringCase (juce::String (a), juce::String (b));
    }

    // A number at the start of a text ("-.25", "1.5s", "+3 dB") and the unit after it, in
    // lower case; none without a number.
    struct NumberText
    {
        double value = 0.0;
        std::string unit;
    };

    std::optional<NumberText> readNumber (const std::string& text)
    {
        NumberText result;
        // The returned length is the number of characters consumed, and 0 means no number: "1.5s"
        // consumes 3 and leaves the unit "s"; "+3 dB" leaves "db".
        const auto length = localeFree::readNumberPrefix (text, result.value);

        if (length == 0)
            return std::nullopt;

        result.unit = localeFree::toLowerCase (juce::String (trim (text.substr (length)))).toStdString();
        return result;
    }

    // A plain value as a float: beyond a float's range (or a period of 0) its largest of that sign.
    float toFloat (double value)
    {
        // A period of 0 makes 1000 / 0 infinite, and the clamp turns that into the largest float.
        constexpr auto largest = (double) std::numeric_limits<float>::max();
        return (float) std::clamp (value, -largest, largest);
    }
}

//==============================================================================
ParameterBase::ParameterBase (int i, std::string identifier, int displayCount)
    : index (i), id (std::move (identifier)), displayValueCount (displayCount)
{
}

ParameterBase::~ParameterBase() = default;

//==============================================================================
ParameterSmoother::ParameterSmoother (bool smoothed, bool round)
    : ramp (smoothed ? std::make_unique<RampedValue> (0.0f) : nullptr), roundToInteger (round)
{
}

//==============================================================================
ParameterTraits::ParameterTraits (float mn, float mx, int kind, std::initializer_list<uint32_t> flagList, float s)
    : min (mn), max (mx), valueKind (kind), scale (s)
{
    // The flags are OR-ed together, so a repeated flag changes nothing.
    for (auto f : flagList)
        flags |= f;
}

ParameterTraits ParameterTraits::withMapping (BlockMapping plain, BlockMapping normalised) const
{
    // Each with- method returns a changed copy and leaves this one unchanged, so calls can be
    // chained on a temporary.
    auto copy = *this;
    copy.toPlain = plain;
    copy.toNormalised = normalised;
    return copy;
}

ParameterTraits ParameterTraits::withChoices (std::vector<std::string> texts) const
{
    auto copy = *this;
    copy.choices = std::move (texts);
    return copy;
}

ParameterTraits ParameterTraits::withValueTable (std::vector<float> table) const
{
    auto copy = *this;
    copy.valueTable = std::move (table);
    return copy;
}

ParameterTraits ParameterTraits::withTextFunction (std::function<std::string (int)> function) const
{
    auto copy = *this;
    copy.textFunction = std::move (function);
    return copy;
}

//==============================================================================
Parameter::Parameter (int i, std::string identifier, const ParameterTraits& traits, float defaultV, int displayCount)
    : ParameterBase (i, std::move (identifier), displayCount),
      min (traits.min), max (traits.max), defaultValue (defaultV),
      valueKind (traits.valueKind), flags (traits.flags), scale (traits.scale),
      valueTable (traits.valueTable), choices (traits.choices),
      modulationTargets (traits.modulationTargets),
      toPlain (traits.toPlain), toNormalised (traits.toNormalised),
      textFunction (traits.textFunction),
      smoother ((traits.flags & ParameterFlags::unsmoothed) == 0,
                traits.valueKind == ValueKind::integer && traits.valueTable.empty())
{
    if (id.find (':') != std::string::npos)
        throw std::invalid_argument ("parameter ids never contain ':'");
}

std::string Parameter::getText (float v) const
{
    // The index-based forms use v rounded, so 2.6 reads entry 3. They are tried in this order:
    // choices, text function, value table. The choices and the table use at(), which throws for an
    // index outside them.
    const int i = roundToInt (v);

    if (! choices.empty())
        return choices.at ((size_t) i);

    if (textFunction)
        return textFunction (i);

    if (! valueTable.empty())
    {
        const auto t = valueTable.at ((size_t) i);
        // A table value shows only the decimals it needs: 0.125 shows "0.125" and 2.0 shows "2".
        return fixed (t, significantDecimals (t));
    }

    switch (valueKind)
    {
        case ValueKind::number:       return formatNumber (v, 1);
        case ValueKind::integer:      return formatNumber (v, 0);
        case ValueKind::toggle:       return i == 1 ? "On" : "Off";
        case ValueKind::percent:      return formatNumber (v, 0) + "%";
        case ValueKind::seconds:      return formatNumber (v, 1) + "s";
        // For a range reaching 1 or more, 250 gives "250ms" and 1500 gives "1.5s".
        case ValueKind::milliseconds: return v < 1000.0f ? formatNumber (v, 0) + "ms" : formatNumber (v / 1000.0f, 1) + "s";
        case ValueKind::degrees:      return formatNumber (v, 0) + "\xc2\xb0";
        case ValueKind::rate:
        {
            if (hasFlag (ParameterFlags::rateInHertz))
                return formatNumber (v, 2) + "Hz";

            // The value is in hertz but is shown as a period: 8 Hz gives "125ms", and 0.25 Hz
            // gives 4000 ms, shown as "4.0s".
            const double period = 1000.0 / (double) v;
            return period < 1000.0 ? formatNumber ((float) period, 0) + "ms"
                                   : formatNumber ((float) (period / 1000.0), 1) + "s";
        }
        // Below a magnitude of 10 one decimal is kept: 4.5 gives "4.5Hz" and 440 gives "440Hz".
        case ValueKind::frequency:    return formatNumber (v, (v >= 10.0f || v <= -10.0f) ? 0 : 1) + "Hz";
        case ValueKind::decibels:     return formatNumber (v, 0) + "dB";
        default:                      return formatNumber (v, 1);
    }
}

std::optional<float> Parameter::getValueForText (const std::string& text) const
{
    const auto trimmed = trim (text);

    // Choices match without regard to case, so "off" finds "Off".
    for (size_t i = 0; i < choices.size(); ++i)
        if (equalsIgnoringCase (choices[i], trimmed))
            return (float) i;

    // Every integer in the range is tried: a range of -2.5..3.5 tries -2 to 3, one text call each.
    if (textFunction)
        for (auto i = (int) std::ceil (min); i <= (int) std::floor (max); ++i)
            if (equalsIgnoringCase (textFunction (i), trimmed))
                return (float) i;

    if (valueKind == ValueKind::toggle)
    {
        if (equalsIgnoringCase (trimmed, "On"))
            return 1.0f;

        if (equalsIgnoringCase (trimmed, "Off"))
            return 0.0f;
    }

    const auto number = readNumber (trimmed);

    // A number followed by a unit the parameter neither shows nor converts is rejected as a whole.
    if (! number.has_value() || ! readsUnit (number->unit))
        return std::nullopt;

    // Beyond the table's ends, the end's entry.
    if (! valueTable.empty())
    {
        // For a table the text is a table value, not an index. It is clamped to the table's
        // extremes, then turned into the index of the nearest entry: with {0.25, 0.5, 1, 2}, "0.7"
        // gives 1 and "5" gives 3.
        const auto [lowest, highest] = std::minmax_element (valueTable.begin(), valueTable.end());
        return nearestValueIndex ((float) std::clamp (number->value, (double) *lowest, (double) *highest), 0.0f);
    }

    // A rate given as a period ("125ms", "4.0s") is turned back into hertz.
    if (number->unit == "ms")
    {
        if (valueKind == ValueKind::rate)
            return toFloat (1000.0 / number->value);

        // A seconds parameter reads "250ms" as 0.25.
        if (valueKind == ValueKind::seconds)
            return toFloat (number->value / 1000.0);
    }
    else if (number->unit == "s")
    {
        if (valueKind == ValueKind::rate)
            return toFloat (1.0 / number->value);

        // A milliseconds parameter reads "1.5s" as 1500.
        if (valueKind == ValueKind::milliseconds)
            return toFloat (number->value * 1000.0);
    }

    // Units such as "hz" or "db" only pass the check; the number itself is taken as typed.
    return toFloat (number->value);
}

bool Parameter::readsUnit (const std::string& unit) const
{
    // All three time kinds accept both "ms" and "s", because getValueForText converts between
    // them.
    const auto isTime = valueKind == ValueKind::rate || valueKind == ValueKind::seconds || valueKind == ValueKind::milliseconds;

    if (unit.empty() || (isTime && (unit == "ms" || unit == "s")) || (valueKind == ValueKind::rate && unit == "hz"))
        return true;

    // The unit of the texts it shows ("dB", "%"). Any other text after the number ("3 sec",
    // "0x1p3", whose number is only its "0") would read the number as another value.
    for (const auto v : { min, max, defaultValue })
    {
        // The texts shown at min, max and default give the accepted units: a decibels parameter
        // shows something like "-60dB", so the lower-cased "db" is read.
        const auto text = getText (v);
        double shown = 0.0;

        if (const auto length = localeFree::readNumberPrefix (text, shown); length > 0
            && localeFree::toLowerCase (juce::String (trim (text.substr (length)))).toStdString() == unit)
            return true;
    }

    return false;
}

std::string Parameter::formatNumber (float v, int decimals) const
{
    // For a range inside (-1, 1), every value shows two decimals and drops its leading digit: 0.25
    // gives ".25" and -0.5 gives "-.50".
    const bool belowOne = std::abs (min) < 1.0f && std::abs (max) < 1.0f;
    auto text = fixed (v, belowOne ? 2 : decimals);

    if (belowOne)
    {
        const size_t digit = (! text.empty() && text[0] == '-') ? 1 : 0;

        if (digit < text.size())
            text.erase (digit, 1);
    }

    return text;
}

float Parameter::nearestValueIndex (float value, float current) const
{
    // If current already names an entry equal to value it is kept, so a repeated table value keeps
    // the index already chosen; a negative current converts to a huge index and fails the bound
    // check.
    const auto currentIndex = (size_t) (int) current;

    if (currentIndex < valueTable.size() && valueTable[currentIndex] == value)
        return current;

    if (valueTable.empty())
        return 0.0f;

    float previousDistance = std::abs (valueTable[0] - value);

    if (previousDistance == 0.0f)
        return 0.0f;

    // Walks forward while the distance shrinks and returns the entry before the first one where it
    // doesn't, so the nearest entry is found when the table runs in one direction; on a tie the
    // lower index wins.
    for (size_t i = 1; i < valueTable.size(); ++i)
    {
        const auto distance = std::abs (valueTable[i] - value);

        if (distance == 0.0f)
            return (float) i;

        if (! (distance < previousDistance))
            return (float) (i - 1);

        previousDistance = distance;
    }

    return (float) (valueTable.size() - 1);
}

float Parameter::toPlainValue (float normalised) const
{
    if (toPlain != nullptr)
    {
        // The mapping converts a block of values in place; here the block holds one value.
        toPlain (min, max, &normalised, 1);
        return normalised;
    }

    return min + (max - min) * normalised;
}

float Parameter::toNormalisedValue (float plain) const
{
    if (toNormalised != nullptr)
    {
        toNormalised (min, max, &plain, 1);
        return plain;
    }

    // An empty or inverted range maps to 0 instead of dividing by zero or by a negative span.
    return max > min ? (plain - min) / (max - min) : 0.0f;
}

//==============================================================================
SyncRateParameter::SyncRateParameter (int i, std::string identifier, const RateSet& rateSet, Rate defaultRate)
    : Parameter (i, std::move (identifier), makeTraits (rateSet), positionOf (rateSet.rates, defaultRate), 0),
      rates (rateSet.rates)
{
}

ParameterTraits SyncRateParameter::makeTraits (const RateSet& rateSet)
{
    // In mode 0 the index is stepped without smoothing. In other modes each rate's fraction
    // becomes a table entry, so 3/4 gives 0.75, and the index is smoothed but, because a table
    // exists, not rounded to an integer.
    ParameterTraits p (0.0f, (float) rateSet.rates.size() - 1.0f, ValueKind::integer);

    if (rateSet.mode == 0)
    {
        p.flags |= ParameterFlags::unsmoothed;
    }
    else
    {
        for (auto [n, d] : rateSet.rates)
            p.valueTable.push_back ((float) n / (float) d);
    }

    return p;
}

float SyncRateParameter::positionOf (const std::vector<Rate>& rates, Rate rate)
{
    for (size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == rate)
            return (float) i;

    // A default missing from the list gives rates.size(), one past the last index.
    return (float) rates.size();
}

std::string SyncRateParameter::getText (float v) const
{
    return rateToText (rates.at ((size_t) roundToInt (v)));
}

std::optional<float> SyncRateParameter::getValueForText (const std::string& text) const
{
    const auto trimmed = trim (text);

    // Rate texts such as "1bar", "3/16" or "Off" are tried first. Otherwise the base parsing
    // applies, which in a table mode reads "0.75" as the nearest rate.
    for (size_t i = 0; i < rates.size(); ++i)
        if (equalsIgnoringCase (rateToText (rates[i]), trimmed))
            return (float) i;

    return Parameter::getValueForText (trimmed);
}

std::string SyncRateParameter::rateToText (Rate rate)
{
    const auto [n, d] = rate;

    // A numerator of 0 means off, and a denominator of 1 means whole bars: (1,1) gives "1bar",
    // (2,1) gives "2bars" and (3,16) gives "3/16".
    if (n == 0)
        return "Off";

    if (d == 1)
        return n == 1 ? "1bar" : std::to_string (n) + "bars";

    return std::to_string (n) + "/" + std::to_string (d);
}

//==============================================================================
ParameterList::ParameterList (int slotCount)
{
    // The slot count is fixed here; registering an index outside it throws from at().
    byIndex.resize ((size_t) slotCount);
    parametersByIndex.resize ((size_t) slotCount, nullptr);
}

ParameterList::~ParameterList() = default;

ParameterBase& ParameterList::getEntry (int index) const
{
    if (auto* entry = findEntry (index))
        return *entry;

    throw std::out_of_range ("no parameter at index " + std::to_string (index));
}

ParameterBase* ParameterList::findEntry (int index) const noexcept
{
    return index >= 0 && (size_t) index < byIndex.size() ? byIndex[(size_t) index].get() : nullptr;
}

Parameter* ParameterList::getParameter (int index) const
{
    return index >= 0 && (size_t) index < parametersByIndex.size() ? parametersByIndex[(size_t) index] : nullptr;
}

Parameter* ParameterList::findParameter (const std::string& id) const
{
    // This is a linear search over host parameters only, so entries added only through
    // registerEntry are not found.
    for (auto* p : hostParameters)
        if (p->id == id)
            return p;

    return nullptr;
}

float ParameterList::getCurrentValue (int index) const
{
    // Returns 0 for an index with no slot, or whose slot holds an entry that is not a Parameter.
    if (auto* p = getParameter (index))
        return p->smoother.getCurrentValue();

    return 0.0f;
}

void ParameterList::registerParameter (std::unique_ptr<Parameter> parameter)
{
    // The raw pointer is taken before the move; ownership passes to byIndex.
    hostParameters.push_back (parameter.get());
    registerEntry (std::move (parameter));
}

void ParameterList::registerEntry (std::unique_ptr<ParameterBase> entry)
{
    const auto index = (size_t) entry->index;
    auto& slot = byIndex.at (index);
    // dynamic_cast gives null for entries that are not a Parameter, so getParameter returns null
    // for their index.
    parametersByIndex[index] = dynamic_cast<Parameter*> (entry.get());
    slot = std::move (entry);
}
