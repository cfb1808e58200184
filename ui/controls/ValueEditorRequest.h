#pragma once

#include "ui/controls/UIContainer.h"

#include <string>
#include <utility>
#include <vector>

// Asks a container's owner for the value editor of several parameters at once, one row
// each, titled from its id: the right click of a control that edits more than one
// parameter. Other presses, and a container without owner, ask nothing.
inline void requestValueEditorRows (UIContainer& container, const juce::MouseEvent& e,
                                    std::initializer_list<std::pair<std::string, Parameter*>> rows)
{
    if (! e.mods.isRightButtonDown() || container.delegate == nullptr)
        return;

    std::vector<ControlEditorParameterInfo> entries;

    for (const auto& [id, parameter] : rows)
        entries.emplace_back (juce::String::fromUTF8 (makeDisplayName (id).c_str()), parameter);

    container.delegate->showControlEditor (std::move (entries));
}
