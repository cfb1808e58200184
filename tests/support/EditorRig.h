#pragma once

#include "core/TindrelProcessor.h"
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
