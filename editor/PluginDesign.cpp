/*
 * Provides the whole-number conversions, dimming rules, show/hide switches and the lookups of an
 * editor design. Listeners push parameter values into rules and switches through receive(), and
 * the editor's timer later applies them. A design's pages and control map stay empty until
 * initialise() fills them, so every lookup here depends on that call.
 */
#include "editor/PluginDesign.h"

#include <algorithm>
#include <set>

namespace
{
    // The int a float names, without the undefined conversion of values that no int holds.
    int toInt (double value) noexcept
    {
        // NaN compares false against both bounds, so clamp alone would not catch it.
        if (std::isnan (value))
            return 0;

        // Clamping in double before the cast keeps the conversion defined; for example, 3e9
        // becomes the largest int and minus infinity the smallest.
        return (int) std::clamp (value, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    }
}

int wholeValueTowardZero (float value) noexcept
{
    // Example: -2.7 gives -2 here, while wholeValueRounded gives -3; std::round sends halves away
    // from zero, so 2.5 gives 3.
    return toInt (std::trunc ((double) value));
}

int wholeValueRounded (float value) noexcept
{
    return toInt (std::round ((double) value));
}

//==============================================================================
ControlRuleCondition::ControlRuleCondition (int index, std::vector<int> v)
    : parameterIndex (index), values (std::move (v))
{
}

// std::atomic cannot be copied, so the copy loads the other's value and starts a fresh atomic with
// it; the vector of conditions needs this to copy them.
ControlRuleCondition::ControlRuleCondition (const ControlRuleCondition& other)
    : parameterIndex (other.parameterIndex), values (other.values), currentValue (other.currentValue.load())
{
}

ControlRuleCondition& ControlRuleCondition::operator= (const ControlRuleCondition& other)
{
    parameterIndex = other.parameterIndex;
    values = other.values;
    currentValue.store (other.currentValue.load());
    return *this;
}

// Example with no values: a value of -1 holds in all-mode (not 0) but not in any-mode (not above
// 0).
bool ControlRuleCondition::holds (bool anyMode) const noexcept
{
    const int value = currentValue.load();

    if (values.empty())
        return anyMode ? value > 0 : value != 0;

    return std::find (values.begin(), values.end(), value) != values.end();
}

//==============================================================================
ControlRule::ControlRule (std::vector<ControlRuleCondition> c, std::vector<int> targets)
    : conditions (std::move (c)), targetParameterIndices (std::move (targets))
{
}

bool ControlRule::receive (int parameterIndex, int value) noexcept
{
    for (auto& condition : conditions)
        if (condition.parameterIndex == parameterIndex)
        {
            condition.currentValue.store (value);
            dirty.store (true);
            return true;
        }

    return false;
}

// With no conditions, any-mode never holds, so its targets stay dimmed, and all-mode always holds.
bool ControlRule::isEnabled() const noexcept
{
    if (anyMode)
        return std::any_of (conditions.begin(), conditions.end(), [] (const auto& c) { return c.holds (true); });

    return std::all_of (conditions.begin(), conditions.end(), [] (const auto& c) { return c.holds (false); });
}

//==============================================================================
ControlSwitch::ControlSwitch (int index, std::vector<std::vector<int>> g)
    : parameterIndex (index), groups (std::move (g))
{
}

bool ControlSwitch::receive (int index, int value) noexcept
{
    if (index != parameterIndex)
        return false;

    currentValue.store (value);
    dirty.store (true);
    return true;
}

// Example: with two groups, a value of 2 or -1 shows nothing.
bool ControlSwitch::isShown (int index) const noexcept
{
    const int value = currentValue.load();

    if (value < 0 || (size_t) value >= groups.size())
        return false;

    const auto& group = groups[(size_t) value];
    return std::find (group.begin(), group.end(), index) != group.end();
}

//==============================================================================
PluginDesign::PluginDesign (int width, int height, float smallest, float largest)
    : baseWidth (width), baseHeight (height), minScale (smallest), maxScale (largest)
{
}

PluginDesign::~PluginDesign() = default;

juce::Colour PluginDesign::getColourForName (const std::string& name)
{
    return juce::Colour (name == "None" ? 0xff1d1d1d : 0xffeee2df);
}

// Each call replaces both the pages and the control map; descriptor pointers from earlier calls
// then no longer point into the map.
void PluginDesign::initialise()
{
    pages = createPages();
    controlMap = createControlMap();
}

// The pointer leads into controlMap and stays valid only while the map is not replaced.
const ControlDescriptor* PluginDesign::findDescriptor (int parameterIndex) const
{
    const auto found = controlMap.find (parameterIndex);
    return found != controlMap.end() ? &found->second : nullptr;
}

bool PluginDesign::hasControl (int parameterIndex) const
{
    const auto* descriptor = findDescriptor (parameterIndex);
    return descriptor != nullptr && descriptor->hasControl();
}

// Null entries are skipped; a section placed on two pages is listed twice.
std::vector<Section*> PluginDesign::getSections() const
{
    std::vector<Section*> sections;

    for (auto* page : pages)
        for (const auto& entry : page->entries)
            if (entry.section != nullptr)
                sections.push_back (entry.section);

    return sections;
}

// Each call rebuilds the section list and asks every section for its indices, so its cost grows
// with the whole design.
Section* PluginDesign::findSection (int parameterIndex) const
{
    for (auto* section : getSections())
    {
        const auto indices = section->getParameterIndices();

        if (std::find (indices.begin(), indices.end(), parameterIndex) != indices.end())
            return section;
    }

    return nullptr;
}

// Example: with 3 pages, 5 and -1 both give 0.
int PluginDesign::validPageIndex (int index) const noexcept
{
    return index >= 0 && (size_t) index < pages.size() ? index : 0;
}

std::vector<int> PluginDesign::findIndicesWithoutControl()
{
    // The set drops duplicate indices and sorts them, so the result is ascending with each index
    // once.
    std::set<int> named;

    for (auto* section : getSections())
        for (auto index : section->getParameterIndices())
            named.insert (index);

    for (auto* rule : getRules())
        named.insert (rule->targetParameterIndices.begin(), rule->targetParameterIndices.end());

    for (auto* controlSwitch : getSwitches())
        for (const auto& group : controlSwitch->groups)
            named.insert (group.begin(), group.end());

    std::vector<int> missing;

    // A parameter without a descriptor, or with typeCode -1 and no prebuilt control, counts as
    // missing.
    for (auto index : named)
        if (! hasControl (index))
            missing.push_back (index);

    return missing;
}

// Integer division: 60 fps gives 16 ms, and a rate of 0, a negative rate or one above 1000 gives
// 0.
int PluginDesign::getTimerInterval()
{
    const int rate = getFrameRate();
    return rate < 1 ? 0 : 1000 / rate;
}
