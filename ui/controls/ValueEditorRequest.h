#pragma once

#include "ui/controls/UIContainer.h"

#include <string>
#include <vector>

// Asks a container's owner for the value editor of several parameters at once, one row
// each, titled from its id (a missing parameter gives an untitled row, which the editor
// drops): the right click of a control that edits more than one parameter. Other
// presses, and a container without owner, ask nothing.
inline void requestValueEditorRows (UIContainer& container, const juce::MouseEvent& e,
                                    std::initializer_list<Parameter*> rows)
{
    if (! e.mods.isRightButtonDown() || container.delegate == nullptr)
        return;

    std::vector<ControlEditorParameterInfo> entries;

    for (auto* parameter : rows)
        entries.emplace_back (juce::String::fromUTF8 (makeDisplayName (parameter != nullptr ? parameter->id : std::string()).c_str()),
                              parameter);

    container.delegate->showControlEditor (std::move (entries));
}
