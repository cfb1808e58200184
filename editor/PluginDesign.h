#pragma once

#include "editor/Page.h"
#include "editor/Section.h"
#include "ui/controls/UIContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// How to build the control of one parameter.
struct ControlDescriptor
{
    ControlDescriptor() = default;
    ControlDescriptor (std::string title, int typeCode, std::vector<int> linkedParameterIndices,
                       std::vector<std::string> labels, std::vector<bool> styleFlags, std::vector<double> values)
        : title (std::move (title)), typeCode (typeCode), linkedParameterIndices (std::move (linkedParameterIndices)),
          labels (std::move (labels)), styleFlags (std::move (styleFlags)), values (std::move (values))
    {
    }

    // A descriptor that builds a control (or binds a prebuilt one).
    bool hasControl() const noexcept { return typeCode >= 0 || prebuilt != nullptr; }

    std::string title;                        // caption; the control shows it upper-cased
    int typeCode = -1;                        // container builder code; -1: no control
    std::vector<int> linkedParameterIndices;  // further parameters the control edits or shows
    std::vector<std::string> labels;          // option texts; empty: the control's own
    std::vector<bool> styleFlags { false, false };   // accent tick at the left, at the right edge
    std::vector<double> values;               // numbers some kinds take; colours as whole numbers (ARGB)
    juce::Colour colour { 0xff000000 };      // the colour of the section that holds the control
    UIContainer* prebuilt = nullptr;          // an existing control to bind instead of building one
};

// Whole parameter values as the rules and switches see them. A listener hands over the
// value cut toward zero, a fresh read rounds it; values that are no number count as 0.
int wholeValueTowardZero (float value) noexcept;
int wholeValueRounded (float value) noexcept;

// One condition of a dimming rule: with no values it holds while the parameter is not 0
// (above 0 in any-mode), else while the parameter's value is one of the values.
//
// currentValue is written by parameter listeners on any thread and read by the editor's
// timer, so it is atomic.
struct ControlRuleCondition
{
    ControlRuleCondition (int parameterIndex, std::vector<int> values);
    ControlRuleCondition (const ControlRuleCondition& other);
    ControlRuleCondition& operator= (const ControlRuleCondition& other);

    bool holds (bool anyMode) const noexcept;

    int parameterIndex;
    std::vector<int> values;
    std::atomic<int> currentValue { 0 };
};

// Dims its targets unless all its conditions hold (any one of them in any-mode).
//
// A parameter listener on any thread stores a condition's value and then sets `dirty`;
// the editor's timer takes the flag (reads and clears it at once) before it reads the
// values, so a change arriving while the rule is applied leaves it dirty for the next
// tick. Nothing here allocates or locks after construction.
class ControlRule
{
public:
    ControlRule (std::vector<ControlRuleCondition> conditions, std::vector<int> targetParameterIndices);

    // Listener side: the first condition on this parameter takes the value and the rule
    // becomes dirty. False when no condition watches the parameter.
    bool receive (int parameterIndex, int value) noexcept;

    // Every condition takes the current value of its parameter, valueOf (index) returning
    // the plain value; the rule becomes dirty.
    template <typename ValueOf>
    void refreshFrom (ValueOf&& valueOf)
    {
        for (auto& condition : conditions)
            condition.currentValue.store (wholeValueRounded ((float) valueOf (condition.parameterIndex)));

        dirty.store (true);
    }

    bool isEnabled() const noexcept;

    // Timer side: when the rule was dirty, calls setDimmed (targetIndex, dimmed) for every
    // target in order and returns true; else does nothing.
    template <typename SetDimmed>
    bool applyIfDirty (SetDimmed&& setDimmed)
    {
        if (! dirty.exchange (false))
            return false;

        const bool dimmed = ! isEnabled();

        for (auto target : targetParameterIndices)
            setDimmed (target, dimmed);

        return true;
    }

    std::vector<ControlRuleCondition> conditions;
    std::vector<int> targetParameterIndices;
    bool anyMode = false;
    std::atomic<bool> dirty { false };

private:
    JUCE_DECLARE_NON_COPYABLE (ControlRule)
};

// Of the controls named in its groups, shows those of the group the selector parameter's
// value picks (group g for value g); a control may stand in several groups. A value
// without a group hides them all. Shared between threads as ControlRule is.
class ControlSwitch
{
public:
    ControlSwitch (int parameterIndex, std::vector<std::vector<int>> groups);

    // Listener side: stores the value and marks the switch dirty when it watches the parameter.
    bool receive (int parameterIndex, int value) noexcept;

    template <typename ValueOf>
    void refreshFrom (ValueOf&& valueOf)
    {
        currentValue.store (wholeValueRounded ((float) valueOf (parameterIndex)));
        dirty.store (true);
    }

    // Whether the control of this parameter is shown at the current value.
    bool isShown (int index) const noexcept;

    // Timer side: when the switch was dirty, hides every control named in any group, then
    // shows the current group, through setVisible (index, visible); returns true.
    template <typename SetVisible>
    bool applyIfDirty (SetVisible&& setVisible)
    {
        if (! dirty.exchange (false))
            return false;

        const int value = currentValue.load();

        for (const auto& group : groups)
            for (auto index : group)
                setVisible (index, false);

        if (value >= 0 && (size_t) value < groups.size())
            for (auto index : groups[(size_t) value])
                setVisible (index, true);

        return true;
    }

    int parameterIndex;
    std::vector<std::vector<int>> groups;
    std::atomic<bool> dirty { false };
    std::atomic<int> currentValue { 0 };

private:
    JUCE_DECLARE_NON_COPYABLE (ControlSwitch)
};

// The layout description of an editor: which control each parameter gets, how the
// controls are arranged in sections and pages, the dimming rules and show/hide switches,
// the window's base size and scale limits, the refresh rate and the preset categories.
// A product derives from it.
//
// The concrete design owns its pages, sections, rules and switches; they live as long
// as the design, which the editor deletes after its controls.
class PluginDesign
{
public:
    PluginDesign (int baseWidth, int baseHeight, float minScale, float maxScale);
    virtual ~PluginDesign();

    virtual std::vector<ControlRule*> getRules() { return {}; }
    virtual std::vector<ControlSwitch*> getSwitches() { return {}; }

    // The colour of a dropdown item that names no parameter: "None" takes the editor
    // background, anything else the light neutral.
    virtual juce::Colour getColourForName (const std::string& name);

    // Frames per second of the editor's refresh timer.
    virtual int getFrameRate() { return 60; }

    virtual std::vector<Page*> createPages() = 0;
    virtual std::map<int, ControlDescriptor> createControlMap() = 0;

    virtual juce::Image getHeaderExtraA() { return {}; }
    virtual juce::Image getHeaderExtraB() { return {}; }
    virtual juce::XmlElement* getHeaderImage() { return nullptr; }
    virtual std::vector<juce::String> getPresetCategories() { return {}; }
    virtual bool hasPresetPackInfo() { return false; }

    // Fills the pages and the control map. Called once by the editor before it builds
    // any control.
    void initialise();

    // The descriptor of a parameter, or null when it has none.
    const ControlDescriptor* findDescriptor (int parameterIndex) const;

    // Whether the parameter gets a control.
    bool hasControl (int parameterIndex) const;

    // Every section of every page, in page and entry order.
    std::vector<Section*> getSections() const;

    // The first section (in page and entry order) that places the parameter, or null.
    Section* findSection (int parameterIndex) const;

    // A page index that names a page: the index itself, else 0.
    int validPageIndex (int index) const noexcept;

    // Parameter indices that a cell, an alternate, a rule target or a switch group names
    // but that have no control; empty for a sound design.
    std::vector<int> findIndicesWithoutControl();

    // Refresh timer interval in milliseconds (0: no timer).
    int getTimerInterval();

    std::vector<Page*> pages;
    std::map<int, ControlDescriptor> controlMap;
    const int baseWidth;
    const int baseHeight;
    const float minScale;
    const float maxScale;

private:
    JUCE_DECLARE_NON_COPYABLE (PluginDesign)
};
