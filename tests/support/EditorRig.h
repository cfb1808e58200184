#pragma once

#include "core/TindrelProcessor.h"
#include "editor/PluginHeader.h"
#include "editor/TindrelEditor.h"
#include "support/MessageLoop.h"

#include <memory>

// Closes an editor as a host does: the processor hears of it first, then it goes.
struct EditorCloser
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

using OpenEditor = std::unique_ptr<TindrelEditor, EditorCloser>;

// Opens the processor's editor as a host does (the processor then knows it as its active
// editor).
inline OpenEditor openEditor (TindrelProcessor& processor)
{
    return OpenEditor (dynamic_cast<TindrelEditor*> (processor.createEditorIfNeeded()));
}

// The plain value of a host parameter, as the host reads it.
inline float hostValue (PluginProcessor& processor, int index)
{
    return processor.getParameterValue (index);
}

// Where a control of an editor at its base size (1400 x 590) sits, in the editor's pixels: what
// a click through the host's window aims at.
inline juce::Point<int> centreInEditor (TindrelEditor& editor, juce::Component& control)
{
    return editor.getLocalArea (&control, control.getLocalBounds()).getCentre();
}

// The centre of the header's web link in an editor at its base size.
inline juce::Point<int> webLinkCentre()
{
    TindrelProcessor processor;
    const auto editor = openEditor (processor);
    editor->setSize (1400, 590);
    return centreInEditor (*editor, *editor->getHeader().webLinkButton);
}
